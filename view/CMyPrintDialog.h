#pragma once
#include <QPrintDialog>

// The print dialog of the reader: every job is the one page on display, so page ranges, the
// current-page and selection choices are off. Qt's own PDF printer stays in the printer list, so a
// page can be printed to a file on a machine without printers.
class CMyPrintDialog : public QPrintDialog
{
    Q_OBJECT
public:
    CMyPrintDialog(QPrinter* printer, QWidget* parent);
};
