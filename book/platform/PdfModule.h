#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

#include "base/ModuleCheck.h"
#include "base/ModuleEntries.h"

class CPdfPageDocument;

// The PDF module (libqvxpdf.so), found in the module folders and entered through its one
// versioned entry (QVX_PDF_MODULE_ENTRY). A missing module, one without that entry, or one whose
// table is of another version is not used: PDF-kind books are then refused at open with the
// reason, which the log tells once.

struct PdfModuleLoad
{
    const QvxPdfModuleV2* table = nullptr; // null when no usable module was found
    QString problem;                       // why not, in words ("" with a table)
};

// Looks for the module in folders, in order (the first one that loads decides). Loading is for
// good: a module is never unloaded.
PdfModuleLoad LoadPdfModule(const QStringList& folders);

// The program's module from ModuleFolders(), loaded at the first call (any thread, once).
const QvxPdfModuleV2* PdfModule();
// "PDF 支持模块缺失或版本不符：" with the reason, or "" when the module is usable. Loads it.
QString PdfModuleProblem();

// The first page of data over the module's table; null with code set (a CPagewrightImage::Result)
// when it is refused.
std::shared_ptr<CPdfPageDocument> OpenPdfPage(const QvxPdfModuleV2& module, const QByteArray& data, int& code);
