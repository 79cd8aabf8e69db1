#pragma once
#include <QImage>
#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>

// Character recognition of a page region through the recognition plug-in's entry (its table's
// recognise: input image path, output text path). The region is written as a 1-bit BMP into a private temporary
// folder of the process, the plug-in runs on a worker thread while the window goes on painting
// (busy cursor), and the folder with every file in it is removed afterwards, whatever happened.
// One recognition at a time. GUI thread only, except where noted.
class CRecognizer : public QObject
{
    Q_OBJECT
public:
    using Entry = int (*)(const char* input, const char* output);
    // Regions above this many pixels are refused, so hostile page data cannot hand the plug-in an
    // image it chokes on.
    static constexpr qint64 kMaxPixels = 20'000'000;

    // The recognise function of a loaded plug-in, taken through its versioned entry
    // (QVX_AUXLET_MODULE_ENTRY); null, with the reason in the log, when the plug-in has no entry
    // of this version.
    static Entry EntryOf(QLibrary& plugin);
    // The plug-in's entry, or none when it did not load (recognition is then unavailable).
    static void SetEntry(Entry entry);
    static Entry GetEntry();
    static bool Available() { return GetEntry() != nullptr; }
    // The one recogniser of the process.
    static CRecognizer& Instance();

    enum class Refusal
    {
        None,
        Busy,
        Unavailable,
        Empty,
        TooLarge,
    };
    // Starts recognising region; done(text) runs on the GUI thread when it has finished (text is
    // empty when nothing was recognised). Answers why nothing was started, or Refusal::None.
    Refusal Start(const QImage& region, std::function<void(const QString&)> done);
    bool Busy() const { return m_busy; }
    // Waits for a recognition in progress to end (before the plug-in is unloaded).
    void Wait();

    // The whole recognition on the calling thread (the worker's part; benchmarks and tests):
    // writes the 1-bit image, calls the entry, reads the UTF-8 text, removes the files.
    static QString RecogniseNow(Entry entry, const QImage& region);
    // The region as the 1-bit image the plug-in reads.
    static QImage ToMono(const QImage& region);

signals:
    void Finished(const QString& text);

private:
    CRecognizer() = default;
    bool m_busy = false;
    QPointer<QThread> m_worker;
};
