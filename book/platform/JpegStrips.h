#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>

// A scanned page is one large JPEG, and libjpeg decodes it on one processor. This decodes it
// straight into the page's bitmap, or in horizontal strips at once when the caller asks for them,
// each strip on its own decoder over the same bytes (a strip skips the rows above it, which costs
// their entropy decoding: more processor time in all than one decode, so pages are decoded whole
// unless asked otherwise).
//
// The pixels, format and resolution are those Qt's JPEG reader gives for the same bytes. Anything
// that reader would treat differently is left to it: progressive and CMYK files, files with a
// colour profile, metadata or comment block (ReadJpegLayout refuses them), and any file libjpeg
// warns or errs about while decoding (damaged, truncated: DecodeJpegInStrips fails). The caller
// then decodes as usual.

// What a JPEG page's header says, for the pages the strips take on.
struct JpegLayout
{
    QSize size;
    QImage::Format format = QImage::Format_Invalid; // Format_RGB32 or Format_Grayscale8, as Qt's
    int dotsPerMetreX = 0, dotsPerMetreY = 0;      // 0: the file gives none for that axis
    int rowsPerMcu = 8;
};

// Reads the header only: whether the strips take these bytes on, and then the page's layout.
bool ReadJpegLayout(const QByteArray& data, JpegLayout& layout);

// The reduction (1, 2, 4 or 8: the page decoded at that fraction of its size by libjpeg's scaled
// inverse DCT) that gives an image no smaller than atLeast on either side; 1 for an empty
// atLeast. Only these reductions are offered: libjpeg-turbo has fast transforms for them, while
// the others (7/8, 3/4, ...) cost more than a full decode.
int JpegReductionFor(const JpegLayout& layout, QSize atLeast);
// The size of the page decoded at a reduction (libjpeg rounds up).
QSize JpegReducedSize(const JpegLayout& layout, int reduction);

// Decodes the page whose layout ReadJpegLayout gave into out, in the given number of strips (0:
// one, the whole page on the calling thread), at the given reduction (1: full size; the image
// is then JpegReducedSize and its resolution as much lower). False, with out left as it was, on
// any error or warning. Any thread may call it; strips after the first run on a small pool of
// its own, and the calling thread takes any strip the pool has not started.
bool DecodeJpegInStrips(const QByteArray& data, const JpegLayout& layout, QImage& out, int strips = 0,
                        int reduction = 1);

// Decodes the page straight to size, no larger than the page on either side: at the largest DCT
// reduction that keeps size, each pixel then the average of the area of the page it covers (a
// box filter, as a smooth downscale). One decoder reads the rows once, a band at a time, so the
// page is never held whole: no page-sized buffer is allocated, filled and freed on the way.
// twoThreads: half the averaging runs on a helper thread beside the decoding (a page someone
// waits for: less on the clock, a little more processor time), or all of it on the calling
// thread when every helper is busy. False, with out left as it was, on any error or warning, or
// for a size larger than the page.
bool DecodeJpegScaledTo(const QByteArray& data, const JpegLayout& layout, QSize size, QImage& out,
                        bool twoThreads = false);
