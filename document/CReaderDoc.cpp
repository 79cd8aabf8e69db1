/*
 * Holds the reader's open book and what surrounds it: the book folder, two shelves and the store
 * of reading positions. InitDocument sets up the folders and shelves once, at construction. For an
 * opened book ResumeStep works out the key under which NotePosition then remembers the place, and
 * DropBook moves that key along and writes the positions out. Save also lets the book go, so the
 * closing methods build on it. Views are told of changes by signals.
 */
#include "document/CReaderDoc.h"

#include "book/platform/CPackageJournal.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <exception>

#include "book/CBook.h"
#include "base/TextNumber.h"
#include "base/CReaderSettings.h"
#include "store/CBookShelfStore.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"

namespace
{
// Lets file names be appended directly, without doubling a separator that is already there.
QString WithSeparator(QString folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

// The format must hold exactly one %s, which QString::asprintf reads as UTF-8; hence the
// conversion there and back. At most 1024 characters of the message are logged and shown.
void ShowError(const CFuncLog& log, const char* format, const std::exception& e)
{
    const QString text = QString::fromLocal8Bit(e.what()).left(1024);
    log.LogString(0, QString::asprintf(format, text.toUtf8().constData()));
    CUserPrompt::Current().Message(text);
}
} // namespace

CReaderDoc::CReaderDoc(QObject* parent) : QObject(parent)
{
    InitDocument();
}

CReaderDoc::~CReaderDoc()
{
    // First, so that the shelves still exist while BookClosed is handled.
    DropBook();
    m_offlineShelf.reset();
    m_onlineShelf.reset();
    CFuncLog("CReaderDoc::~CReaderDoc:\t\t").LogString(2, "释放资源");
}

void CReaderDoc::InitDocument()
{
    if (m_initialised)
        return;
    m_initialised = true;
    m_book.reset();
    CFuncLog log("CReaderDoc::InitDocument:\t\t");
    log.LogString(2, "开始初始化");
    log.LogString(2, "获取我的文件夹位置");
    const QString defaultFolder = CReaderSettings::DefaultBookFolder();
    // Made before the usable folder is asked for below, as this one serves when the stored folder
    // is gone.
    QDir().mkpath(defaultFolder);
    log.LogString(2, QString("创建图书保存文件夹%1").arg(defaultFolder));

    log.LogString(2, "从注册表读取阅读器安装路径");
    const QString install = CReaderSettings::InstallFolder();
    // When nothing is found the path stays as it was, and OnHelp asks the settings again.
    if (!install.isEmpty())
    {
        log.LogString(2, QString("阅读器安装在 %1").arg(install));
        m_installPath = install;
    }

    log.LogString(2, "读取个人设置图书保存路径");
    // A stored folder that has gone meanwhile is not replaced in the profile: the reader may
    // only have unplugged the disk. The default serves until then.
    const QString folder = CReaderSettings::UsableBookFolder();
    // Written only when the profile does not hold it as it is: a write rewrites the whole profile.
    if (folder == CReaderSettings::BookFolder() &&
        CReaderSettings::GetProfileString("SaveBookPath", "Path") != folder)
        CReaderSettings::WriteBookFolder(folder);
    m_bookFolder = WithSeparator(folder);

    log.LogString(2, QString("创建离线书架文件%1").arg(m_bookFolder + "bookshelf.xml"));
    log.LogString(2, QString("创建在线书架文件%1").arg(m_bookFolder + "bookshelf1.xml"));
    m_offlineShelf = std::make_unique<CBookShelfStore>(m_bookFolder + "local_bookshelf.xml");
    m_onlineShelf = std::make_unique<CBookShelfStore>(m_bookFolder + "online_bookshelf.xml");
    isBookOpen = 0;
    isOnline = 0;
}

bool CReaderDoc::HasOpenBook() const
{
    return m_book && m_book->IsOpen();
}

void CReaderDoc::DropBook()
{
    const bool local = !isOnline && !m_positionKey.isEmpty();
    // Noted before the reset. When Save has already let the book go this is false and BookClosed
    // is not sent twice, yet the position below is still re-keyed and written.
    const bool had = m_book != nullptr;
    // Has to come before the fingerprint is taken below, or the new key would belong to the
    // package as it was before the commit.
    m_book.reset();
    if (had)
        emit BookClosed();
    // Closing commits the book's journal into the package, which gives it a new fingerprint:
    // its position follows.
    if (local)
        Positions().Rekey(m_positionKey, CReadingPositions::LocalKey(PackageFingerprint::Of(m_bookLocation)));
    // Tested directly, not through Positions(), which would create a store just to flush it.
    if (m_positions)
        m_positions->Flush();
    // With the key gone a second call re-keys nothing, and NotePosition ignores positions until
    // ResumeStep sets a new one.
    m_positionKey.clear();
}

// Created at first use, so callers can rely on the reference.
CReadingPositions& CReaderDoc::Positions()
{
    if (!m_positions)
        m_positions = std::make_unique<CReadingPositions>();
    return *m_positions;
}

void CReaderDoc::NotePosition(const ReadingPosition& position)
{
    if (!m_positionKey.isEmpty() && HasOpenBook())
        Positions().Remember(m_positionKey, position);
}

// Needs isOnline, m_bookLocation and, for an online book, bookKey to be set for the book just
// opened. A start page already asked for wins over the stored position.
void CReaderDoc::ResumeStep()
{
    resumedPosition.reset();
    m_positionKey.clear();
    if (!HasOpenBook())
        return;
    // Set before the early returns below, so reading is remembered even when the start page was
    // given or nothing was stored.
    m_positionKey = isOnline ? CReadingPositions::OnlineKey(m_bookLocation, bookKey)
                             : CReadingPositions::LocalKey(PackageFingerprint::Of(m_bookLocation));
    if (!startPageEntry.isEmpty())
        return;
    const std::optional<ReadingPosition> stored = Positions().Find(m_positionKey);
    // A page the book no longer has opens the book at its first page.
    if (!stored || !PageInBook(stored->entry))
        return;
    startPageEntry = stored->entry;
    resumedPosition = stored;
}

// Tells whether an entry name points at a page the book has. The first letter gives the section
// and the next five characters the page: a name beginning T00012 is text page 12.
bool CReaderDoc::PageInBook(const QString& entry) const
{
    if (!m_book || entry.size() != kEntryNameLength)
        return false;
    const int page = ReadDecimal(QStringView(entry).mid(1, 5));
    if (page <= 0)
        return false;
    const CBook& b = *m_book;
    switch (entry.at(0).unicode())
    {
    case 'A': return page <= b.GetForeCoverCount();
    case 'B': return page <= b.GetPrefaceCount();
    case 'C': return page <= b.GetCatalogCount();
    // Text pages are tested against a range, not a count from 1: with a text from 5 to 200, page 3
    // is refused. Without a positive start page no text page is accepted.
    case 'T': return b.GetTextStartPage() > 0 && page >= b.GetTextStartPage() && page <= b.GetTextEndPage();
    case 'Y': return page <= b.GetPostPageCount();
    case 'Z': return page <= b.GetBkCoverCount();
    case 'X': return page <= b.GetColorPageCount();
    default: return false;
    }
}

// Closes the book as well as saving it: afterwards m_book is empty unless isBookOpen was 0. The
// position key is left for DropBook.
void CReaderDoc::Save()
{
    CFuncLog log("CReaderDoc::Save:\t\t");
    if (!m_book || isBookOpen == 0)
        return;
    if (m_book->CanAnnotate())
    {
        log.LogString(2, "支持批注");
        log.LogString(2, "保存批注");
        // Sent while the book is still held, so directly connected handlers can reach it; after
        // the reset below there is none.
        emit SaveAnnotationsDue();
    }
    else
    {
        log.LogString(2, "不支持批注");
    }
    m_book->Release();
    m_book.reset();
    emit BookClosed();
    m_modified = false;
}

void CReaderDoc::CloseDocument()
{
    CFuncLog log("CReaderDoc::CloseDocument:\t\t");
    Save();
    // Save leaves a book here only when isBookOpen is 0, so this serves an online book that is
    // open without that mark.
    if (m_book && isOnline && m_book->IsOpen())
    {
        try
        {
            m_book->Release();
        }
        catch (const std::exception& e)
        {
            // The error is logged and shown but not passed on, so the caption is still reset.
            ShowError(log, "异常%s:", e);
        }
    }
    emit CaptionChanged("澄页阅读器");
}

void CReaderDoc::OnCloseDocument()
{
    CloseDocument();
    CFuncLog("CReaderDoc::OnCloseDocument:\t\t").LogString(2, "关闭文档");
    // Still needed after CloseDocument: it drops a book Save left alone and brings the reading
    // position up to date.
    DropBook();
}

// Answers true in every case, so OnNewDocument goes on without asking the user.
bool CReaderDoc::SaveModified()
{
    Save();
    return true;
}

bool CReaderDoc::OnNewDocument()
{
    SaveModified();
    m_pathName.clear();
    emit ViewsNeedUpdate();
    return true;
}

// Returns 1 when the section or page changed, 0 when the book was already there, the name does not
// fit or no book is held. It does not test that the page exists; PageInBook does that.
int CReaderDoc::MoveToEntry(const QString& entryName)
{
    if (entryName.size() != kEntryNameLength || !m_book)
        return 0;
    int section = 0;
    switch (entryName.at(0).unicode())
    {
    case 'A': section = SectionForeCover; break;
    case 'B': section = SectionPreface; break;
    case 'C': section = SectionCatalog; break;
    case 'T': section = SectionText; break;
    case 'Y': section = SectionAppendix; break;
    case 'Z': section = SectionBackCover; break;
    case 'X': section = SectionColorPage; break;
    default: return 0;
    }
    const int page = ReadDecimal(QStringView(entryName).mid(1, 5));
    int changed = 0;
    if (m_book->GetSection() != section)
    {
        m_book->SetSection(section);
        changed = 1;
    }
    // Compared after the section is set, so a page number that SetSection may have altered is
    // still put right.
    if (m_book->GetPageNo() != page)
    {
        m_book->SetPageNo(page);
        changed = 1;
    }
    return changed;
}

// The signal goes first, so a directly connected handler has taken the mark before StoreBookMarks
// runs. The result 1 means a book was open; it does not reflect what storing returned.
int CReaderDoc::AddBookMark(const QString& name)
{
    if (!HasOpenBook())
        return 0;
    emit BookMarkDue(m_book->CurrentImageEntry(), name);
    StoreBookMarks();
    SetModifiedFlag();
    return 1;
}

int CReaderDoc::StoreBookMarks()
{
    if (!HasOpenBook())
        return 0;
    SetModifiedFlag();
    // The book's own result is passed on; 0 is also the answer when no book is open.
    return m_book->StoreBookMarks();
}

void CReaderDoc::AddToBookShelf()
{
    CFuncLog log("加入书架");
    if (!HasOpenBook())
        return;
    // The shelves are not touched here; placing the book is left to whoever receives the signal.
    emit ShelfPlacementDue(true);
    SetModifiedFlag();
}

void CReaderDoc::SetPageSize(int width, int height)
{
    m_pageWidth = width;
    m_pageHeight = height;
}

void CReaderDoc::GetPageSize(int& width, int& height) const
{
    width = m_pageWidth;
    height = m_pageHeight;
}

void CReaderDoc::OnHelp() const
{
    const QString folder = m_installPath.isEmpty() ? CReaderSettings::InstallFolder() : m_installPath;
    // fromLocalFile escapes characters such as # or % in the folder's name, which would otherwise
    // be read as parts of the address.
    QDesktopServices::openUrl(QUrl::fromLocalFile(WithSeparator(folder) + "help/index.html"));
}
