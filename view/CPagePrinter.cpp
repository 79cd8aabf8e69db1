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
    if (c == 0)
        return -1;
    return static_cast<int>(std::lround(a * b / c));
}
} // namespace

QRect CPagePrinter::PaperRect(QSize displayed, QSizeF bitmapDpi, QSizeF deviceDpi, QSize printable)
{
    if (displayed.isEmpty() || bitmapDpi.isEmpty() || deviceDpi.isEmpty())
        return QRect();
    QRect rc(0, 0, MulDiv(displayed.width(), deviceDpi.width(), bitmapDpi.width()),
             MulDiv(displayed.height(), deviceDpi.height(), bitmapDpi.height()));
    if (rc.width() > printable.width() && rc.width() > 0)
    {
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
    if (layer)
        layer->Print(painter, QRectF(rc));
    return painter.end();
}

bool CPagePrinter::PrinterAvailable(const QString& name)
{
    const QStringList names = QPrinterInfo::availablePrinterNames();
    return name.isEmpty() ? !names.isEmpty() : names.contains(name);
}

QString CPagePrinter::NoPrinterText()
{
    return QString::fromUtf8("没有可用的打印机");
}

bool CPagePrinter::PrepareDirect(QPrinter& printer, const QString& name)
{
    if (!PrinterAvailable(name))
    {
        CUserPrompt::Current().Message(NoPrinterText());
        return false;
    }
    printer.setPrinterName(name.isEmpty() ? QPrinterInfo::defaultPrinterName() : name);
    return true;
}
