// Stand-ins for PDF modules the program must not use: one of an older build (no versioned entry,
// the unversioned one earlier builds had) and one of another interface version.
#include "base/ModuleEntries.h"

#if defined(QVX_FAKE_OLD)
extern "C" __attribute__((visibility("default"))) void* qvx_pdf_parse()
{
    return nullptr;
}
#else
namespace
{
const QvxPdfModuleV1 kTable = {QVX_PDF_MODULE_VERSION + 1, sizeof(QvxPdfModuleV1), nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr};
} // namespace

extern "C" __attribute__((visibility("default"))) const QvxPdfModuleV1* qvx_pdf_module_v1()
{
    return &kTable;
}
#endif
