/*
 * Shows the reader's settings for editing and hands them back to the view only when the dialog is
 * accepted. The view reaches it through the function Install registers, and a CSettingsPreview
 * carries the values in and out. Inside, the members hold the working values: the choosers and the
 * defaults change members and then refresh the controls, while typed numbers and the selected
 * options are read back on accept. A background is checked against the disk before a preview or an
 * accept goes through. The chosen book folder is the exception, as it is stored as soon as it is
 * picked.
 */
#include "app/CSettingsDialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <unistd.h>

#include "app/CFolderBrowseDialog.h"
#include "base/CReaderSettings.h"
#include "base/CUserPrompt.h"
#include "view/CReaderView.h"
#include "view/CSettingsPreview.h"

namespace
{
// The two buttons at an edit's right edge that step the number in it within its range, and the
// arrow keys in the edit that do the same.
class CSpinButtons final : public QObject
{
public:
    // Owned by the edit, so it goes away with it and m_edit stays valid for its lifetime. The
    // column has no parent until the caller adds it to a layout, which then takes it over; the
    // buttons belong to host.
    CSpinButtons(QLineEdit* edit, unsigned low, unsigned high, QWidget* host)
        : QObject(edit), m_edit(edit), m_low(low), m_high(high)
    {
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->setContentsMargins(0, 0, 0, 0);
        for (Qt::ArrowType arrow : {Qt::UpArrow, Qt::DownArrow})
        {
            auto* button = new QToolButton(host);
            button->setArrowType(arrow);
            button->setAutoRepeat(true);
            button->setFixedSize(16, 11);
            // Keeps the keyboard focus in the edit while the buttons are clicked, so the arrow
            // keys go on working there.
            button->setFocusPolicy(Qt::NoFocus);
            connect(button, &QToolButton::clicked, this,
                    [this, arrow] { Step(arrow == Qt::UpArrow ? 1 : -1); });
            column->addWidget(button);
        }
        m_column = column;
        edit->installEventFilter(this);
    }
    QVBoxLayout* Column() const { return m_column; }

    // Text that is no number steps to the low end whichever way the step goes. A number outside
    // the range is pulled in: with 10 to 50, a step up from 99 gives 100 and then 50.
    void Step(int delta)
    {
        bool ok = false;
        const long long now = m_edit->text().trimmed().toLongLong(&ok);
        long long next = ok ? now + delta : m_low;
        next = std::clamp<long long>(next, m_low, m_high);
        m_edit->setText(QString::number(next));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_edit && event->type() == QEvent::KeyPress)
        {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down)
            {
                Step(key == Qt::Key_Up ? 1 : -1);
                // The key is used up here, so the edit does not handle it as well.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* m_edit;
    unsigned m_low, m_high;
    QVBoxLayout* m_column = nullptr;
};

constexpr unsigned kFlipLow = 1, kFlipHigh = 15;
constexpr unsigned kScrollLow = 10, kScrollHigh = 50;
} // namespace

CSettingsDialog::CSettingsDialog(int rotateDir, int flipSpeed, int scrollSpeed,
                                 const QString& background, const QString& bookFolder,
                                 int zoomStepIndex, CReaderView* view, QWidget* parent)
    : QDialog(parent)
{
    setProperty("helpPage", "settings.html"); // the page F1 opens here

    m_nRotateDir = rotateDir != 0 ? 1 : 0;
    // A stored speed outside its range falls back to the lowest value, not to the nearest one: a
    // flip speed of 16 becomes 1, and a scroll speed of 51 becomes 10.
    m_nFlipSpeed =
        flipSpeed < int(kFlipLow) || flipSpeed > int(kFlipHigh) ? 1 : unsigned(flipSpeed);
    m_nScrollSpeed = scrollSpeed < int(kScrollLow) || scrollSpeed > int(kScrollHigh)
                         ? 10
                         : unsigned(scrollSpeed);
    // Three copies with different roles: the working choice, the one to return to on cancel, and
    // the last one that passed its check. At the start the last is simply assumed from the stored
    // setting.
    m_strBackGround = m_strBackGroundSaved = m_strGoodBackground = background;
    m_strSavePath = bookFolder;
    m_nZoomStepIndex = zoomStepIndex == 1 ? 1 : 0;
    m_pView = view;
    setWindowTitle(QString::fromUtf8("设置对话框"));
    BuildControls();
    // Must follow BuildControls, since it writes through the widget pointers set there.
    UpdateControls();
    m_scrollEdit->setFocus();
}

void CSettingsDialog::Install()
{
    CReaderView::SetSettingsDialog(
        [](CReaderView* view, CSettingsPreview& choice)
        {
            CSettingsDialog dialog(choice.rotateDir, choice.flipSpeed, choice.scrollSpeed,
                                   choice.background, choice.bookFolder, choice.zoomStepChoice,
                                   view, view);
            return Exec(dialog, choice);
        });
}

// Fills choice only after an accept, so a cancelled dialog leaves the caller's values as they
// were.
bool CSettingsDialog::Exec(CSettingsDialog& dialog, CSettingsPreview& choice)
{
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choice.rotateDir = dialog.m_nRotateDir;
    choice.flipSpeed = int(dialog.m_nFlipSpeed);
    choice.scrollSpeed = int(dialog.m_nScrollSpeed);
    choice.zoomStepChoice = dialog.m_nZoomStepIndex;
    choice.background = dialog.m_strBackGround;
    choice.bookFolder = dialog.m_strSavePath;
    return true;
}

// The local helpers each add one titled group to the layout and capture locals by reference, so
// they must not outlive this call. The numberRow and pathRow helpers also set the member pointer
// passed as edit, which UpdateControls and accept rely on.
void CSettingsDialog::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    const auto group = [&](const char* title)
    {
        auto* box = new QGroupBox(QString::fromUtf8(title), this);
        auto* row = new QHBoxLayout(box);
        layout->addWidget(box);
        return row;
    };
    const auto numberRow = [&](const char* title, const char* label, const char* unit, unsigned low,
                               unsigned high, QLineEdit*& edit)
    {
        QHBoxLayout* row = group(title);
        row->addWidget(new QLabel(QString::fromUtf8(label), this));
        edit = new QLineEdit(this);
        edit->setMaximumWidth(60);
        row->addWidget(edit);
        row->setSpacing(0);
        auto* spin = new CSpinButtons(edit, low, high, this);
        row->addLayout(spin->Column());
        row->addSpacing(6);
        row->addWidget(new QLabel(QString::fromUtf8(unit), this));
        row->addStretch();
    };
    numberRow("滚屏设置", "滚屏速度", "像素/秒", kScrollLow, kScrollHigh, m_scrollEdit);
    numberRow("翻页设置", "翻页速度", "秒", kFlipLow, kFlipHigh, m_flipEdit);

    QHBoxLayout* zoom = group("放缩设置");
    zoom->addWidget(new QLabel(QString::fromUtf8("放缩单位"), this));
    m_zoomCombo = new QComboBox(this);
    // The order matters: the index, not the text, is what m_nZoomStepIndex stores, so 0 means 10
    // and 1 means 20.
    m_zoomCombo->addItems({"10", "20"});
    zoom->addWidget(m_zoomCombo);
    zoom->addWidget(new QLabel(QString::fromUtf8("％"), this));
    zoom->addStretch();

    QHBoxLayout* rotate = group("旋转设置");
    rotate->addWidget(new QLabel(QString::fromUtf8("旋转方向"), this));
    m_rotateGroup = new QButtonGroup(this);
    auto* ccw = new QRadioButton(QString::fromUtf8("逆时针90度"), this);
    auto* cw = new QRadioButton(QString::fromUtf8("顺时针90度"), this);
    // The button ids are the values of m_nRotateDir, which lets UpdateControls and accept convert
    // without a table.
    m_rotateGroup->addButton(ccw, 0);
    m_rotateGroup->addButton(cw, 1);
    rotate->addWidget(ccw);
    rotate->addWidget(cw);
    rotate->addStretch();

    const auto pathRow = [&](const char* title, const char* label, QLineEdit*& edit, int buttonId,
                             void (CSettingsDialog::*handler)())
    {
        QHBoxLayout* row = group(title);
        row->addWidget(new QLabel(QString::fromUtf8(label), this));
        edit = new QLineEdit(this);
        // Read-only, so a path can only come from its chooser or the defaults and no typed path
        // has to be parsed.
        edit->setReadOnly(true);
        edit->setMinimumWidth(240);
        row->addWidget(edit, 1);
        auto* choose = new QPushButton(QString::fromUtf8("选择"), this);
        choose->setProperty("commandId", buttonId);
        choose->setAutoDefault(false);
        connect(choose, &QPushButton::clicked, this, handler);
        row->addWidget(choose);
    };
    pathRow("背景设置", "背景图片", m_backgroundEdit, 5031, &CSettingsDialog::OnChooseBackground);
    pathRow("图书保存路径设置", "路径 ", m_folderEdit, 5037, &CSettingsDialog::OnChooseFolder);

    auto* buttons = new QHBoxLayout;
    const auto button = [&](const char* text, int id, void (CSettingsDialog::*handler)())
    {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setProperty("commandId", id);
        // Without this, a focused button would become the default one and Enter would press it
        // instead of 确认, which is made the default below.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b);
        return b;
    };
    button("确认", 1, &CSettingsDialog::accept)->setDefault(true);
    button("取消", 2, &CSettingsDialog::reject);
    button("默认设置", 3, &CSettingsDialog::OnDefault);
    button("预览背景", 4, &CSettingsDialog::OnPreview);
    layout->addLayout(buttons);
}

// Finds a button by the id BuildControls gave it, or returns null. A button without the property
// would read as 0, so ids should stay above 0.
QPushButton* CSettingsDialog::Button(int id) const
{
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->property("commandId").toInt() == id)
            return b;
    return nullptr;
}

// Copies members to controls only. The opposite direction runs in accept(), so a new setting needs
// a line in both.
void CSettingsDialog::UpdateControls()
{
    if (QAbstractButton* b = m_rotateGroup->button(m_nRotateDir))
        b->setChecked(true);
    m_backgroundEdit->setText(m_strBackGround);
    m_flipEdit->setText(QString::number(m_nFlipSpeed));
    m_scrollEdit->setText(QString::number(m_nScrollSpeed));
    m_folderEdit->setText(m_strSavePath);
    m_zoomCombo->setCurrentIndex(m_nZoomStepIndex);
}

// ---- messages ----

QString CSettingsDialog::NotANumberText()
{
    return QString::fromUtf8("请输入一个正整数。");
}

QString CSettingsDialog::RangeText(unsigned low, unsigned high)
{
    return QString::fromUtf8("请输入 %1 到 %2 之间的整数。").arg(low).arg(high);
}

QString CSettingsDialog::BadFolderText()
{
    return QString::fromUtf8("存放图书的路径不正确，请重新选择！");
}

// Returns the message to show, or an empty string when the picture can be used. The size is asked
// of the reader without decoding the picture, so a huge file is refused before memory is spent on
// it.
QString CSettingsDialog::BackgroundProblem(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return QString::fromUtf8("背景图片不存在：%1").arg(path);
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!reader.canRead())
        return QString::fromUtf8("背景图片无法读取：%1").arg(path);
    // The product is taken in 64 bits because 50000 by 50000 is 2,500,000,000, more than an int
    // holds. A format that does not report its size passes this test.
    if (size.isValid() && qint64(size.width()) * size.height() > kMaxBackgroundPixels)
        return QString::fromUtf8("背景图片太大：%1").arg(path);
    return QString();
}

// ---- commands ----

void CSettingsDialog::PrepareBackgroundChooser(QFileDialog& dialog, const QString& current)
{
    dialog.setWindowTitle(QString::fromUtf8("选择背景图片"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setNameFilters({QString::fromUtf8("图片文件 (*.bmp *.jpg *.jpeg *.tif *.tiff *.png)"),
                           QString::fromUtf8("位图文件 (*.bmp)"), QString::fromUtf8("JPEG 文件 (*.jpg *.jpeg)"),
                           QString::fromUtf8("TIFF 文件 (*.tif *.tiff)"), QString::fromUtf8("PNG 文件 (*.png)"),
                           QString::fromUtf8("所有文件 (*)")});
    const QFileInfo info(current);
    // When the current picture's folder is gone the dialog keeps its own starting folder. When
    // only the file is gone, the folder is still opened but nothing is selected.
    if (current.isEmpty() || !info.dir().exists())
        return;
    dialog.setDirectory(info.absolutePath());
    if (info.isFile())
        dialog.selectFile(info.absoluteFilePath());
}

QString CSettingsDialog::AskBackgroundFile()
{
    QFileDialog dialog(this);
    PrepareBackgroundChooser(dialog, m_strBackGround);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// Empty means cancelled, as in AskBackgroundFile; the callers then change nothing.
QString CSettingsDialog::AskFolder()
{
    CFolderBrowseDialog dialog(m_strSavePath, this);
    return dialog.exec() == QDialog::Accepted ? dialog.ChosenPath() : QString();
}

bool CSettingsDialog::FolderWritable(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    // Creating a file in a folder takes both write and search permission, hence the two flags. The
    // encoded name is kept in a local so that the pointer given to access() stays valid.
    return QFileInfo(folder).isDir() && ::access(name.constData(), W_OK | X_OK) == 0;
}

void CSettingsDialog::OnChooseBackground()
{
    const QString file = AskBackgroundFile();
    if (file.isEmpty())
        return;
    const QString problem = BackgroundProblem(file);
    if (!problem.isEmpty())
    {
        CUserPrompt::Current().Message(problem);
        return;
    }
    // Recorded as good only after the check, because CheckBackground falls back to it. The
    // absolute path keeps its meaning if the working folder changes.
    m_strBackGround = m_strGoodBackground = QFileInfo(file).absoluteFilePath();
    UpdateControls();
}

void CSettingsDialog::OnChooseFolder()
{
    // Makes sure the default book folder exists before the reader browses for one.
    QDir().mkpath(CReaderSettings::DefaultBookFolder());
    const QString folder = AskFolder();
    if (folder.isEmpty())
        return;
    if (!FolderWritable(folder))
    {
        CUserPrompt::Current().Message(BadFolderText());
        return;
    }
    m_strSavePath = folder;
    UpdateControls();
    // Stored at once: a cancelled dialog keeps the folder just chosen.
    CReaderSettings::WriteProfileString("SaveBookPath", "Path", m_strSavePath);
}

// Changes the working values only: nothing is stored until the dialog is accepted, and the book
// folder is left alone. The index 1 selects a zoom step of 20.
void CSettingsDialog::OnDefault()
{
    m_nScrollSpeed = 25;
    m_nFlipSpeed = 6;
    m_nRotateDir = 0;
    m_nZoomStepIndex = 1;
    QString install = CReaderSettings::InstallFolder();
    if (install.isEmpty())
    {
        // What the missing install record would have answered: "not found".
        CUserPrompt::Current().Message(QString::asprintf("%d", 2));
    }
    if (!install.endsWith('/'))
        install += '/';
    // Not recorded in m_strGoodBackground, as nothing has checked this file yet; CheckBackground
    // does so on the next preview or accept.
    m_strBackGround = install + "background.jpg";
    UpdateControls();
}

bool CSettingsDialog::CheckBackground()
{
    // An unchanged background passes without a look at the disk, so a stored picture that has
    // since disappeared does not keep the reader from changing other settings.
    if (m_strBackGround.compare(m_strBackGroundSaved, Qt::CaseInsensitive) == 0)
        return true;
    const QString problem = BackgroundProblem(m_strBackGround);
    if (problem.isEmpty())
        return true;
    CUserPrompt::Current().Message(problem);
    // Say A was stored, B was chosen and the defaults then set a missing C: B comes back, or A if
    // B no longer passes either. The false result stops the caller so that the reader sees the
    // replaced path first; confirming again then works with a path that passed or with the stored
    // one.
    m_strBackGround = BackgroundProblem(m_strGoodBackground).isEmpty() ? m_strGoodBackground
                                                                       : m_strBackGroundSaved;
    UpdateControls();
    return false;
}

void CSettingsDialog::OnPreview()
{
    if (!CheckBackground())
        return;
    if (!m_pView)
        return;
    // Built from the members, with the background from when the dialog opened passed beside the
    // one being tried. The dialog stays open and its own values do not change.
    CSettingsPreview preview;
    preview.committedBackground = m_strBackGroundSaved;
    preview.rotateDir = m_nRotateDir;
    preview.background = m_strBackGround;
    preview.flipSpeed = int(m_nFlipSpeed);
    preview.scrollSpeed = int(m_nScrollSpeed);
    preview.zoomStepChoice = m_nZoomStepIndex;
    preview.bookFolder = m_strSavePath;
    m_pView->OnSettingApply(preview);
}

// Leaves value untouched on failure, shows one message and selects the text so that it can be
// typed over.
bool CSettingsDialog::TakeNumber(QLineEdit* edit, unsigned low, unsigned high, unsigned& value)
{
    const QString text = edit->text().trimmed();
    bool ok = !text.isEmpty();
    for (QChar c : text)
        ok = ok && c.isDigit() && c.unicode() < 128;
    const qulonglong number = ok ? text.toULongLong(&ok) : 0;
    QString problem;
    // A number too big for an unsigned gets the first message, one that fits but lies outside the
    // limits the second: for 1 to 15, 4294967296 is "not a number" while 0 and 16 are out of
    // range.
    if (!ok || number > 0xFFFFFFFFull)
        problem = NotANumberText();
    else if (number < low || number > high)
        problem = RangeText(low, high);
    if (!problem.isEmpty())
    {
        CUserPrompt::Current().Message(problem);
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    value = unsigned(number);
    return true;
}

void CSettingsDialog::accept()
{
    // Both numbers go into locals first, so the members change only once everything has passed.
    // The first failing check ends the attempt with the dialog still open, so only one message
    // appears at a time.
    unsigned flip = 0, scroll = 0;
    if (!TakeNumber(m_flipEdit, kFlipLow, kFlipHigh, flip) ||
        !TakeNumber(m_scrollEdit, kScrollLow, kScrollHigh, scroll))
        return;
    if (!CheckBackground())
        return;
    // With no button checked the id is -1, which counts as 0 here.
    m_nRotateDir = m_rotateGroup->checkedId() == 1 ? 1 : 0;
    m_nFlipSpeed = flip;
    m_nScrollSpeed = scroll;
    m_nZoomStepIndex = m_zoomCombo->currentIndex() == 1 ? 1 : 0;
    QDialog::accept();
}

// Esc and closing the window come through here as well. Only the background is put back; a folder
// picked meanwhile has already been stored and stays.
void CSettingsDialog::reject()
{
    m_strBackGround = m_strBackGroundSaved;
    QDialog::reject();
}
