#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class CReaderDoc;

// Takes a path from the command line, a dropped file, the open dialog or a shelf entry to the one
// document. A second open of the path already on display closes the book and opens it again.
class CReaderDocManager
{
public:
    struct Target
    {
        QString path;
        bool isLink = false;
    };

    explicit CReaderDocManager(CReaderDoc* doc) : m_doc(doc) {}

    // Quotes and length (520 characters), the "qvx-book:" scheme with every "/" after it
    // (dropped, the rest is a link), else an absolute path with symbolic links followed. burlState 2 takes the text as it is.
    static Target NormalisePath(const QString& input, int burlState);
    static QStringList Filters();
    // The proposed name: cut before its last ".", empty without one.
    static QString ProposedName(const QString& fileName);

    // Opens path in the document. When the reader cancels the open of another book, the local
    // book that was on display opens again where it was read.
    CReaderDoc* OpenDocumentFile(const QString& path);
    // The local book on display, however it was opened; empty without one.
    QString LocalBookShown() const;
    // After an open the reader cancelled, which left no book: opens before (LocalBookShown from
    // before the open) again, where it was read. False when there is nothing to do.
    bool ReturnAfterCancel(const QString& before);
    // The open (or save) dialog; true with the name chosen.
    bool DoPromptFileName(QWidget* parent, QString& fileName, const QString& title, bool open);

    void SetBurlState(int state) { m_burlState = state; }
    // The frame's close-book command, run before the same path is opened again.
    void SetCloseBook(std::function<void()> closeBook) { m_closeBook = std::move(closeBook); }
    void SetActivateMain(std::function<void()> activate) { m_activate = std::move(activate); }

private:
    CReaderDoc* m_doc;
    int m_burlState = 0;
    std::function<void()> m_closeBook;
    std::function<void()> m_activate;
};
