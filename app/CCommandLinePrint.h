#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class CReaderView;

// "-p" and "-pt": prints the page the opened book shows first, once it has arrived from the
// page loader (pages load off the GUI thread; printing before would print nothing), on the
// printer named or the default one, and hands the process's exit status to done: 0 printed,
// 1 not (the book did not open, its page could not be read within kPageWaitMs, no such printer,
// or the printer refused the job; the reason has been told to the reader). No window is shown.
class CCommandLinePrint final : public QObject
{
public:
    CCommandLinePrint(CReaderView* view, QString printerName, std::function<void(int)> done);
    // Starts waiting for the page; done is called from the event loop, once.
    void Start();

    static constexpr int kPageWaitMs = 60000;

private:
    void Poll();
    void Finish(int status);

    CReaderView* m_view;
    QString m_printerName;
    std::function<void(int)> m_done;
    QTimer m_poll;
    QElapsedTimer m_waited;
};
