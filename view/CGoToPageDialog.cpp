/*
 * Turns a section and a page number picked by the reader into an image entry name. A choice is an
 * index from 0 to 6 shared by the radio button ids, kSections and kLabels, and SectionOfChoice and
 * ChoiceOfSection convert between it and the book's section numbers. A change of choice runs
 * ChoiceChanged, which resets the number and enables the button by the section's page count.
 */
#include "view/CGoToPageDialog.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "book/CBook.h"
#include "base/PageAddress.h"

namespace
{
// Must stay in step with kLabels: index 3 is both SectionText and "正文".
constexpr int kSections[] = {SectionForeCover, SectionPreface, SectionCatalog, SectionText,
                             SectionAppendix, SectionBackCover, SectionColorPage};
const char* const kLabels[] = {"封面", "前言", "目录", "正文", "附录", "封底", "彩页"};
} // namespace

CGoToPageDialog::CGoToPageDialog(const CBook& book, QWidget* parent) : QDialog(parent), m_book(book)
{
    setWindowTitle("页面跳转");
    auto* sections = new QGroupBox(this);
    auto* grid = new QGridLayout(sections);
    m_group = new QButtonGroup(this);
    for (int i = 0; i < 7; ++i)
    {
        auto* radio = new QRadioButton(QString::fromUtf8(kLabels[i]), sections);
        m_group->addButton(radio, i);
        // Four to a row: choice 5 lands in row 1, column 1.
        grid->addWidget(radio, i / 4, i % 4);
    }
    m_page = new QSpinBox(this);
    // The edit accepts 0 to 1000; a number beyond the section is clamped on "跳转".
    m_page->setRange(0, 1000);
    m_go = new QPushButton(QString::fromUtf8("跳转"), this);
    m_go->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("页码", this));
    row->addWidget(m_page, 1);
    row->addWidget(m_go);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sections);
    layout->addLayout(row);
    connect(m_go, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_group, &QButtonGroup::idClicked, this, [this] { ChoiceChanged(); });

    // The section goes first, because SetChoice resets the number to 1.
    SetChoice(ChoiceOfSection(book.GetSection()));
    SetPage(book.GetPageNo());
}

int CGoToPageDialog::SectionOfChoice(int choice)
{
    return choice >= 0 && choice < 7 ? kSections[choice] : SectionText;
}

int CGoToPageDialog::ChoiceOfSection(int section)
{
    // SectionInsert has no button, so later sections shift by two; it shares the choice of the
    // number after it.
    return section <= SectionInsert ? section - 1 : section - 2;
}

int CGoToPageDialog::SectionCount(const CBook& book, int section)
{
    switch (section)
    {
    case SectionForeCover: return book.GetForeCoverCount();
    case SectionPreface: return book.GetPrefaceCount();
    case SectionCatalog: return book.GetCatalogCount();
    case SectionText: return book.GetPageCount();
    case SectionAppendix: return book.GetPostPageCount();
    case SectionBackCover: return book.GetBkCoverCount();
    case SectionColorPage: return book.GetColorPageCount();
    default: return 0;
    }
}

int CGoToPageDialog::Choice() const
{
    return m_group->checkedId();
}

void CGoToPageDialog::SetChoice(int choice)
{
    if (QAbstractButton* b = m_group->button(std::clamp(choice, 0, 6)))
        b->setChecked(true);
    // setChecked does not emit idClicked, so the update is called directly.
    ChoiceChanged();
}

void CGoToPageDialog::SetPage(int page)
{
    m_page->setValue(page);
}

void CGoToPageDialog::ChoiceChanged()
{
    const int n = SectionCount(m_book, SectionOfChoice(Choice()));
    m_page->setValue(1);
    // An empty section has no page to go to.
    m_go->setEnabled(n > 0);
}

QString CGoToPageDialog::TargetEntry() const
{
    const int section = SectionOfChoice(Choice());
    // In a section of 12 pages, 50 becomes 12.
    const int page = ClampedPage(m_page->value(), SectionCount(m_book, section));
    return PageImageEntryName(MakePageCode(section, page));
}
