/*
 * Builds small packages and annotation caches on disk, opens them as local books and checks which
 * notes end up where. Each layer holds one line whose end x serves as a marker, so reading that
 * number back tells which copy of a note survived. One test draws a note through a read-only book;
 * the other writes the cache directly and back-dates entries to decide which side is newer. Both
 * let the book go out of scope before they inspect the package with a separate archive object.
 */
#include <QtTest>

#include "tests/support/CBookTurns.h"
#include <tuple>

#include "book/CLocalHvxBook.h"
#include "book/CNotesArchive.h"
#include "book/platform/CAnnContainer.h"
#include "book/platform/CPackageJournal.h"
#include "book/platform/CZipArchive.h"
#include "tests/support/CScriptedPrompt.h"
#include "tests/support/TestPackages.h"

namespace
{
// The x of the line's second point identifies the layer; Stored reads it back, so Layer(300) is
// later recognised as 300. Keep x above 0, because Stored uses 0 and -1 for other outcomes.
QByteArray Layer(int x)
{
    CAnnContainer layer;
    layer.AddLine({1, 1}, QPointF(x, 30), qRgb(255, 0, 0), 2);
    QByteArray bytes;
    layer.SaveToBuffer(bytes);
    return bytes;
}

// Dates the named entries of an archive back to 2020, as if written then: the DOS date of their
// local and central headers.
bool Age(const QString& path, const QStringList& names)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // Little-endian 16-bit read; the quint8 casts keep bytes of 0x80 and above from being
    // sign-extended.
    const auto u16 = [&](qsizetype at) {
        return static_cast<int>(static_cast<quint8>(bytes[at])) | static_cast<quint8>(bytes[at + 1]) << 8;
    };
    // DOS date layout: years since 1980 from bit 9, month from bit 5, day below. 40 << 9 | 1 << 5
    // | 1 is 0x5021, 1 January 2020, stored as bytes 0x21 0x50.
    constexpr int kDate = (2020 - 1980) << 9 | 1 << 5 | 1;
    int aged = 0;
    // Offsets of the name and the date within each header: 46 and 14 in a central record, 30 and
    // 12 in a local one.
    for (const auto& [signature, nameAt, dateAt] :
         {std::tuple{QByteArray("PK\x01\x02"), 46, 14}, std::tuple{QByteArray("PK\x03\x04"), 30, 12}})
        for (qsizetype at = 0; (at = bytes.indexOf(signature, at)) >= 0; at += 4)
        {
            // The name length sits at offset 28 of a central record (46 - 18) and 26 of a local
            // header (30 - 4); the third signature byte, 1 or 3, tells them apart.
            const int nameLength = u16(at + nameAt - (signature[2] == 1 ? 18 : 4));
            if (!names.contains(QString::fromUtf8(bytes.mid(at + nameAt, nameLength))))
                continue;
            bytes[at + dateAt] = static_cast<char>(kDate & 0xff);
            bytes[at + dateAt + 1] = static_cast<char>(kDate >> 8);
            ++aged;
        }
    // readAll left the position at the end, so without the seek the patched bytes would be
    // appended instead of overwriting the archive.
    file.seek(0);
    // Every name must be patched once in its local and once in its central header; a misspelt or
    // absent name makes the count fall short and fails the calling test.
    return file.write(bytes) == bytes.size() && aged == 2 * names.size();
}

// Returns the marker x of a stored layer, 0 when the archive has no such entry, and -1 when
// extraction fails or the layer is unreadable or empty.
int Stored(CZipArchive& archive, const QString& name)
{
    QByteArray bytes;
    const int found = archive.ExtractFile(name, bytes);
    if (found != 1)
        return found == 0 ? 0 : -1;
    const auto layer = CAnnContainer::LoadFromMemory(bytes);
    return layer && layer->Count() > 0 ? static_cast<int>(layer->Object(0)->Points().at(1).x()) : -1;
}
} // namespace

// Notes kept in the annotation cache while a package could not be written come home to the
// package at its first writable open.
class TestNotesHome : public QObject
{
    Q_OBJECT
    std::unique_ptr<CBookTurns> m_turns = std::make_unique<CBookTurns>();
    int Turn(CBook& book, int (CBook::*op)()) { return (*m_turns)(book, op); }
    QTemporaryDir m_dir;
    QString m_package;
    QString m_cache;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir.filePath("state")));
    }
    // Each test gets its own package and identifier from its function name, and hence its own
    // cache path. Leftover caches and kept copies are removed, since the tests count kept files.
    // Page 1 has no note in the package; pages 2 to 4 carry 200, 300 and 400.
    void init()
    {
        m_turns = std::make_unique<CBookTurns>();
        m_package = m_dir.filePath(QString("%1.hvx").arg(QTest::currentTestFunction()));
        PackageMetadata m = TestPackages::Metadata(0, 0, 0, 1, 4, 0, 0, 0);
        m.identifier = QString("home-%1").arg(QTest::currentTestFunction());
        m_cache = CNotesArchive::CachePathFor(m.identifier);
        QFile::remove(m_cache);
        const QDir folder = QFileInfo(m_cache).dir();
        for (const QString& kept : folder.entryList({QFileInfo(m_cache).completeBaseName() + "-kept-*"}))
            QFile::remove(folder.filePath(kept));
        QVERIFY(TestPackages::Make(m_package, m, {"T00001_00.WQP", "T00002_00.WQP", "T00003_00.WQP", "T00004_00.WQP"},
                                   {{"T00002_00.ANN", Layer(200)}, {"T00003_00.ANN", Layer(300)},
                                    {"T00004_00.ANN", Layer(400)}}));
    }
    // The default open mode is static and outlives a test. A failed check returns early from the
    // test body, so the mode is restored here.
    void cleanup() { CZipArchive::SetDefaultOpenMode(CZipArchive::OpenMode::ReadWrite); }

    // Drawn while the package was read only, shown once it is writable again, and in the
    // package itself after that.
    void noteDrawnReadOnlyComesHome()
    {
        CScriptedPrompt prompt;
        CZipArchive::SetDefaultOpenMode(CZipArchive::OpenMode::ReadOnly);
        {
            CLocalHvxBook book(m_package);
            QVERIFY(book.CanAnnotate());
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
            auto layer = std::make_unique<CAnnContainer>();
            layer->AddLine({1, 1}, {77, 30}, qRgb(255, 0, 0), 2);
            book.HandLayer(std::move(layer));
            QCOMPARE(book.UpdateAnnotation(), 1);
        }
        QVERIFY(QFile::exists(m_cache));
        CZipArchive::SetDefaultOpenMode(CZipArchive::OpenMode::ReadWrite);
        {
            CLocalHvxBook book(m_package);
            QCOMPARE(book.OpenNotice(), QString::fromUtf8("批注缓存中的1处批注已写入图书"));
            QVERIFY(!QFile::exists(m_cache));
            // Journaled like any edit before the book closes.
            QCOMPARE(CPackageJournal::Replay(PackageFingerprint::Of(m_package), false).records.size(), size_t(1));
            QCOMPARE(Turn(book, &CBook::GetFirstPage), 1);
            const auto layer = book.TakeLayer();
            QVERIFY(layer && layer->Count() == 1);
        }
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QCOMPARE(archive.PendingChangeCount(), 0);
        QCOMPARE(Stored(archive, "T00001_00.ANN"), 77);
        QVERIFY(prompt.Shown().isEmpty());
    }

    // Notes of the same page on both sides: the newer goes into the package, the other is kept
    // beside the cache, and the reader is told.
    void newerWinsAndTheOtherIsKept()
    {
        {
            CZipArchive cache;
            QVERIFY(QDir().mkpath(QFileInfo(m_cache).absolutePath()));
            QVERIFY(cache.Create(m_cache));
            QVERIFY(cache.PutEntry("T00001_00.ANN", Layer(11)));  // the package has none
            QVERIFY(cache.PutEntry("T00002_00.ANN", Layer(22)));  // newer than the package's
            QVERIFY(cache.PutEntry("T00003_00.ANN", Layer(33)));  // older than the package's
            QVERIFY(cache.PutEntry("T00004_00.ANN", QByteArray())); // removed after the package's
            QVERIFY(cache.Close());
        }
        // Both archives were written moments apart, so their own dates would not settle which is
        // newer. Ageing page 3 here makes the package win it; ageing pages 2 and 4 in the package
        // makes the cache win those.
        QVERIFY(Age(m_cache, {"T00003_00.ANN"}));
        QVERIFY(Age(m_package, {"T00002_00.ANN", "T00004_00.ANN"}));
        QString notice;
        {
            CLocalHvxBook book(m_package);
            notice = book.OpenNotice();
        }
        CZipArchive archive;
        QVERIFY(archive.Open(m_package));
        QCOMPARE(Stored(archive, "T00001_00.ANN"), 11);
        QCOMPARE(Stored(archive, "T00002_00.ANN"), 22);
        QCOMPARE(Stored(archive, "T00003_00.ANN"), 300);
        // The cache's empty entry stands for a removal, so winning means the package's note 400 is
        // gone, not replaced by an empty layer.
        QCOMPARE(Stored(archive, "T00004_00.ANN"), 0);
        QVERIFY(!QFile::exists(m_cache));
        const QFileInfoList kept = QFileInfo(m_cache).dir().entryInfoList(
            {QFileInfo(m_cache).completeBaseName() + "-kept-*.ann"}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        // Three notes come from the cache (pages 1, 2 and 4), and three pages had both sides (2, 3
        // and 4); the equal counts cover different pages.
        QVERIFY2(notice.startsWith(QString::fromUtf8("批注缓存中的3处批注已写入图书；3页的批注在两处都有修改，较旧的一份另存于")),
                 qPrintable(notice));
        CZipArchive aside;
        QVERIFY(aside.Open(kept[0].absoluteFilePath()));
        // The kept archive holds the losing side of each conflict: the package's 200 and 400, the
        // cache's 33. Page 1 had no rival, hence three entries.
        QCOMPARE(Stored(aside, "T00002_00.ANN"), 200);
        QCOMPARE(Stored(aside, "T00003_00.ANN"), 33);
        QCOMPARE(Stored(aside, "T00004_00.ANN"), 400);
        QCOMPARE(aside.EntryNames().size(), 3);
    }
};

QTEST_MAIN(TestNotesHome)
#include "tst_noteshome.moc"
