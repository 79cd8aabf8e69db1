/*
 * Packs section, page and part into one decimal integer and converts between that code and
 * 13-character entry names. A section's letter links the two forms: page 5 of the text section is
 * 40000500 as a code and "T00005_00.WQP" as an image entry. Section 5 has a label but no letter,
 * so its codes give empty names.
 */
#include "base/PageAddress.h"

#include "base/TextNumber.h"

namespace
{
// Splits the code by its decimal places: 40000512 gives section 4, page 5, part 12, hence
// "T00005_12" before the extension.
QString EntryName(PageCode code, const char* extension)
{
    const int section = code / 10000000;
    const int page = (code % 10000000) / 100;
    const int part = code % 100;
    const char letter = SectionLetter(section);
    if (!letter)
        return {};
    return QString::asprintf("%c%05d_%02d.%s", letter, page, part, extension);
}

int Decimal(const QString& text)
{
    return ReadDecimal(text);
}
} // namespace

PageCode MakePageCode(int section, int page)
{
    // page must stay below 100000, or it carries into the section: section 4 with page 100000
    // gives 50000000, which reads as section 5, page 0.
    return (section * 100000 + page) * 100;
}

char SectionLetter(int section)
{
    switch (section)
    {
    case SectionForeCover: return 'A';
    case SectionPreface: return 'B';
    case SectionCatalog: return 'C';
    case SectionText: return 'T';
    case SectionAppendix: return 'Y';
    case SectionBackCover: return 'Z';
    case SectionColorPage: return 'X';
    default: return 0;
    }
}

int SectionFromLetter(QChar letter)
{
    switch (letter.toUpper().unicode())
    {
    case 'A': return SectionForeCover;
    case 'B': return SectionPreface;
    case 'C': return SectionCatalog;
    case 'T': return SectionText;
    case 'Y': return SectionAppendix;
    case 'Z': return SectionBackCover;
    case 'X': return SectionColorPage;
    default: return 0;
    }
}

QString PageImageEntryName(PageCode code) { return EntryName(code, "WQP"); }
QString AnnotationEntryName(PageCode code) { return EntryName(code, "ANN"); }
QString PdfMarkEntryName(PageCode code) { return EntryName(code, "XML"); }

PageCode PageCodeFromEntryName(const QString& name)
{
    // The exact length makes the fixed offsets below valid. The extension is not examined, so a
    // page's image, annotation and mark names all give the same code.
    if (name.size() != kEntryNameLength)
        return 0;
    const QString upper = name.toUpper();
    const int section = SectionFromLetter(upper.at(0));
    if (!section)
        return 0;
    return section * 10000000 + Decimal(upper.mid(1, 5)) * 100 + Decimal(upper.mid(7, 2));
}

int SectionAndPageFromEntryName(const QString& name, int& section)
{
    // Unlike PageCodeFromEntryName this rejects nothing: an empty name gives section 1 and page 0.
    const int fromLetter = name.isEmpty() ? 0 : SectionFromLetter(name.at(0));
    section = fromLetter ? fromLetter : SectionForeCover;
    return Decimal(name.mid(1, 5));
}

QString SectionPageLabel(int section, int page)
{
    const char* format = nullptr;
    switch (section)
    {
    case SectionForeCover: format = "封面第%1页"; break;
    case SectionPreface: format = "前言第%1页"; break;
    case SectionCatalog: format = "目录第%1页"; break;
    case SectionText: format = "正文第%1页"; break;
    case SectionInsert: format = "插页第%1页"; break;
    case SectionAppendix: format = "附录第%1页"; break;
    case SectionBackCover: format = "封底第%1页"; break;
    case SectionColorPage: format = "彩页第%1页"; break;
    default: format = "未知%1页"; break;
    }
    return QString::fromUtf8(format).arg(page);
}
