#pragma once
#include <QDialog>
#include <QString>

class QButtonGroup;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QToolButton;
class CReaderView;
struct CSettingsPreview;

// "设置对话框": scroll speed, flip interval, zoom step, rotation direction, background image and
// book folder. The fields carry the reader view's names; the view reads them back after OK.
// "预览背景" hands the view the values at once; Cancel puts the background path back. The numbers
// are checked on OK with Chinese messages in place of the framework's English ones. The file
// and folder choices are virtual so tests can answer them. GUI thread only.
class CSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    CSettingsDialog(int rotateDir, int flipSpeed, int scrollSpeed, const QString& background,
                    const QString& bookFolder, int zoomStepIndex, CReaderView* view,
                    QWidget* parent = nullptr);

    // Registers the dialog as the reader view's "设置" dialog.
    static void Install();
    // Runs dialog modally; after OK copies its fields into choice and answers true.
    static bool Exec(CSettingsDialog& dialog, CSettingsPreview& choice);

    int m_nRotateDir = 0;
    QString m_strBackGround;
    unsigned m_nFlipSpeed = 1;
    unsigned m_nScrollSpeed = 10;
    int m_nZoomStepIndex = 1;
    QString m_strBackGroundSaved;
    QString m_strSavePath;
    CReaderView* m_pView = nullptr;

    // The commands of the dialog's buttons.
    void OnChooseBackground(); // 5031
    void OnChooseFolder();     // 5037
    void OnDefault();          // 3 "默认设置"
    void OnPreview();          // 4 "预览背景"
    void accept() override;    // 1 "确认"
    void reject() override;    // 2 "取消"

    // The messages of the checks.
    static QString NotANumberText();
    static QString RangeText(unsigned low, unsigned high);
    static QString BadFolderText();
    // Why a background file cannot be used, or empty when it can.
    static QString BackgroundProblem(const QString& path);
    // Background images above this many pixels are refused.
    static constexpr qint64 kMaxBackgroundPixels = 64'000'000;

    QLineEdit* FlipEdit() const { return m_flipEdit; }
    QLineEdit* ScrollEdit() const { return m_scrollEdit; }
    QLineEdit* BackgroundEdit() const { return m_backgroundEdit; }
    QLineEdit* FolderEdit() const { return m_folderEdit; }
    QComboBox* ZoomCombo() const { return m_zoomCombo; }
    QPushButton* Button(int id) const;
    // The open dialog of "背景图片": in the current background's folder with it selected, on the
    // filter of every picture kind, so the current background shows whatever its kind.
    static void PrepareBackgroundChooser(QFileDialog& dialog, const QString& current);

protected:
    // The file chosen in the open dialog, or empty on Cancel.
    virtual QString AskBackgroundFile();
    // The folder chosen in the folder browse dialog, or empty on Cancel.
    virtual QString AskFolder();
    // Whether the folder may be written to.
    virtual bool FolderWritable(const QString& folder);

private:
    void BuildControls();
    // Puts the fields into the controls.
    void UpdateControls();
    // Takes a number in, checked against its range; false (message shown, edit focused) when it
    // is not a number or out of range.
    bool TakeNumber(QLineEdit* edit, unsigned low, unsigned high, unsigned& value);
    // Checks a changed background; false (message shown, previous one back) when it cannot be
    // used.
    bool CheckBackground();

    QButtonGroup* m_rotateGroup = nullptr;
    QLineEdit* m_flipEdit = nullptr;
    QLineEdit* m_scrollEdit = nullptr;
    QLineEdit* m_backgroundEdit = nullptr;
    QLineEdit* m_folderEdit = nullptr;
    QComboBox* m_zoomCombo = nullptr;
    QString m_strGoodBackground; // the last background known to be usable
};
