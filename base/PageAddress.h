#pragma once
#include <QString>

// Sections of a book, in the numbering stored in page codes and entry names.
enum BookSection
{
    SectionForeCover = 1,
    SectionPreface = 2,
    SectionCatalog = 3,
    SectionText = 4,
    SectionInsert = 5,
    SectionAppendix = 6,
    SectionBackCover = 7,
    SectionColorPage = 8,
    SectionPastEnd = 9, // only while GetLastPage walks back from past the end
};

// section * 10,000,000 + page * 100 + part
using PageCode = int;

PageCode MakePageCode(int section, int page);
// The letter of a section in entry names, or 0 for sections that have none.
char SectionLetter(int section);
// The section of an entry-name letter (upper or lower case), or 0 for any other character.
int SectionFromLetter(QChar letter);

QString PageImageEntryName(PageCode code);
QString AnnotationEntryName(PageCode code);
QString PdfMarkEntryName(PageCode code);
PageCode PageCodeFromEntryName(const QString& name);
// For a 13-character name: the page number; section from the first letter, 1 for an unknown one.
int SectionAndPageFromEntryName(const QString& name, int& section);

// The status-bar label of a page, for example "正文第5页".
QString SectionPageLabel(int section, int page);

constexpr int kEntryNameLength = 13;
