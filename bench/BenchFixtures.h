#pragma once
#include <QByteArray>
#include <QString>

// The documents the benchmarks read, made in code: pages drawn with QPainter, packages written
// with CPackageWriter. Needs a QGuiApplication (fonts).
namespace BenchFixtures
{
// File names inside the fixture folder.
inline const char* const kOpenPackage = "open-10k.hvx";     // 10,000 small pages, bookmarks
inline const char* const kLargePackage = "large-150mb.hvx"; // 10,000 pages of ~15 KB
inline const char* const kSmallPackage = "small-1mb.hvx";   // ~64 pages of ~15 KB
inline const char* const kA4Package = "a4-300dpi.hvx";      // one A4 300-dpi text page
inline const char* const kA4Jpeg = "a4-300dpi.jpg";         // the same page's bytes

// An A4 page at 300 dpi (2480 × 3508) with headings, paragraphs of Chinese and English text,
// a table and a figure, as JPEG: it compresses like a scanned text page.
QByteArray A4PageJpeg();
// A page of about 15 KB of JPEG (496 × 702, A4 at 60 dpi): a few lines of text and speckle
// noise, different for every index.
QByteArray NoisyPageJpeg(int index);
// A tiny page (60 × 80) showing its index.
QByteArray TinyPageJpeg(int index);

// Writes every fixture into folder; false with a message on standard error when one fails.
bool MakeAll(const QString& folder);
} // namespace BenchFixtures
