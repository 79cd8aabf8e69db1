/*
 * Runs a plug-in's recognise function over an image region and delivers the text it writes. The
 * function is held for the whole process, and Start copies it, marks the recogniser busy and hands
 * the region to a worker thread. There RecogniseNow exchanges image and text with the plug-in
 * through files in a temporary folder. The text comes back in a shared string to a handler on the
 * GUI thread, which calls done and then emits Finished.
 */
#include "view/CRecognizer.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

#include "base/ModuleCheck.h"
#include "base/ThreadHandOff.h"
#include "base/ModuleEntries.h"
#include "log/CLog.h"

namespace
{
std::atomic<CRecognizer::Entry> g_entry{nullptr};
} // namespace

// The function returned lies in the library's own code, so it may be called only while the plug-in
// stays loaded.
CRecognizer::Entry CRecognizer::EntryOf(QLibrary& plugin)
{
    QString problem;
    const auto entry = reinterpret_cast<QvxAuxletModuleEntryV1>(plugin.resolve(QVX_AUXLET_MODULE_ENTRY));
    const QvxAuxletModuleV1* table = CheckedModuleTable(entry, QVX_AUXLET_MODULE_ENTRY, QVX_AUXLET_MODULE_VERSION, problem);
    if (!table)
    {
        CFuncLog("CRecognizer::EntryOf:\t\t").LogString(0, QString::fromUtf8("识别插件不能使用：%1：%2").arg(plugin.fileName(), problem));
        return nullptr;
    }
    return table->recognise;
}

void CRecognizer::SetEntry(Entry entry)
{
    g_entry = entry;
}

CRecognizer::Entry CRecognizer::GetEntry()
{
    return g_entry.load();
}

CRecognizer& CRecognizer::Instance()
{
    static CRecognizer instance;
    return instance;
}

QImage CRecognizer::ToMono(const QImage& region)
{
    // A threshold, not a dither: dithered dots break the strokes the recogniser looks for.
    return region.convertToFormat(QImage::Format_Grayscale8)
        .convertToFormat(QImage::Format_Mono, Qt::ThresholdDither | Qt::MonoOnly);
}

// Each failure gives an empty string, the same as a region without text.
QString CRecognizer::RecogniseNow(Entry entry, const QImage& region)
{
    if (!entry || region.isNull())
        return QString();
    // A folder of this run only: two running copies never read each other's files, and removing
    // the folder removes whatever the recogniser left beside them.
    QTemporaryDir folder(QDir::temp().filePath("qvx-ocr-XXXXXX"));
    if (!folder.isValid())
        return QString();
    const QString image = folder.filePath("ocr.bmp");
    const QString text = folder.filePath("ocr.txt");
    if (!ToMono(region).save(image, "BMP"))
        return QString();
    // Named variables, because the plug-in gets bare pointers into them and they must last through
    // the call.
    const QByteArray in = QFile::encodeName(image);
    const QByteArray out = QFile::encodeName(text);
    entry(in.constData(), out.constData());
    QFile file(text);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

CRecognizer::Refusal CRecognizer::Start(const QImage& region,
                                        std::function<void(const QString&)> done)
{
    if (m_busy)
        return Refusal::Busy;
    const Entry entry = GetEntry();
    if (!entry)
        return Refusal::Unavailable;
    if (region.isNull() || region.width() <= 0 || region.height() <= 0)
        return Refusal::Empty;
    // Widened before multiplying: 70000 x 70000 would overflow an int. A region of 5000 x 4000 is
    // exactly at the limit and is accepted.
    if (qint64(region.width()) * region.height() > kMaxPixels)
        return Refusal::TooLarge;
    m_busy = true;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Shared by the worker and the handler, so the string lives until both have let go.
    auto result = std::make_shared<QString>();
    QThread* worker =
        QThread::create([entry, region, result] { *result = RecogniseNow(entry, region), ThreadHandOff::Sync(); });
    connect(worker, &QThread::finished, this,
            [this, worker, result, done = std::move(done)]
            {
                ThreadHandOff::Sync();
                worker->deleteLater();
                // Cleared before done runs, so done may itself call Start.
                m_busy = false;
                QApplication::restoreOverrideCursor();
                if (done)
                    done(*result);
                emit Finished(*result);
            });
    m_worker = worker;
    worker->start();
    return Refusal::None;
}

void CRecognizer::Wait()
{
    // Waits for the thread alone. The finished handler is queued to the GUI thread, so Busy stays
    // true and done has not run until events are processed.
    if (m_worker)
        m_worker->wait();
}
