#pragma once
#include <QByteArray>
#include <QImage>

// The page loader: decodes the bytes of a page entry into the page's bitmap. One per book; the
// book calls it on the GUI thread under its page lock. Holds no state between pages yet.
//
// Image pages are PNG, JPEG, TIFF, BMP or GIF, recognised by their content whatever the entry is
// called; other formats Qt could read are refused, so only these decoders see outside bytes.
// Qt's image allocation limit (QImageReader::allocationLimit(), set application-wide) is in
// force: a page whose decoded size would exceed it is refused before decoding.
//
// PDF-kind pages (data starting "%PDF-") are not decoded yet: they answer ErrorPdfUnsupported.
// Rendering them at a resolution, and their text layer (character rectangles, text inside a
// rectangle), is to come in LoadPdf through Poppler-Qt6.
class CPagewrightImage
{
public:
    // Results of LoadMemory. The book shows a failure code to the reader as a decimal number.
    enum Result : int
    {
        LoadOk = 1,
        ErrorUnknownFormat = -1,  // empty data, or not a PNG, JPEG, TIFF, BMP or GIF image
        ErrorTooLarge = -2,       // decoded size above the allocation limit
        ErrorDecodeFailed = -3,   // a known format, but the data is damaged or truncated
        ErrorPdfUnsupported = -4, // a PDF page; this loader cannot render PDF yet
    };

    // Decodes data into out. resolution is the page's dots per inch: above 0 it is recorded on
    // the image (dots per metre), 0 or less keeps the resolution the file gives (Qt's default
    // when it gives none). flag is passed as 1 by every caller and has no effect. On failure
    // out is left a null image.
    int LoadMemory(const QByteArray& data, QImage& out, int resolution, int flag);
};
