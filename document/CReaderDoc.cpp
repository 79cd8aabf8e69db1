#include "document/CReaderDoc.h"

#include "book/platform/CPackageJournal.h"

#include <QDesktopServices>
#include <QDir>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QUrl>
#include <exception>

#include "book/CBook.h"
#include "book/BookFactory.h"
#include "service/CServiceLoan.h"
#include "base/TextNumber.h"
#include "document/CBookDescriptorFile.h"
#include "service/CDownBook.h"
#include "service/CLoanStore.h"
#include "service/CServiceExchange.h"
#include "service/ServiceReply.h"
#include "base/CReaderSettings.h"
#include "store/CBookShelfStore.h"
#include "base/CUserPrompt.h"
#include "log/CLog.h"

namespace
{
QString WithSeparator(QString folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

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
    DropBook();
    m_offlineShelf.reset();
    m_onlineShelf.reset();
    m_slot = PageSlot();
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
    QDir().mkpath(defaultFolder);
    log.LogString(2, QString("创建图书保存文件夹%1").arg(defaultFolder));

    log.LogString(2, "从注册表读取阅读器安装路径");
    const QString install = CReaderSettings::InstallFolder();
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

int CReaderDoc::DealWithAPP(const QString& path, QString& address)
{
    if (QFileInfo(path).isFile())
        return 0;
    // "/" begins every absolute path here, so such a path is a missing file, not a link.
    if (path.startsWith('/'))
        return 0;
    QString text = path;
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    while (i < text.size() && text.at(i) == '/')
        ++i;
    text = "http://" + text.mid(i);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != "http")
        return 0;
    address = text;
    return 1;
}

bool CReaderDoc::OnOpenDocument(const QString& path)
{
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    InitDocument();
    Save();
    log.LogString(2, "初始化文档成功，保存文档成功");
    try
    {
        QString target = path;
        QString address;
        if (DealWithAPP(path, address) == 1)
        {
            QString file;
            if (!GetTargetQVZ(address, file))
            {
                CUserPrompt::Current().Message("获取服务器信息失败。");
                DropBook();
                isBookOpen = 0;
                return true;
            }
            target = file;
        }
        if (target.toLower().endsWith(".qvz"))
            OpenDescriptorBranch(target);
        else
            OpenLocalBranch(path, target);
    }
    catch (const CInternetError& e)
    {
        FailOpen(log, "在线访问出现异常%s", e);
    }
    catch (const std::exception& e)
    {
        FailOpen(log, "异常%s:", e);
    }
    return true;
}

void CReaderDoc::OpenDescriptorBranch(const QString& target)
{
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    log.LogString(2, "通过文件关联访问图书");
    CBookDescriptorFile descriptor;
    if (!descriptor.Read(target))
    {
        log.LogString(0, "打开qvz文件失败");
        CUserPrompt::Current().Message("打开图书信息文件失败");
        DropBook();
        isBookOpen = 0;
        return;
    }
    QFile::remove(target);
    log.LogString(2, "成功打开qvz文件");
    startPageEntry = descriptor.startPage != 0 ? QString::asprintf("T%.5d_00.WQP", descriptor.startPage) : QString();
    switch (descriptor.bookType)
    {
    case 2:
    case 12:
    case 22: DownloadFromDescriptor(descriptor.bookType, descriptor.bookId, descriptor.url); break;
    case 0:
    case 11:
    case 21: OpenOnlineFromDescriptor(descriptor.bookType, descriptor.bookId, descriptor.url); break;
    default:
        log.LogString(2, "默认创建在线图书对象");
        OpenOnlineFromDescriptor(0, descriptor.bookId, descriptor.url);
        break;
    }
}

void CReaderDoc::OpenOnlineFromDescriptor(int bookType, const QString& bookId, const QString& url)
{
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    const int kind = bookType == 11 ? KindOnlinePlain : bookType == 21 ? KindOnlinePdf : KindOnlineFirst;
    const char* successLog = bookType == 11 ? "成功创建在线不加密图书对象" : bookType == 21 ? "成功创建在线PDF图书对象" : "成功创建在线图书对象";
    const char* failureLog = bookType == 11 ? "创建在线不加密图书失败" : bookType == 21 ? "创建在线PDF图书失败" : "创建在线图书失败";
    const char* failureText = bookType == 11 ? "打开在线不加密图书失败" : bookType == 21 ? "打开在线PDF图书失败" : "打开在线图书失败";
    DropBook();
    // A network failure while opening passes on to OnOpenDocument's guard.
    m_book = MakeOnlineBook(kind, bookId, url, &m_slot);
    if (!m_book || !m_book->IsOpen())
    {
        log.LogString(2, failureLog);
        DropBook();
        CUserPrompt::Current().Message(failureText);
        isBookOpen = 0;
        return;
    }
    log.LogString(2, successLog);
    bookKind = kind;
    isOnline = 1;
    m_bookLocation = m_openedWith = url;
    bookKey = bookId;
    TitleStep();
}

void CReaderDoc::DownloadFromDescriptor(int bookType, const QString& bookId, const QString& url)
{
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    log.LogString(2, QString("开始下载图书%1,%2").arg(bookId, url));
    CDownBookJob job;
    job.bookFolder = m_bookFolder;
    job.bookId = bookId;
    job.serviceAddress = url;
    job.kind = bookType == 12 ? ServiceRequests::PlainKind : bookType == 22 ? ServiceRequests::PdfKind : ServiceRequests::FirstKind;
    const bool stored = CUserPrompt::Current().RunWithProgress(
        "下载图书中，请稍后", [&job](CProgress& progress) { return DownBook(job, progress) == 1; });
    if (!stored)
    {
        log.LogString(0, "取消下载");
        DropBook();
        isBookOpen = 0;
        return;
    }
    const QString path = job.GetPackagePath(PackageExtension(job.kind));
    if (path.isEmpty() || !QFileInfo(path).isFile())
    {
        log.LogString(0, "下载图书失败");
        CUserPrompt::Current().Message("下载图书失败");
        DropBook();
        isBookOpen = 0;
        return;
    }
    log.LogString(2, QString("成功下载图书%1").arg(path));
    const int kind = bookType == 12 ? KindLocalPlain : bookType == 22 ? KindLocalPdf : KindLocalFirst;
    m_book = MakeLocalBook(kind, path, &m_slot);
    if (!m_book || !m_book->IsOpen())
    {
        log.LogString(0, "创建下载图书失败");
        DropBook();
        CUserPrompt::Current().Message("打开离线图书失败");
        isBookOpen = 0;
        return;
    }
    log.LogString(2, "成功创建本地图书对象");
    isOnline = 0;
    bookKind = kind;
    m_bookLocation = bookKey = m_openedWith = path;
    m_downloadedFrom = job.serviceAddress;
    m_downloadedId = bookId;
    CLoanStore::Remember(path, {job.serviceAddress, bookId, job.userId});
    ResumeStep();
    TitleStep();
}

namespace
{
// The process's own scratch folder: two running copies never meet in it.
const QTemporaryDir& ScratchFolder()
{
    static QTemporaryDir folder(QDir::tempPath() + "/qvx-reader-XXXXXX");
    return folder;
}

// A name the server chose may not leave the scratch folder.
bool SafeName(const QString& name)
{
    if (name.size() <= 4 || name.toUtf8().size() > 255 || name.contains("..") || name.startsWith('.'))
        return false;
    for (QChar c : name)
        if (c == '/' || c == '\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}
} // namespace

bool CReaderDoc::GetTargetQVZ(const QString& address, QString& file)
{
    CFuncLog log("GetTargetQVZ:\t\t");
    CServiceExchange exchange(address, address);
    const CServiceExchange::Outcome outcome = exchange.Run(CServiceExchange::TextBody);
    if (outcome == CServiceExchange::TransportError)
        throw CInternetError(exchange.ErrorText().toStdString());
    if (outcome != CServiceExchange::Done)
    {
        log.LogString(2, QString("抛出异常%1").arg(exchange.Status()));
        return false;
    }
    const QString name = ServiceReply::DescriptorFileName(exchange.Headers());
    if (!SafeName(name) || !ScratchFolder().isValid())
        return false;
    const QString path = ScratchFolder().path() + "/" + name;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The body's lines are joined: line terminators are not written.
    QByteArray body = exchange.Body();
    body.replace("\r", "").replace("\n", "");
    if (out.write(body) != body.size())
        return false;
    file = path;
    return true;
}

void CReaderDoc::OpenLocalBranch(const QString& path, const QString& target)
{
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    const QString ending = target.toLower().right(4);
    int kind = 0;
    if (ending == ".qvx")
    {
        log.LogString(2, "打开本地图书文件");
        kind = KindLocalFirst;
    }
    else if (ending == ".hvx")
    {
        log.LogString(2, "打开本地图书文件");
        kind = KindLocalPlain;
    }
    else if (ending == ".kvx")
    {
        log.LogString(2, "打开本地KVX图书文件");
        kind = KindLocalPdf;
    }
    startPageEntry.clear();
    if (kind == 0)
    {
        TitleStep();
        return;
    }
    // The book on display lets go of its package first: the same package opened again must not
    // find itself held by the book it replaces.
    DropBook();
    m_book = MakeLocalBook(kind, path, &m_slot);
    if (!m_book)
    {
        // PDF-kind packages are opened by the PDF book, which this build does not have yet.
        log.LogString(0, "打开本地图书失败");
        CUserPrompt::Current().Warning("无法打开这本书", QFileInfo(path).fileName() + "\n" + "不支持这种图书");
        isBookOpen = 0;
        return;
    }
    log.LogString(2, "成功创建本地图书对象");
    if (m_book->IsOpen())
    {
        log.LogString(2, "成功打开本地图书");
        isOnline = 0;
        bookKind = kind;
        m_bookLocation = bookKey = m_openedWith = path;
        ResumeStep();
        TitleStep();
        return;
    }
    log.LogString(0, "打开本地图书失败");
    const QString reason = m_book->OpenError();
    DropBook();
    CUserPrompt::Current().Warning("无法打开这本书", QFileInfo(path).fileName() + (reason.isEmpty() ? "" : "\n" + reason));
    isBookOpen = 0;
}

namespace
{
// Window systems refuse captions of some megabytes; a caption is read at a glance anyway.
QString CaptionPart(const QString& text)
{
    constexpr qsizetype kMax = 120;
    return text.size() <= kMax ? text : text.left(kMax - 1) + QChar(0x2026);
}
} // namespace

QString CReaderDoc::BookCaption() const
{
    QString title = CaptionPart(m_book->GetTitle());
    if (!m_book->GetCreator().isEmpty())
        title += "      作者：" + CaptionPart(m_book->GetCreator());
    if (!m_book->GetPublisher().isEmpty())
        title += "      出版社：" + CaptionPart(m_book->GetPublisher());
    return title;
}

void CReaderDoc::TitleStep()
{
    if (!HasOpenBook())
        return;
    CFuncLog log("CReaderDoc::OnOpenDocument:\t\t");
    log.LogString(2, "取得作者信息，设置标题栏");
    emit CaptionChanged(BookCaption());
    isBookOpen = 1;
    TellOpenNotice();
    log.LogString(2, "OpenDocument successful");
}

int CReaderDoc::OpenLocalBook(const QString& path, int kind)
{
    CFuncLog log("打开本地图书:\t\t");
    Save();
    startPageEntry.clear();
    try
    {
        switch (kind)
        {
        case KindLocalFirst: log.LogString(2, "qvx图书"); break;
        case KindLocalPlain: log.LogString(2, "hvx图书"); break;
        case KindLocalPdf: log.LogString(2, "pdf图书"); break;
        default:
            log.LogString(2, "默认qvx图书");
            kind = KindLocalFirst;
            break;
        }
        DropBook();
        m_book = MakeLocalBook(kind, path, &m_slot);
        bookKind = kind;
        isOnline = 0;
        m_bookLocation = bookKey = m_openedWith = path;
        if (HasOpenBook())
        {
            ResumeStep();
            log.LogString(2, "打开成功");
            emit CaptionChanged(BookCaption());
            isBookOpen = 1;
            TellOpenNotice();
            emit ViewsNeedUpdate();
            AddToBookShelf();
            return 1;
        }
        log.LogString(2, "打开失败");
        if (m_book && !m_book->IsOpen())
            CUserPrompt::Current().Message("不能打开该图书！");
    }
    catch (const std::exception& e)
    {
        FailOpen(log, "异常%s:", e);
    }
    return 1;
}

int CReaderDoc::OpenOnlineBook(const QString& address, const QString& bookId, int kind)
{
    CFuncLog log("OpenOnlineBook:\t\t");
    Save();
    startPageEntry.clear();
    switch (kind)
    {
    case KindOnlineFirst: log.LogString(2, "qvx图书"); break;
    case KindOnlinePlain: log.LogString(2, "qvx图书"); break;
    case KindOnlinePdf: log.LogString(2, "pdf图书"); break;
    default:
        log.LogString(2, "默认qvx图书");
        kind = KindOnlineFirst;
        break;
    }
    try
    {
        DropBook();
        m_book = MakeOnlineBook(kind, bookId, address, &m_slot);
        // The PDF kind is kept even when it did not open, so it can be told apart below.
        if (kind != KindOnlinePdf && m_book && !m_book->IsOpen())
            DropBook();
        bookKind = kind;
        isOnline = 1;
        m_bookLocation = m_openedWith = address;
        bookKey = bookId;
        if (HasOpenBook())
        {
            log.LogString(2, "打开成功");
            emit CaptionChanged(BookCaption());
            isBookOpen = 1;
            TellOpenNotice();
            emit ViewsNeedUpdate();
            AddToBookShelf();
            return 1;
        }
        log.LogString(2, "打开失败");
        CUserPrompt::Current().Message("打不开图书");
        if (m_book && !m_book->IsOpen())
            CUserPrompt::Current().Message("打不开该图书！");
        DropBook();
        isBookOpen = 0;
    }
    catch (const CInternetError& e)
    {
        FailOpen(log, "网络异常%s", e);
    }
    catch (const std::exception& e)
    {
        FailOpen(log, "异常%s:", e);
    }
    return 1;
}

void CReaderDoc::FailOpen(const CFuncLog& log, const char* format, const std::exception& e)
{
    ShowError(log, format, e);
    DropBook();
    isBookOpen = 0;
}

void CReaderDoc::TellOpenNotice()
{
    const QString notice = m_book ? m_book->OpenNotice() : QString();
    if (!notice.isEmpty())
        emit StatusNotice(notice);
}

void CReaderDoc::DropBook()
{
    const bool local = !isOnline && !m_positionKey.isEmpty();
    m_book.reset();
    // Closing commits the book's journal into the package, which gives it a new fingerprint:
    // its position follows.
    if (local)
        Positions().Rekey(m_positionKey, CReadingPositions::LocalKey(PackageFingerprint::Of(m_bookLocation)));
    if (m_positions)
        m_positions->Flush();
    m_positionKey.clear();
}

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

void CReaderDoc::ResumeStep()
{
    resumedPosition.reset();
    m_positionKey.clear();
    if (!HasOpenBook())
        return;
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
    case 'T': return b.GetTextStartPage() > 0 && page >= b.GetTextStartPage() && page <= b.GetTextEndPage();
    case 'Y': return page <= b.GetPostPageCount();
    case 'Z': return page <= b.GetBkCoverCount();
    case 'X': return page <= b.GetColorPageCount();
    default: return false;
    }
}

void CReaderDoc::Save()
{
    CFuncLog log("CReaderDoc::Save:\t\t");
    if (!m_book || isBookOpen == 0)
        return;
    if (m_book->CanAnnotate())
    {
        log.LogString(2, "支持批注");
        log.LogString(2, "保存批注");
        emit SaveAnnotationsDue();
    }
    else
    {
        log.LogString(2, "不支持批注");
    }
    m_book->Release();
    m_book.reset();
    m_modified = false;
}

void CReaderDoc::CloseDocument()
{
    CFuncLog log("CReaderDoc::CloseDocument:\t\t");
    Save();
    if (m_book && isOnline && m_book->IsOpen())
    {
        try
        {
            m_book->Release();
        }
        catch (const std::exception& e)
        {
            ShowError(log, "异常%s:", e);
        }
    }
    m_slot.display = QImage();
    m_slot.copy = QImage();
    emit CaptionChanged("澄页阅读器");
}

void CReaderDoc::OnCloseDocument()
{
    CloseDocument();
    CFuncLog("CReaderDoc::OnCloseDocument:\t\t").LogString(2, "关闭文档");
    DropBook();
}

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
    if (m_book->GetPageNo() != page)
    {
        m_book->SetPageNo(page);
        changed = 1;
    }
    return changed;
}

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
    return m_book->StoreBookMarks();
}

void CReaderDoc::AddToBookShelf()
{
    CFuncLog log("加入书架");
    if (!HasOpenBook())
        return;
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
    QDesktopServices::openUrl(QUrl::fromLocalFile(WithSeparator(folder) + "help/index.html"));
}
