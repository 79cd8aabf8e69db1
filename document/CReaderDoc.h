#pragma once
#include <QObject>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

#include "document/CReadingPositions.h"

class CBook;
class CFuncLog;
class CBookShelfStore;

// The one document: decides from a path which book to build, holds it until it is closed, and
// owns what outlives a single book (the book folder, the shelves). Opening never fails towards
// the caller: every request ends with the document holding an open book or none, and a failure
// reaches the reader through CUserPrompt. GUI thread only.
class CReaderDoc : public QObject
{
    Q_OBJECT
public:
    explicit CReaderDoc(QObject* parent = nullptr);
    ~CReaderDoc() override;

    // Always true; see the class comment.
    bool OnOpenDocument(const QString& path);
    // Shelf entry points; always 1.
    int OpenLocalBook(const QString& path, int kind);
    int OpenOnlineBook(const QString& address, const QString& bookId, int kind);
    // Stores the open book's annotations through the views and releases the book.
    void Save();
    void CloseDocument();
    void OnCloseDocument();
    // The reader is never asked to save: the book is saved and the answer is yes.
    bool SaveModified();
    // "File new": the book on display is saved and released, the views see an empty document.
    bool OnNewDocument();

    // Lets every view reset and show the book now held (or none).
    void UpdateAllViews() { emit ViewsNeedUpdate(); }

    // Moves the book to a 13-character page entry name; 1 when the position changed, else 0.
    int MoveToEntry(const QString& entryName);

    void SetPageSize(int width, int height);
    void GetPageSize(int& width, int& height) const;
    QString GetBookLocation() const { return m_bookLocation; }
    // The path or address the open book was opened with, as the reader gave it.
    QString OpenedWith() const { return m_openedWith; }
    // The service address and book id of a book downloaded in this run; empty otherwise.
    QString DownloadedFrom() const { return m_downloadedFrom; }
    QString DownloadedId() const { return m_downloadedId; }

    // Adds a bookmark named name for the page now current: 0 without an open book, else 1. The
    // window puts it into the bookmark list and the book's store (BookMarkDue); the book then
    // stores its list at once.
    int AddBookMark(const QString& name);
    // Writes the open book's bookmark list into the book now, so that a change survives a
    // crash; the book writes it again at close. 1 when stored, 0 without a book or on failure.
    int StoreBookMarks();
    // Log tag "加入书架": puts the open book on the shelf of its kind and brings that shelf's
    // page to the front (ShelfPlacementDue). Nothing without an open book.
    void AddToBookShelf();

    // The framework's modified flag: set by bookmark and shelf changes, cleared when the book
    // is saved and released. The reader is never asked about it.
    void SetModifiedFlag(bool modified = true) { m_modified = modified; }
    bool IsModified() const { return m_modified; }

    // Whether the last open (OnOpenDocument, OpenOnlineBook) ended because the reader cancelled
    // a request it waited for; it then said nothing but "已取消打开" (StatusNotice).
    bool OpenCancelled() const { return m_cancelled; }

    // 1 with the HTTP address in address when path names no existing file but reads as an address
    // once leading white space and "/" are trimmed; 0 otherwise. An absolute local path (which on
    // this system begins with "/") is never taken for an address.
    static int DealWithAPP(const QString& path, QString& address);

    // Fetches the book descriptor file at an HTTP(S) address into the process's private
    // temporary folder, named by the reply's "filename=" header; true with its path in file.
    // A transport failure is logged and thrown as CInternetError. Any thread.
    static bool GetTargetQVZ(const QString& address, QString& file);

    // Opens "help/index.html" of the program's data folder.
    void OnHelp() const;

    CBook* Book() const { return m_book.get(); }
    // A book counts as open when the document holds one and it reports itself open.
    bool HasOpenBook() const;
    QString BookFolder() const { return m_bookFolder; }
    CBookShelfStore* OfflineShelf() const { return m_offlineShelf.get(); }
    CBookShelfStore* OnlineShelf() const { return m_onlineShelf.get(); }
    QString InstallPath() const { return m_installPath; }

    // The path the document manager last opened, to recognise a second open of the same path.
    QString PathName() const { return m_pathName; }
    void SetPathName(const QString& path) { m_pathName = path; }

    // The page on display changed (or its size mode or turns): kept as the book's position.
    void NotePosition(const ReadingPosition& position);
    // The store of reading positions (created on first use).
    CReadingPositions& Positions();
    // The key of the open book in that store; empty without one.
    QString PositionKey() const { return m_positionKey; }

    int isBookOpen = 0;
    // The page a new book opens at: a descriptor's start page, else the stored position's page.
    QString startPageEntry;
    // Set when startPageEntry is the stored position: its size mode and turns go with it.
    std::optional<ReadingPosition> resumedPosition;
    int isOnline = 0;
    int bookKind = 0;
    QString bookKey;

signals:
    // The main window's caption.
    void CaptionChanged(const QString& caption);
    // Save: every view stores the annotation layer of the page on display, synchronously.
    void SaveAnnotationsDue();
    // A book was opened or closed; the views reset and show it.
    void ViewsNeedUpdate();
    // The book held so far is gone (closed, or let go before another is opened), whether or not
    // ViewsNeedUpdate follows: the views let go of what they kept for it.
    void BookClosed();
    // AddBookMark: the window puts the bookmark of pageEntry into the list, asking about a
    // replacement, and keeps the book's store in step (synchronously, on the GUI thread).
    void BookMarkDue(const QString& pageEntry, const QString& name);
    // AddToBookShelf (bringToFront true): the window adds or updates the open book's shelf
    // entry, in the store of its kind and in that shelf's list.
    void ShelfPlacementDue(bool bringToFront);
    // Something the reader should know about the book just opened, for the status bar (not a
    // box: reading goes on).
    void StatusNotice(const QString& text);

private:
    void InitDocument();
    void OpenLocalBranch(const QString& path, const QString& target);
    void OpenDescriptorBranch(const QString& target);
    void OpenOnlineFromDescriptor(int bookType, const QString& bookId, const QString& url);
    void DownloadFromDescriptor(int bookType, const QString& bookId, const QString& url);
    // Fetches the online book on a worker while the window waits (CUserPrompt::RunBusy) and
    // builds it: null with the reason, or null with m_cancelled after a cancel or a borrow
    // failure already shown. May throw CInternetError.
    std::unique_ptr<CBook> BuildOnlineBook(int kind, const QString& bookId, const QString& address, QString& reason);
    // The caption of the open book, with creator and publisher; sets isBookOpen.
    void TitleStep();
    QString BookCaption() const;
    void DropBook();
    void TellOpenNotice();
    // The reader cancelled the open: nothing more is said than the status bar's "已取消打开".
    void Cancelled();
    // An open the reader started ended in an exception: told, logged, and no book is left.
    void FailOpen(const CFuncLog& log, const char* format, const std::exception& e);
    // The open book's key in the position store and, without a descriptor's start page, the
    // stored page to open at when the book still has it.
    void ResumeStep();
    // A local or online book the reader opened directly is in: resumed, captioned, told, shown
    // and put on its shelf.
    void AnnounceOpened(const CFuncLog& log);
    bool PageInBook(const QString& entry) const;

    bool m_initialised = false;
    QString m_bookFolder;
    std::unique_ptr<CBook> m_book;
    std::unique_ptr<CBookShelfStore> m_offlineShelf;
    std::unique_ptr<CBookShelfStore> m_onlineShelf;
    QString m_installPath;
    int m_pageWidth = 0;
    int m_pageHeight = 0;
    QString m_bookLocation;
    QString m_openedWith;
    bool m_modified = false;
    QString m_pathName;
    // Where the open book was downloaded from, for returning the loan from the shelf.
    QString m_downloadedFrom;
    QString m_downloadedId;
    std::unique_ptr<CReadingPositions> m_positions;
    QString m_positionKey;
    bool m_cancelled = false;
};
