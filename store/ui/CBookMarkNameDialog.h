#pragma once
#include <QDialog>
#include <QString>

class QLineEdit;

// "请输入书签名": asks for a bookmark's name. The name is limited to 20 bytes counted in GBK (10
// Chinese characters or 20 letters); longer input cannot be entered. OK with an empty name shows
// "请输入书签名" through CUserPrompt and keeps the dialog open. GUI thread.
class CBookMarkNameDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxBytes = 20;

    explicit CBookMarkNameDialog(QWidget* parent = nullptr);

    // The name as it stands in the edit.
    QString Name() const;
    QLineEdit* Edit() const { return m_edit; }

    // The length of text in bytes of GBK (through GB18030, which agrees with GBK on every GBK
    // character; characters outside GBK count their four GB18030 bytes).
    static int GbkLength(const QString& text);

public slots:
    void accept() override;

private:
    QLineEdit* m_edit;
};
