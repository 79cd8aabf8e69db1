#pragma once
#include <QDialog>

class QButtonGroup;
class QSpinBox;
class QPushButton;
class CBook;

// "页面跳转": a section (seven choices) and a page number; "跳转" gives the image entry name of
// the chosen page, the number clamped to the section's page count.
class CGoToPageDialog : public QDialog
{
    Q_OBJECT
public:
    CGoToPageDialog(const CBook& book, QWidget* parent = nullptr);

    // The sections of the seven choices, in order.
    static int SectionOfChoice(int choice);
    // The choice that shows a book section.
    static int ChoiceOfSection(int section);
    // The number of pages of a section, as the dialog limits it.
    static int SectionCount(const CBook& book, int section);
    // The page actually gone to: the number clamped to the section's count.
    static int ClampedPage(int page, int count) { return page > count ? count : page; }

    int Choice() const;
    void SetChoice(int choice);
    void SetPage(int page);
    // The target of "跳转", for example "T00012_00.WQP".
    QString TargetEntry() const;
    QPushButton* GoButton() const { return m_go; }
    QSpinBox* PageEdit() const { return m_page; }

private:
    void ChoiceChanged();

    const CBook& m_book;
    QButtonGroup* m_group = nullptr;
    QSpinBox* m_page = nullptr;
    QPushButton* m_go = nullptr;
};
