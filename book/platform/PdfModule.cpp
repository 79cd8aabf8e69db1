/*
 * Finds the PDF module in a list of folders, checks its function table and wraps an opened page in
 * an object that calls through that table. LoadPdfModule does the search, and ProgramModule keeps
 * one result for the whole process, which PdfModule and PdfModuleProblem read. OpenPdfPage hands
 * back a page only after the module has opened it and its size is usable. From then on, rendering
 * and text reading on the page's handle go under its mutex, while RenderRows works from the raw
 * bytes beside them.
 */
#include "book/platform/PdfModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPixelFormat>
#include <cmath>
#include <dlfcn.h>
#include <mutex>

#include "base/LibrarySymbol.h"
#include "base/ModuleFolders.h"
#include "book/platform/CPagewrightImage.h"
#include "log/CLog.h"

namespace
{
const char kModuleFile[] = "libqvxpdf.so";

// Whether an image of this size and pixel format would exceed Qt's allocation limit, counted the
// way Qt counts it (rows padded to 32 bits).
bool OverLimit(const QSize& size, QImage::Format format)
{
    // A limit of 0 turns Qt's own check off, so nothing is over it here either.
    const qint64 limitMb = QImageReader::allocationLimit();
    if (limitMb <= 0 || !size.isValid())
        return false;
    const qint64 depth = QImage::toPixelFormat(format).bitsPerPixel();
    // In 64 bits, as the product can pass the range of int: ARGB32 at 10000 by 10000 takes
    // 400,000,000 bytes, over a limit of 256 MB (268,435,456).
    const qint64 bytesPerLine = (qint64(size.width()) * depth + 31) / 32 * 4;
    return bytesPerLine * size.height() > limitMb * 1024 * 1024;
}

// The pixel size of a page of sizePt points at a resolution; invalid when it cannot be an image.
QSize PixelSize(const QSizeF& sizePt, double dpiX, double dpiY)
{
    // Rounded up so that no part of the page is cut off: 595 points at 96 dpi are 793.3 pixels, so
    // 794.
    const double w = std::ceil(sizePt.width() * dpiX / 72.0);
    const double h = std::ceil(sizePt.height() * dpiY / 72.0);
    // Written as a negation so that NaN is refused too; the upper bound keeps the casts below
    // within int.
    if (!(w >= 1.0 && h >= 1.0) || w > 1e9 || h > 1e9)
        return {};
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

// Poppler's complaints about damaged pages go to the log, not to standard error.
void ModuleToLog(const char* text)
{
    CFuncLog("CPagewrightImage::LoadMemory:\t\t").LogString(1, QString::fromUtf8(text));
}

// One PDF page over the module: the module parses and renders, this keeps the page's bytes, the
// lock (one call on the page at a time) and the characters in points.
class CModulePdfPage final : public CPdfPageDocument
{
public:
    CModulePdfPage(const QvxPdfModuleV2& module, const QByteArray& data) : m_module(module)
    {
        // Kept for the page's whole life, as RenderRows hands the bytes to the module again.
        m_data = data;
    }
    ~CModulePdfPage() override
    {
        // The handle is null when the module refused the page. The bytes belong to the base class,
        // so they still exist while the module closes it.
        if (m_page)
            m_module.close(m_page);
    }
    // LoadOk, or why the page is refused (a CPagewrightImage::Result).
    int Open()
    {
        int locked = 0;
        m_page = m_module.open(m_data.constData(), static_cast<size_t>(m_data.size()), &locked);
        if (!m_page)
            return locked ? CPagewrightImage::ErrorPdfEncrypted : CPagewrightImage::ErrorPdfDamaged;
        double width = 0, height = 0;
        int direction = 0, copyAllowed = 1;
        m_module.pageInfo(m_page, &width, &height, &direction, &copyAllowed);
        m_sizePt = QSizeF(width, height);
        m_copyAllowed = copyAllowed != 0;
        // Tried at 96 dpi only to refuse a zero, negative or NaN size early; a tiny positive one
        // still rounds up to one pixel.
        return PixelSize(m_sizePt, 96.0, 96.0).isValid() ? CPagewrightImage::LoadOk : CPagewrightImage::ErrorPdfDamaged;
    }

    void LoadText() const override
    {
        // Spares the lock once the text is in. LoadTextLocked tests again under the lock, since
        // another thread may have loaded it in between.
        if (TextReady())
            return;
        std::lock_guard lock(m_mutex);
        LoadTextLocked();
    }

    // Scales the stored boxes from points to pixels, rounding outwards so that a box still covers
    // its character: 10.6 to 16.2 points at 96 dpi become pixels 14 to 22. It takes the mutex
    // itself, so the caller must not hold it.
    QVector<PDFCHAR> CharsAt(double dpiX, double dpiY) const override
    {
        std::lock_guard lock(m_mutex);
        LoadTextLocked();
        const double sx = dpiX / 72.0, sy = dpiY / 72.0;
        QVector<PDFCHAR> out;
        out.reserve(m_chars.size());
        for (const CharPt& c : m_chars)
        {
            PDFCHAR p;
            p.code = static_cast<int>(c.code);
            p.left = static_cast<int>(std::floor(c.box.left() * sx));
            p.top = static_cast<int>(std::floor(c.box.top() * sy));
            p.right = static_cast<int>(std::ceil(c.box.right() * sx));
            p.bottom = static_cast<int>(std::ceil(c.box.bottom() * sy));
            p.spaceAfter = c.spaceAfter;
            p.dir = c.dir;
            out.append(p);
        }
        return out;
    }

    int Render(double dpiX, double dpiY, QImage& out, QVector<PDFCHAR>* chars) const override
    {
        // Emptied first, so a refused size leaves a null image and not the caller's earlier one.
        out = QImage();
        const QSize size = PixelSize(m_sizePt, dpiX, dpiY);
        // A page too large for the allocation limit (or for any image) is refused, not rendered.
        if (!size.isValid() || size.width() > 32767 || size.height() > 32767 || OverLimit(size, QImage::Format_ARGB32))
            return CPagewrightImage::ErrorTooLarge;
        {
            // Held for this block only: CharsAt below locks the same mutex, which is not
            // recursive.
            std::lock_guard lock(m_mutex);
            m_module.render(m_page, dpiX, dpiY, &out);
            // Counts calls to the module, including those that give no image. Nothing else is
            // ordered by the count, so relaxed is enough.
            m_renders.fetch_add(1, std::memory_order_relaxed);
        }
        if (out.isNull())
            return CPagewrightImage::ErrorPdfDamaged;
        // Qt keeps the resolution per metre: 96 dpi is 96 / 0.0254, rounded to 3780.
        out.setDotsPerMeterX(qRound(dpiX / 0.0254));
        out.setDotsPerMeterY(qRound(dpiY / 0.0254));
        if (chars)
            *chars = CharsAt(dpiX, dpiY);
        return CPagewrightImage::LoadOk;
    }

    // Renders a band of rows from top into memory the caller supplies, with bytesPerLine from one
    // row to the next. The size checks of Render are not made here, so the caller must have
    // settled the size and the buffer before.
    int RenderRows(double dpiX, double dpiY, int width, uchar* pixels, qsizetype bytesPerLine, int top,
                   int rows) const override
    {
        // The module parses its own copy of the page's structures: no lock.
        return m_module.renderRows(m_data.constData(), static_cast<size_t>(m_data.size()), dpiX, dpiY, top, rows,
                                   width, pixels, static_cast<size_t>(bytesPerLine))
                   ? CPagewrightImage::LoadOk
                   : CPagewrightImage::ErrorPdfDamaged;
    }

private:
    // A character as the module reports it, kept in points so that one loading of the text serves
    // every resolution.
    struct CharPt
    {
        char32_t code;
        QRectF box; // points
        bool spaceAfter;
        int dir;
    };
    // Static so that it can be passed as a plain function pointer; context is the m_chars that
    // LoadTextLocked hands over.
    static void TakeChar(void* context, unsigned code, double left, double top, double right, double bottom,
                         int spaceAfter, int dir)
    {
        static_cast<QVector<CharPt>*>(context)->append(
            {static_cast<char32_t>(code), QRectF(QPointF(left, top), QPointF(right, bottom)), spaceAfter != 0, dir});
    }
    // The caller must hold m_mutex, which is why a relaxed read of the flag is enough here.
    void LoadTextLocked() const
    {
        if (m_textReady.load(std::memory_order_relaxed))
            return;
        m_module.text(m_page, &m_chars, &TakeChar);
        // Set only after m_chars is filled, and with release order, so a thread that reads the
        // flag with acquire order also sees the characters.
        m_textReady.store(true, std::memory_order_release);
    }

    // A reference, so the table must outlive the page; a loaded module stays loaded, which keeps
    // its table valid.
    const QvxPdfModuleV2& m_module;
    mutable std::mutex m_mutex;
    void* m_page = nullptr;
    mutable QVector<CharPt> m_chars;
};

PdfModuleLoad LoadOnce()
{
    PdfModuleLoad load = LoadPdfModule(ModuleFolders());
    // Told once: every PDF-kind book is refused with this reason from now on.
    if (!load.table)
        CFuncLog("CPagewrightImage::LoadMemory:\t\t").LogString(0, QString::fromUtf8("PDF 支持模块缺失或版本不符：") + load.problem);
    return load;
}

// The static is initialised once even when several threads arrive together. A failure is kept like
// a success: the search is not repeated in this process.
const PdfModuleLoad& ProgramModule()
{
    static const PdfModuleLoad load = LoadOnce();
    return load;
}
} // namespace

// The first folder that holds the file settles the outcome: a module there that cannot be loaded,
// or whose table is refused, ends the search with its reason, and later folders are not tried.
PdfModuleLoad LoadPdfModule(const QStringList& folders)
{
    PdfModuleLoad load;
    for (const QString& folder : folders)
    {
        const QString path = QDir(folder).filePath(kModuleFile);
        if (!QFileInfo(path).isFile())
            continue;
        // RTLD_NOW makes an unresolved function fail here with a reason rather than at its first
        // call; RTLD_LOCAL keeps the module's symbols from serving libraries loaded later.
        void* library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
        {
            load.problem = QString::fromUtf8("%1 不能载入（%2）").arg(path, QString::fromLocal8Bit(dlerror()));
            return load;
        }
        QvxPdfModuleEntryV2 entry = nullptr;
        ResolveSymbol(library, QVX_PDF_MODULE_ENTRY, entry);
        QString problem;
        load.table = CheckedModuleTable(entry, QVX_PDF_MODULE_ENTRY, QVX_PDF_MODULE_VERSION, problem);
        if (!load.table)
        {
            load.problem = path + QString::fromUtf8("：") + problem;
            return load;
        }
        // Set before the table is handed out, so complaints from the very first page reach the
        // log.
        load.table->setLog(&ModuleToLog);
        return load;
    }
    // Reached only when none of the folders holds the file.
    load.problem = QString::fromUtf8("找不到 %1").arg(QString::fromLatin1(kModuleFile));
    return load;
}

const QvxPdfModuleV2* PdfModule()
{
    return ProgramModule().table;
}

QString PdfModuleProblem()
{
    const PdfModuleLoad& load = ProgramModule();
    return load.table ? QString() : QString::fromUtf8("PDF 支持模块缺失或版本不符：") + load.problem;
}

std::shared_ptr<CPdfPageDocument> OpenPdfPage(const QvxPdfModuleV2& module, const QByteArray& data, int& code)
{
    // The page closes its own handle, so one that opened but has an unusable size is cleaned up
    // when this pointer goes.
    auto page = std::make_shared<CModulePdfPage>(module, data);
    code = page->Open();
    if (code != CPagewrightImage::LoadOk)
        return nullptr;
    return page;
}
