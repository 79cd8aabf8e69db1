#pragma once
#include <QImage>
#include <QRect>
#include <QSizeF>
#include <QString>

class CAnnContainer;
class QPaintDevice;
class QPrinter;

// Printing of the page on display, written once for both page views: the page at its natural
// size on paper (its pixels at its own resolution), shrunk to the printable area with its aspect
// ratio kept, and centred there together with its annotation layer, so the two always coincide.
class CPagePrinter
{
public:
    // The page's rectangle at (0, 0) on the device: displayed size W × H at bitmapDpi, at
    // deviceDpi, no wider than printable's width and then no taller than its height.
    static QRect PaperRect(QSize displayed, QSizeF bitmapDpi, QSizeF deviceDpi, QSize printable);
    // rc moved to the middle of area (halves truncated).
    static QRect Centred(QRect rc, QRect area);
    // Prints bitmap and layer as one page on the device (a QPrinter, or a picture in tests);
    // false when the device could not be painted on or the bitmap is empty.
    static bool Print(QPaintDevice& device, const QImage& bitmap, QSizeF bitmapDpi,
                      const CAnnContainer* layer);

    // Whether a printer of that name (or, when empty, any printer) is available.
    static bool PrinterAvailable(const QString& name = QString());
    static QString NoPrinterText();
    // "找不到打印机：NAME", with the printers there are on a second line.
    static QString UnknownPrinterText(const QString& name);
    // The printer for a direct print: the one named, else the default. False (and the message
    // shown) when there is no such printer.
    static bool PrepareDirect(QPrinter& printer, const QString& name);
    // For machines without a print system (tests): direct prints that name no printer go to
    // Qt's PDF printer writing this file; empty (the default) asks the print system.
    static void SetDefaultPrinterFile(const QString& path);
    // After a job: printed is what the page view answered. A job that did not reach the printer
    // is told to the reader; answers whether the page was printed.
    static bool Finished(const QPrinter& printer, bool printed);
};
