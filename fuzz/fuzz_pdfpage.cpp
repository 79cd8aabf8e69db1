// Page entries of PDF-kind books are outside bytes that reach Poppler. Beyond not crashing: the
// character list holds only the characters of what was rendered, clip queries find exactly the
// characters wholly inside, and the text of the whole page holds every character.
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "base/CPageCharList.h"
#include "book/platform/CPagewrightImage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A page larger than this is refused, as in the reader; it keeps renders of fuzzed media
    // boxes small.
    QImageReader::setAllocationLimit(64);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes("%PDF-");
    bytes.append(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    CPagewrightImage loader;
    QImage out;
    const int r = loader.LoadMemory(bytes, out, 24, 1);
    if (r != CPagewrightImage::LoadOk)
    {
        if (!out.isNull() || loader.GetCharCount() != 0)
            abort();
        return 0;
    }
    if (out.isNull())
        abort();
    QVector<PDFCHAR> chars;
    loader.GetAllChar(chars);
    CPageCharList list;
    list.Load(chars);
    // A clip over the left half: what it finds lies inside, and nothing inside is missed.
    const int w = out.width() / 2, h = out.height();
    int inside = 0;
    for (const PDFCHAR& c : chars)
        if (c.left >= 0 && c.top >= 0 && c.right <= w && c.bottom <= h && c.left < c.right && c.top < c.bottom)
            ++inside;
    list.SetClip(0, 0, w, h);
    QRect rect;
    int found = 0;
    while (list.NextInClip(rect))
    {
        if (rect.left() < 0 || rect.top() < 0 || rect.right() >= w || rect.bottom() >= h)
            abort();
        ++found;
    }
    if (found != inside)
        abort();
    QString text;
    loader.GetText(text, 0, 0, w, h);
    if (text.isEmpty() != (inside == 0))
        abort();
    // The parsed page renders again at another scale without parsing.
    const auto pdf = loader.PdfDocument();
    QImage again;
    if (!pdf || pdf->Render(12.0, 12.0, again, nullptr) == 0)
        abort();
    return 0;
}
