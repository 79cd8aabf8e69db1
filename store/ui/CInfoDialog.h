#pragma once
#include <QDialog>

class QFormLayout;
class QLineEdit;

// A details dialog: labelled read-only fields and a "关闭" button. The bookmark and book details
// dialogs fill it. GUI thread.
class CInfoDialog : public QDialog
{
    Q_OBJECT
public:
    // The edit of a field by its name; nullptr for another name.
    QLineEdit* Field(const QString& name) const;

protected:
    CInfoDialog(const QString& title, QWidget* parent);
    void AddField(const QString& label, const char* name, const QString& value);
    // Adds the button and sizes the dialog to at least minimumWidth and wide enough for every
    // value, within three quarters of the screen; a value wider than that gets it as tool tip.
    void Finish(int minimumWidth);

private:
    QFormLayout* m_form = nullptr;
};
