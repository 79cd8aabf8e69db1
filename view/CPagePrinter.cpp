/*
 * Puts one page image on paper and deals with the choice of printer around it. PrepareDirect
 * selects the target and must run before painting starts, since QPrinter does not accept such
 * changes while active. Print then sizes the image by resolution, centres it and paints the
 * annotations over it, and Finished turns the outcome into a result and, on failure, a message.
 * The only state shared between calls is the default output file path.
 */
#include "view/CPagePrinter.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cmath>

#include "book/platform/CAnnContainer.h"
#include "base/CUserPrompt.h"

namespace
{
// a × b / c rounded to the nearest integer, without overflow.
int MulDiv(double a, double b, double c)
{
    // A zero divisor yields -1 instead of a division by zero.
    if (c == 0)
        return -1;
    return static_cast<int>(std::lround(a * b / c));
}
} // namespace

QRect CPagePrinter::PaperRect(QSize displayed, QSizeF bitmapDpi, QSizeF deviceDpi, QSize printable)
{
    if (displayed.isEmpty() || bitmapDpi.isEmpty() || deviceDpi.isEmpty())
        return QRect();
    // Keeps the physical size of the page: 1200 pixels at 300 dpi become 2400 dots on a 600 dpi
    // device.
    QRect rc(0, 0, MulDiv(displayed.width(), deviceDpi.width(), bitmapDpi.width()),
             MulDiv(displayed.height(), deviceDpi.height(), bitmapDpi.height()));
    // Oversized pages are shrunk with their proportions kept, and small ones are never enlarged.
    // For 2400 x 4800 dots on 2000 x 3000, the width step gives 2000 x 4000 and the height step
    // 1500 x 3000. The second step can only narrow the page, so the width still fits.
    if (rc.width() > printable.width() && rc.width() > 0)
    {
        // The other side is computed first because it needs the old width; setting the width
        // beforehand would make the ratio 1 and distort the page.
        rc.setHeight(MulDiv(rc.height(), printable.width(), rc.width()));
        rc.setWidth(printable.width());
    }
    if (rc.height() > printable.height() && rc.height() > 0)
    {
        rc.setWidth(MulDiv(rc.width(), printable.height(), rc.height()));
        rc.setHeight(printable.height());
    }
    return rc;
}

QRect CPagePrinter::Centred(QRect rc, QRect area)
{
    // Subtracting the rectangle's own corner makes its incoming position irrelevant.
    return rc.translated(area.left() + (area.width() - rc.width()) / 2 - rc.left(),
                         area.top() + (area.height() - rc.height()) / 2 - rc.top());
}

bool CPagePrinter::Print(QPaintDevice& device, const QImage& bitmap, QSizeF bitmapDpi,
                         const CAnnContainer* layer)
{
    if (bitmap.isNull())
        return false;
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const QRect area(0, 0, device.width(), device.height());
    const QRect rc =
        Centred(PaperRect(bitmap.size(), bitmapDpi,
                          QSizeF(device.logicalDpiX(), device.logicalDpiY()), area.size()),
                area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(rc, bitmap);
    // The layer gets the same rectangle as the image, so the annotations follow its scaling and
    // centring, and it is drawn second to lie on top.
    if (layer)
        layer->Print(painter, QRectF(rc));
    // Ending the painter explicitly lets its result be returned, which the destructor could not
    // do.
    return painter.end();
}

bool CPagePrinter::PrinterAvailable(const QString& name)
{
    const QStringList names = QPrinterInfo::availablePrinterNames();
    // An empty name asks whether there is any printer at all; otherwise the name must match a
    // listed one exactly, including case.
    return name.isEmpty() ? !names.isEmpty() : names.contains(name);
}

QString CPagePrinter::NoPrinterText()
{
    return QString::fromUtf8("没有可用的打印机");
}

QString CPagePrinter::UnknownPrinterText(const QString& name)
{
    QString text = QString::fromUtf8("找不到打印机：%1").arg(name);
    const QStringList names = QPrinterInfo::availablePrinterNames();
    if (!names.isEmpty())
        text += QString::fromUtf8("\n可用的打印机：") + names.join(QString::fromUtf8("、"));
    return text;
}

namespace
{
// A static inside a function gives the setter and PrepareDirect one path for the whole process,
// empty until it is set.
QString& DefaultPrinterFile()
{
    static QString path;
    return path;
}
} // namespace

void CPagePrinter::SetDefaultPrinterFile(const QString& path)
{
    DefaultPrinterFile() = path;
}

bool CPagePrinter::PrepareDirect(QPrinter& printer, const QString& name)
{
    // The file stands in only for an unnamed printer; a job that names one goes on to the checks
    // below.
    if (name.isEmpty() && !DefaultPrinterFile().isEmpty())
    {
        printer.setOutputFileName(DefaultPrinterFile());
        return true;
    }
    // On each path that returns false the user has already been shown the reason.
    if (!name.isEmpty() && !PrinterAvailable(name))
    {
        CUserPrompt::Current().Message(UnknownPrinterText(name));
        return false;
    }
    // Without a default the print system would pick one of its own: the reader asks instead.
    const QString chosen = name.isEmpty() ? QPrinterInfo::defaultPrinterName() : name;
    if (chosen.isEmpty())
    {
        // Having no default does not mean having no printers, so when some exist the message lists
        // them instead.
        QString text = NoPrinterText();
        if (PrinterAvailable())
            text = QString::fromUtf8("没有设定默认打印机；可用的打印机：") +
                   QPrinterInfo::availablePrinterNames().join(QString::fromUtf8("、"));
        CUserPrompt::Current().Message(text);
        return false;
    }
    printer.setPrinterName(chosen);
    return true;
}

bool CPagePrinter::Finished(const QPrinter& printer, bool printed)
{
    // The printer's state overrules the caller's flag: painting may have gone through although the
    // job ended in error or was aborted.
    const bool refused = printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted;
    if (printed && !refused)
        return true;
    QString text = QString::fromUtf8("页面没有打印出来");
    // The target is named only when the printer refused, by its output file if one is set and
    // otherwise by printer name.
    if (refused)
        text += QString::fromUtf8("：打印机 %1 没有接受打印任务")
                    .arg(printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName());
    CUserPrompt::Current().Message(text);
    return false;
}
