#pragma once
#include <cstddef>

// The C entries of the modules loaded at run time (the PDF module libqvxpdf.so, the recognition
// plug-in libauxlet.so). Each module exports one C function whose name carries the version of
// its interface and returns a table of C functions; the table starts with its version and its
// size as the module was built. A module of another version has no entry of this name, or a
// table that says so, and is not used: nothing of another build is called blindly
// (base/ModuleCheck.h). Plain C and no Qt here: the modules include it too.
extern "C" {

#define QVX_PDF_MODULE_ENTRY "qvx_pdf_module_v2"
#define QVX_PDF_MODULE_VERSION 2u

// PDF pages over Poppler. A page handle is the first page of one page entry's PDF data; every
// call on one handle is made by one thread at a time (the caller serialises them).
struct QvxPdfModuleV2
{
    unsigned version;   // QVX_PDF_MODULE_VERSION
    unsigned tableSize; // sizeof(QvxPdfModuleV2)
    // Where the module's complaints about damaged pages go (UTF-8 text), for every later call;
    // called once as the module is loaded, it also makes the module's one-time set-up.
    void (*setLog)(void (*log)(const char* text));
    // Parses data (which the caller keeps unchanged until close); null when the data is no PDF
    // page that can be shown, with *locked set to 1 when it is locked by a password (else 0).
    void* (*open)(const char* data, size_t size, int* locked);
    void (*close)(void* page);
    // The page's size in points, the direction its lines run as its /Rotate turns them (quarter
    // turns clockwise, 0..3), and whether its owner lets its text be copied (1) or not (0).
    void (*pageInfo)(void* page, double* width, double* height, int* direction, int* copyAllowed);
    // Renders the page at the resolution into image, a QImage* of the program's own Qt; 1 when
    // rendered, 0 when Poppler gave no image.
    int (*render)(void* page, double dpiX, double dpiY, void* image);
    // Calls each for every character of the text layer in reading order: its box in points on
    // the page as rendered, whether a space follows, and the direction of its word (0..3).
    void (*text)(void* page, void* context,
                 void (*each)(void* context, unsigned code, double left, double top, double right,
                              double bottom, int spaceAfter, int direction));
    // Renders rows top .. top + rows - 1 of the first page of data at the resolution, width pixels
    // wide, into pixels (the first of those rows; bytesPerLine apart), as 32-bit opaque RGB
    // (0xffRRGGBB in native order, Qt's RGB32); 1 when rendered, 0 when not. Takes the page's bytes
    // rather than a handle: it parses them for itself, so several threads may render parts of
    // one page at once.
    int (*renderRows)(const char* data, size_t size, double dpiX, double dpiY, int top, int rows, int width,
                      unsigned char* pixels, size_t bytesPerLine);
};
typedef const struct QvxPdfModuleV2* (*QvxPdfModuleEntryV2)(void);

#define QVX_AUXLET_MODULE_ENTRY "qvx_auxlet_module_v1"
#define QVX_AUXLET_MODULE_VERSION 1u

// Character recognition over Tesseract.
struct QvxAuxletModuleV1
{
    unsigned version;   // QVX_AUXLET_MODULE_VERSION
    unsigned tableSize; // sizeof(QvxAuxletModuleV1)
    // Reads the 1-bit BMP at input and writes the recognised text (UTF-8) to output; 0 when done.
    int (*recognise)(const char* input, const char* output);
};
typedef const struct QvxAuxletModuleV1* (*QvxAuxletModuleEntryV1)(void);
}
