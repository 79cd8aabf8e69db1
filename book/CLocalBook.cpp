#include "book/CLocalBook.h"

#include <QFileInfo>
#include <cerrno>
#include <algorithm>

#include "book/CPackageDescriptor.h"
#include "book/platform/CAnnContainer.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"
#include "store/CBookMarkStore.h"

namespace
{
// Page numbers are five digits in entry names; no section can hold more pages than that.
constexpr int kMaxPageNumber = 99999;

int PageBound(int value)
{
    return std::clamp(value, 0, kMaxPageNumber);
}

// The stored form of a layer, empty when it holds no objects.
QByteArray LayerSnapshot(const CAnnContainer& layer)
{
    QByteArray bytes;
    if (layer.IsEmpty() || !layer.SaveToBuffer(bytes))
        return {};
    return bytes;
}

const QString kDescriptorEntry = QStringLiteral("DOB.XML");
const QString kBookMarkEntry = QStringLiteral("BookMark.XML");
} // namespace

CLocalBook::CLocalBook(const QString& path) : CBook(), m_path(path)
{
    InitState();
}

CLocalBook::~CLocalBook()
{
    if (m_open)
        StoreBookMarks();
    m_bookMarks.reset();
    if (!m_notes.Close())
        CUserPrompt::Current().Message(QString::fromUtf8("保存批注缓存失败：%1").arg(m_notes.LastError()));
    const bool committed = m_archive.IsClosed() || m_archive.Close();
    if (committed && !m_storeNotice.isEmpty())
        CUserPrompt::Current().NotesNotOnDisk(QString());
    if (!committed)
    {
        // Only what the journal holds survives a failed commit; say which case this is.
        const QString text = m_archive.PendingChangesJournaled()
                                 ? QString::fromUtf8("保存图书失败，修改已保留，下次打开时写入：%1")
                                 : QString::fromUtf8("保存图书失败，部分修改未能保留：%1");
        CUserPrompt::Current().Message(text.arg(m_archive.LastError()));
    }
}

void CLocalBook::Open()
{
    CFuncLog log("CLocalBook::Open:\t\t");
    log.LogString(2, "打开图书包");
    const QString notAPackage = QString::fromUtf8("不是有效的图书包");
    if (!m_archive.Open(m_path))
    {
        log.LogString(0, QString::fromUtf8("打开图书包失败：%1").arg(m_archive.LastError()));
        // libzip's own texts are English and name no cause a reader can act on.
        m_openError = QFileInfo(m_path).isFile() ? notAPackage : QString::fromUtf8("文件不存在");
        return;
    }
    log.LogString(2, "打开成功");
    log.LogString(2, "查找图书打包描述文件");
    QByteArray descriptor;
    const int found = m_archive.ExtractFile(kDescriptorEntry, descriptor);
    if (found != 1)
    {
        m_openError = found == 0 ? notAPackage + QString::fromUtf8("（缺少 DOB.XML）") : m_archive.LastError();
        return;
    }
    log.LogString(2, "找到并且取出来了");
    const DescriptorFields f = ReadDescriptorFields(descriptor);
    m_title = f.title;
    m_creator = f.creator;
    m_identifier = f.identifier;
    m_publisher = f.publisher;
    // Counts beyond what entry names can address would only make walks and jumps search for
    // pages that cannot exist (and overflow the position arithmetic).
    m_foreCoverCount = PageBound(f.foreCover);
    m_prefaceCount = PageBound(f.preface);
    m_catalogCount = PageBound(f.catalog);
    m_textStartPage = PageBound(f.textStart);
    m_textEndPage = PageBound(f.textEnd);
    m_colorPageCount = PageBound(f.colorPages);
    m_appendixCount = PageBound(f.appendix);
    m_backCoverCount = PageBound(f.backCover);
    m_pageCount = f.pageCount;
    m_contents = f.contents;
    m_open = true;
    const int pages = m_foreCoverCount + m_prefaceCount + m_catalogCount + m_colorPageCount + m_appendixCount +
                      m_backCoverCount +
                      (m_textStartPage > 0 ? std::max(0, m_textEndPage - m_textStartPage + 1) : 0);
    if (pages == 0)
    {
        // An empty book with no word of why looks like a reader fault.
        AddOpenNotice(f.parsed ? QString::fromUtf8("图书描述文件（DOB.XML）中没有页面")
                                : QString::fromUtf8("图书描述文件（DOB.XML）无法读取，本书没有页面"));
        log.LogString(0, m_openNotice);
    }
    if (m_archive.IsReadOnly())
        SetUpReadOnlyNotes();
    else
        BringNotesHome();
    if (m_archive.DamagedJournalChanges() > 0)
    {
        const QString damaged =
            QString::fromUtf8("批注修改日志已损坏，%1处修改无法读取").arg(m_archive.DamagedJournalChanges());
        log.LogString(0, damaged);
        AddOpenNotice(damaged);
    }
    CBookMarkStore* store = nullptr;
    GetBookMark(store);
}

void CLocalBook::AddOpenNotice(const QString& text)
{
    m_openNotice = m_openNotice.isEmpty() ? text : m_openNotice + QString::fromUtf8("；") + text;
}

void CLocalBook::BringNotesHome()
{
    // Notes kept in the cache while the package could not be written belong in the package.
    const CNotesArchive::Homecoming home =
        CNotesArchive::BringHome(CNotesArchive::CachePathFor(m_identifier), m_archive);
    QStringList told;
    if (home.merged > 0)
        told << QString::fromUtf8("批注缓存中的%1处批注已写入图书").arg(home.merged);
    if (home.keptAside > 0)
        told << QString::fromUtf8("%1页的批注在两处都有修改，较旧的一份另存于%2").arg(home.keptAside).arg(home.asidePath);
    if (!home.error.isEmpty())
        told << QString::fromUtf8("批注缓存未能全部写入图书：%1").arg(home.error);
    if (told.isEmpty())
        return;
    AddOpenNotice(told.join(QString::fromUtf8("；")));
    CFuncLog("CLocalBook::Open:\t\t").LogString(1, m_openNotice);
}

void CLocalBook::SetUpReadOnlyNotes()
{
    CFuncLog log("CLocalBook::Open:\t\t");
    if (!m_archive.JournalProblem().isEmpty())
    {
        // Not into the notes cache either: the journal's notes would be hidden behind it.
        m_canStoreNotes = false;
        AddOpenNotice(QString::fromUtf8("批注修改日志无法读取，本次不保存批注：%1").arg(m_archive.JournalProblem()));
        log.LogString(0, m_openNotice);
        return;
    }
    if (!m_archive.JournalOwner().isEmpty())
    {
        m_canStoreNotes = false;
        AddOpenNotice(QString::fromUtf8("此书尚未写入的批注属于%1，请先打开该文件；本窗口只能阅读")
                           .arg(m_archive.JournalOwner()));
        log.LogString(1, m_openNotice);
        return;
    }
    if (m_archive.GetReadOnlyReason() == CZipArchive::ReadOnlyReason::HeldByOtherReader)
    {
        m_canStoreNotes = false;
        AddOpenNotice(QString::fromUtf8("此书已在另一个窗口中打开，本窗口只能阅读"));
        log.LogString(1, m_openNotice);
        return;
    }
    const QString cache = CNotesArchive::CachePathFor(m_identifier);
    if (!cache.isEmpty() && m_notes.UseCache(cache))
    {
        AddOpenNotice(QString::fromUtf8("图书包只读，批注和书签保存在本机的批注缓存中"));
        log.LogString(1, QString::fromUtf8("图书包只读，批注保存到%1").arg(cache));
        return;
    }
    m_canStoreNotes = false;
    AddOpenNotice(QString::fromUtf8("图书包只读，本书不能保存批注和书签"));
    log.LogString(1, m_openNotice);
}

int CLocalBook::ProbeEntry(const QString& entry)
{
    if (!m_open)
        return -1;
    return m_archive.FindFile(entry) ? 1 : 0;
}

std::unique_ptr<CAnnContainer> CLocalBook::ExtractAnnotation(const QString& entry)
{
    if (!m_open)
        return nullptr;
    m_layerEntry = entry;
    m_layerAsLoaded.clear();
    m_layerRefused = false;
    QByteArray data;
    if (m_notes.Extract(entry, data) != 1)
        return nullptr;
    std::unique_ptr<CAnnContainer> layer = CAnnContainer::LoadFromMemory(data);
    if (layer)
        m_layerAsLoaded = LayerSnapshot(*layer);
    else if (CAnnContainer::IsNewerVersion(data))
    {
        m_layerRefused = true;
        CFuncLog("CLocalBook::ExtractAnnotation:\t\t").LogString(1, PageNotice() + "：" + entry);
    }
    return layer;
}

QString CLocalBook::PageNotice() const
{
    return m_layerRefused ? QString::fromUtf8("此页批注由较新版本创建，本程序不能修改") : QString();
}

int CLocalBook::UpdateAnnotation(const QString& entry, std::unique_ptr<CAnnContainer> layer)
{
    if (!m_open || !layer)
        return 0;
    const QByteArray bytes = LayerSnapshot(*layer);
    layer.reset(); // stored or not, the book never keeps a layer
    if (m_layerRefused && entry == m_layerEntry)
        return 0; // a newer version's layer is never replaced
    if (entry == m_layerEntry && bytes == m_layerAsLoaded)
        return bytes.isEmpty() ? 0 : 1; // as loaded: nothing to write
    m_layerEntry = entry;
    m_layerAsLoaded = bytes;
    if (bytes.isEmpty())
    {
        // Every object erased: the page loses its entry.
        RemoveEntry(entry);
        return 0;
    }
    return StoreEntry(entry, bytes) ? 1 : 0;
}

int CLocalBook::GetBookMark(CBookMarkStore*& store)
{
    if (!m_open)
        return 0;
    QByteArray data;
    if (m_notes.Extract(kBookMarkEntry, data) == 1)
        m_bookMarks = std::make_unique<CBookMarkStore>(data);
    else
        m_bookMarks = std::make_unique<CBookMarkStore>();
    m_bookMarksAsLoaded.clear();
    m_bookMarks->SaveToBuffer(m_bookMarksAsLoaded);
    store = m_bookMarks.get();
    return 1;
}

int CLocalBook::StoreBookMarks()
{
    if (!m_open || !m_bookMarks)
        return 0;
    QByteArray data;
    m_bookMarks->SaveToBuffer(data);
    if (data == m_bookMarksAsLoaded)
        return 1;
    // An empty list leaves no bookmark file in the package.
    const bool stored = data.isEmpty() ? RemoveEntry(kBookMarkEntry) : StoreEntry(kBookMarkEntry, data);
    if (stored)
        m_bookMarksAsLoaded = data;
    return stored ? 1 : 0;
}

bool CLocalBook::StoreEntry(const QString& name, const QByteArray& data)
{
    return ReportStore(m_notes.Put(name, data));
}

bool CLocalBook::RemoveEntry(const QString& name)
{
    return ReportStore(m_notes.Remove(name));
}

bool CLocalBook::ReportStore(bool stored)
{
    // A standing notice, not a box: the reader may be drawing, and the change is kept in memory
    // for the commit at close. It is told again when the reason changes, and goes once every
    // change is on disk again.
    QString notice;
    if (!m_notes.EverythingOnDisk() || !stored)
    {
        const int error = m_notes.LastErrno();
        notice = error == ENOSPC || error == EDQUOT
                     ? QString::fromUtf8("批注未能写入磁盘，关闭前请释放空间")
                     : QString::fromUtf8("批注未能写入磁盘：%1").arg(m_notes.LastError());
    }
    if (notice != m_storeNotice)
    {
        m_storeNotice = notice;
        CUserPrompt::Current().NotesNotOnDisk(notice);
    }
    return stored;
}
