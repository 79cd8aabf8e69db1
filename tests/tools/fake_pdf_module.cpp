// Stand-ins for PDF modules the program must not use: one of an older build (the entry of the
// interface before, no entry of the program's) and one of another interface version.
#include "base/ModuleEntries.h"

#if defined(QVX_FAKE_OLD)
extern "C" __attribute__((visibility("default"))) const void* qvx_pdf_module_v1()
{
    return nullptr;
}
#else
namespace
{
const QvxPdfModuleV2 kTable = {QVX_PDF_MODULE_VERSION + 1, sizeof(QvxPdfModuleV2), nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr};
} // namespace

extern "C" __attribute__((visibility("default"))) const QvxPdfModuleV2* qvx_pdf_module_v2()
{
    return &kTable;
}
#endif
