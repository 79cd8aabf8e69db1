#pragma once
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QVector>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "base/CPageCharList.h"

// One parsed PDF page (the first page of a page entry's PDF), kept for as long as its page data
// is kept, so a render at another scale never parses the data again. Rendering and text
// extraction are serialised on the document's own mutex: any thread may render, one at a time.
//
// The characters are taken from Poppler once per page, in page points, and only when first
// asked for: a rendering never waits for them, and the characters at any resolution are the
// points scaled.
//
// Poppler does the work in the PDF module (libqvxpdf.so, beside the program or in its prefix's
// library folder, book/platform/PdfModule.h), loaded at the first PDF page or PDF-kind book;
// without a usable module PDF-kind books are refused at open.
class CPdfPageDocument
{
public:
    // Runs part(0) .. part(count - 1), side by side where it can, and returns once all have run.
    using RunParts = std::function<void(int count, const std::function<void(int)>& part)>;

    virtual ~CPdfPageDocument() = default;
    // Parses data; null with code set (a CPagewrightImage::Result) when it is refused.
    static std::shared_ptr<CPdfPageDocument> Parse(const QByteArray& data, int& code);

    const QByteArray& Data() const { return m_data; }
    QSizeF PageSizePoints() const { return m_sizePt; }
    // The highest resolution (dots per inch) at which the page's image stays within the size
    // limit (Qt's allocation limit, 32767 pixels a side); a render above it is refused.
    double MaxDpi() const;
    // Whether the page's owner lets its text be copied (its permissions; encryption with an
    // empty user password still shows the page).
    bool CopyAllowed() const { return m_copyAllowed; }
    // Renders at the resolution (dots per inch, each axis) into out, and the characters in its
    // pixels into chars when given (which takes them from the page when not yet taken). 1, or a
    // CPagewrightImage::Result.
    virtual int Render(double dpiX, double dpiY, QImage& out, QVector<PDFCHAR>* chars) const = 0;
    // The characters at a resolution without rendering; takes them from the page when not yet.
    virtual QVector<PDFCHAR> CharsAt(double dpiX, double dpiY) const = 0;
    // Renders the page to exactly size pixels (each axis at its own resolution, so the page fills
    // a display size the layout rounded), or as large as MaxDpi allows when that is smaller: 1,
    // or a CPagewrightImage::Result. Opaque 32-bit pixels. With parts above 1 and a runner, a
    // page of some size is rendered in that many bands of rows at once (for a page somebody
    // waits for: sooner, for some more processor time, each band parsing the page anew).
    int RenderSized(QSize size, QImage& out, int parts = 1, const RunParts& run = {}) const;
    // Renders rows top .. top + rows - 1 at the resolution, width pixels wide, into pixels (the
    // first of those rows, bytesPerLine apart) as opaque RGB32: 1, or a CPagewrightImage::Result.
    // Takes no lock: any number of threads may render parts of one page at once.
    virtual int RenderRows(double dpiX, double dpiY, int width, uchar* pixels, qsizetype bytesPerLine, int top,
                           int rows) const = 0;
    // The page's size in pixels at 96 dpi, as a rendering at 96 dpi has it.
    QSize PixelSize96() const;
    // Takes the characters from the page unless already taken (waits while another thread does).
    virtual void LoadText() const = 0;
    // Whether the characters have been taken: CharsAt then only scales them.
    bool TextReady() const { return m_textReady.load(std::memory_order_acquire); }
    // How many renderings were made of this page (for tests and the benchmark).
    int RenderCount() const { return m_renders.load(std::memory_order_relaxed); }

protected:
    CPdfPageDocument() = default;
    int RenderInParts(double dpiX, double dpiY, QSize size, QImage& out, int parts, const RunParts& run) const;
    QByteArray m_data;
    QSizeF m_sizePt;
    bool m_copyAllowed = true;
    mutable std::atomic<bool> m_textReady{false};
    mutable std::atomic<int> m_renders{0};
};

// The page scaled to size with Qt's smooth or fast scaling, on the calling thread alone. Qt spreads
// a smooth scale of a page this size over the threads of its pool, which is quicker on the clock
// but costs about half as much processor time again (the threads fault in the fresh image's
// memory side by side); work nobody waits for, reading ahead, is better done on one thread.
QImage ScaledOnOneThread(const QImage& image, QSize size, Qt::TransformationMode mode);

// The page loader: decodes the bytes of a page entry into the page's bitmap. One per book (and
// one per loader worker); its members are guarded, so any thread may call it.
//
// Image pages are PNG, JPEG, TIFF, BMP or GIF, recognised by their content whatever the entry is
// called; other formats Qt could read are refused, so only these decoders see outside bytes.
// Qt's image allocation limit (QImageReader::allocationLimit(), set application-wide) is in
// force: a page whose decoded size would exceed it is refused before decoding.
//
// PDF-kind pages (data starting "%PDF-") are rendered with Poppler at the resolution asked (0:
// 96 dpi), or at the highest the size limit allows when that is lower (the image records the
// resolution it was made at), and bring their text layer: one rectangle per character in the rendered pixels, taken
// from the page when first asked for (GetCharCount, GetAllChar, GetText), so a load costs the
// rendering only. The parsed document of the last PDF data is kept: loading the same data again
// (a re-render at another scale) renders without parsing.
class CPagewrightImage
{
public:
    // Results of LoadMemory. The book shows a failure code to the reader as a decimal number.
    enum Result : int
    {
        LoadOk = 1,
        ErrorUnknownFormat = -1, // empty data, or not a PNG, JPEG, TIFF, BMP, GIF or PDF page
        ErrorTooLarge = -2,      // decoded size above the allocation limit
        ErrorDecodeFailed = -3,  // a known format, but the data is damaged or truncated
        ErrorPdfDamaged = -4,    // a PDF page Poppler cannot parse or render
        ErrorPdfEncrypted = -5,  // a PDF page locked by a password
    };

    // Decodes data into out. resolution is the page's dots per inch: above 0 it is recorded on
    // the image (dots per metre) and PDF pages are rendered at it; 0 or less keeps the
    // resolution the file gives (Qt's default when it gives none; 96 for PDF pages). flag is
    // passed as 1 by every caller and has no effect. On failure out is left a null image and
    // the character list is empty.
    int LoadMemory(const QByteArray& data, QImage& out, int resolution, int flag);
    // The same for a page that is to be shown at a size: atLeastFor gives, for the page's size at
    // full resolution, the least size the decoded image must have on each side (empty: the whole
    // page). A JPEG page is then decoded at the smallest DCT reduction that keeps it (its
    // resolution as much lower), other pages whole. fullSize receives the page's size at full
    // resolution (null on failure). With toSize other than No the decoded image may be made
    // exactly atLeastFor's size straight away (a smooth downscale of an unturned page) when that
    // is smaller than the page (JpegStrips.h, DecodeJpegScaledTo), on a second thread beside the
    // decoding with TwoThreads. A PDF page loads as LoadMemory loads it.
    enum class ToSize
    {
        No,
        OneThread,
        TwoThreads,
    };
    int LoadMemory(const QByteArray& data, QImage& out, int resolution, int flag,
                   const std::function<QSize(QSize)>& atLeastFor, QSize& fullSize, ToSize toSize = ToSize::No);

    // The text layer of the last load (empty for image pages); a PDF page's is taken from it on
    // the first of these calls.
    int GetCharCount() const;
    void GetAllChar(QVector<PDFCHAR>& out) const;
    // The text inside the rectangle (pixels of the last load; right and bottom exclusive).
    void GetText(QString& out, int left, int top, int right, int bottom) const;
    // The parsed PDF page of the last PDF load, or null.
    std::shared_ptr<CPdfPageDocument> PdfDocument() const;
    // Forgets the kept PDF page and the text layer.
    void Release();

private:
    int LoadImage(const QByteArray& data, QImage& out, int resolution, const std::function<QSize(QSize)>& atLeastFor,
                  QSize& fullSize, ToSize toSize);
    // The text layer of the last PDF load, at its resolution, with m_mutex held.
    const CPageCharList& CharsLocked() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<CPdfPageDocument> m_pdf;
    double m_pdfDpi = 96.0;            // the resolution of the last PDF load
    mutable bool m_charsTaken = true; // m_chars holds the last load's characters
    mutable CPageCharList m_chars;
};
