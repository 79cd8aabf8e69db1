#pragma once
#include <QByteArray>
#include <QImage>

// A scanned page is one large JPEG, and libjpeg decodes it on one processor. This decodes it in
// horizontal strips at once, each strip on its own decoder over the same bytes (a strip skips
// the rows above it, which costs their entropy decoding only), so a page arrives in about half
// the time on four processors.
//
// The pixels, format and resolution are those Qt's JPEG reader gives for the same bytes. Anything
// that reader would treat differently is left to it: progressive and CMYK files, files with a
// colour profile, metadata or comment block, and any file libjpeg warns or errs about (damaged,
// truncated). Then false is returned and out is left as it was; the caller decodes as usual.
//
// Any thread may call it; strips after the first run on a small pool of its own, and the calling
// thread takes any strip the pool has not started.
bool DecodeJpegInStrips(const QByteArray& data, QImage& out, int strips);

// Whether DecodeJpegInStrips takes these bytes on (see above), from their header only; then
// size and format are the page's, as Qt's reader would tell them.
bool JpegStripsTake(const QByteArray& data, QSize& size, QImage::Format& format);

// How many strips are worth it for a page of this many pixels on this machine (1: decode whole).
int JpegStripsFor(qint64 pixels);
