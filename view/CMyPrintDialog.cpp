/*
 * Narrows Qt's print dialog to a single page, with the range pinned to 1..1 and printing to a file
 * kept on offer.
 */
#include "view/CMyPrintDialog.h"

CMyPrintDialog::CMyPrintDialog(QPrinter* printer, QWidget* parent) : QPrintDialog(printer, parent)
{
    setWindowTitle(QString::fromUtf8("只能打印当前一页"));
    setOption(QAbstractPrintDialog::PrintPageRange, false);
    setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    setOption(QAbstractPrintDialog::PrintSelection, false);
    setOption(QAbstractPrintDialog::PrintToFile, true);
    setMinMax(1, 1);
}
