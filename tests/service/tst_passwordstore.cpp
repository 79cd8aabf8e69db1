/*
 * Checks how saved logins are kept in the profile: one entry per server, found without regard to
 * case, with the password digest sealed by a key file. The tests write through one CPasswordStore,
 * let it go out of scope, and then look through a new store or straight into the profile, so that
 * they see what was saved and not what was in memory. Some write the profile by hand first, to
 * show how a store reads old, incomplete or altered entries. The login group is emptied before
 * each test, while the key file stays.
 */
#include <QSettings>
#include <QtTest>

#include "base/CReaderSettings.h"
#include "service/CPasswordStore.h"
#include "tests/support/CScriptedPrompt.h"

namespace
{
// 32 hexadecimal digits, the same form that PasswordDigest gives.
const QString kDigest = "0123456789abcdef0123456789abcdef";

// Writes the entries past the store, with the password as plain text, which is the old form. A
// null string leaves its key out altogether, while an empty one would be written as an empty
// value; this is how a test makes an incomplete entry.
void Seed(const QList<QStringList>& items, int count)
{
    auto profile = CReaderSettings::OpenProfile();
    profile->remove("PasswdMgrt");
    profile->setValue("PasswdMgrt/count", count);
    for (int i = 0; i < items.size(); ++i)
    {
        const QStringList& item = items[i];
        const QString group = QString("PasswdMgrt/item%1/").arg(i);
        if (!item[0].isNull())
            profile->setValue(group + "server", item[0]);
        if (!item[1].isNull())
            profile->setValue(group + "user", item[1]);
        if (!item[2].isNull())
            profile->setValue(group + "password", item[2]);
    }
}
} // namespace

class TestPasswordStore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { CReaderSettings::OpenProfile()->remove("PasswdMgrt"); }

    void foundIgnoringCaseAfterWriteBack()
    {
        {
            CPasswordStore store;
            store.AddOrUpdate({"http://Lib.Example/svc/", "reader", kDigest});
        }
        CPasswordStore store;
        const auto entry = store.FindByServer("HTTP://lib.example/SVC/");
        QVERIFY(entry);
        QCOMPARE(entry->user, QString("reader"));
        QCOMPARE(entry->password, kDigest);
        // Sealed, never the digest in the clear.
        const QVariant stored = CReaderSettings::OpenProfile()->value("PasswdMgrt/item0/password");
        // The type tells the two forms apart: a byte array is a sealed password, a string is the
        // old plain digest.
        QCOMPARE(stored.typeId(), int(QMetaType::QByteArray));
        QVERIFY(!stored.toByteArray().contains(kDigest.toLatin1()));
    }

    // The server address without its case is what identifies an entry, so the second save replaces
    // both user and password even though the user name differs.
    void twoSavesLeaveOneEntry()
    {
        {
            CPasswordStore store;
            store.AddOrUpdate({"http://lib/", "first", kDigest});
        }
        {
            CPasswordStore store;
            store.AddOrUpdate({"HTTP://LIB/", "second", PasswordDigest("x")});
        }
        CPasswordStore store;
        QCOMPARE(store.Entries().size(), 1);
        QCOMPARE(store.Entries()[0].user, QString("second"));
        QCOMPARE(store.Entries()[0].password, PasswordDigest("x"));
    }

    void brokenItemIsSkippedAndRenumbered()
    {
        // The middle entry has no user and is dropped on reading; the ones around it are kept in
        // their order.
        Seed({{"http://a/", "ua", kDigest},
              {"http://b/", QString(), kDigest},
              {"http://c/", "uc", kDigest}},
             3);
        {
            CPasswordStore store;
            QCOMPARE(store.Entries().size(), 2);
            QCOMPARE(store.Entries()[0].server, QString("http://a/"));
            QCOMPARE(store.Entries()[1].server, QString("http://c/"));
        }
        // Reading writes nothing.
        auto profile = CReaderSettings::OpenProfile();
        // The profile still says three although the store showed two entries: an incomplete entry
        // disappears from the disk only with the next save.
        QCOMPARE(profile->value("PasswdMgrt/count").toInt(), 3);
        QCOMPARE(profile->value("PasswdMgrt/item0/password").typeId(), int(QMetaType::QString));
        {
            CPasswordStore store;
            store.AddOrUpdate({"http://d/", "ud", kDigest});
        }
        // Another settings object changed the profile meanwhile; sync() brings those changes in
        // before the checks.
        profile->sync();
        // Two kept entries and one new one make three again, so the count alone would prove
        // nothing. The servers at item1 and item2 show that the gap was closed.
        QCOMPARE(profile->value("PasswdMgrt/count").toInt(), 3);
        QCOMPARE(profile->value("PasswdMgrt/item1/server").toString(), QString("http://c/"));
        QCOMPARE(profile->value("PasswdMgrt/item2/server").toString(), QString("http://d/"));
        QVERIFY(!profile->contains("PasswdMgrt/item3/server"));
        // The plain digest of the old form was written back sealed.
        QCOMPARE(profile->value("PasswdMgrt/item0/password").typeId(), int(QMetaType::QByteArray));
        CPasswordStore again;
        QCOMPARE(again.FindByServer("http://a/")->password, kDigest);
    }

    void sealedValueThatDoesNotOpenIsSkipped()
    {
        {
            CPasswordStore store;
            store.AddOrUpdate({"http://a/", "ua", kDigest});
            store.AddOrUpdate({"http://b/", "ub", kDigest});
        }
        QByteArray sealed =
            CReaderSettings::OpenProfile()->value("PasswdMgrt/item0/password").toByteArray();
        // Flipping one bit of the last byte is enough for the seal not to open. Only that entry is
        // lost; the login for the other server is still read.
        sealed[sealed.size() - 1] = char(sealed[sealed.size() - 1] ^ 1);
        CReaderSettings::OpenProfile()->setValue("PasswdMgrt/item0/password", sealed);
        CPasswordStore store;
        QCOMPARE(store.Entries().size(), 1);
        QCOMPARE(store.Entries()[0].server, QString("http://b/"));
    }

    // A count that is not a number is taken as zero, so the entry that does exist is not read
    // either.
    void countOfWrongFormIsZero()
    {
        Seed({{"http://a/", "ua", kDigest}}, 1);
        CReaderSettings::OpenProfile()->setValue("PasswdMgrt/count", "many");
        CPasswordStore store;
        QVERIFY(store.Entries().isEmpty());
    }

    void removeAllConfirmed_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("no keeps") << false;
        QTest::newRow("yes removes") << true;
    }
    void removeAllConfirmed()
    {
        QFETCH(bool, yes);
        {
            CPasswordStore store;
            store.AddOrUpdate({"http://a/", "ua", kDigest});
        }
        CScriptedPrompt prompt;
        // The answer has to be queued before the store asks.
        prompt.Answer(yes);
        {
            CPasswordStore store;
            store.RemoveAllConfirmed();
        }
        QCOMPARE(prompt.Shown(), QStringList{"确认要删除吗？"});
        QCOMPARE(CReaderSettings::OpenProfile()->value("PasswdMgrt/count").toInt(), yes ? 0 : 1);
        CPasswordStore store;
        QCOMPARE(store.Entries().size(), yes ? 0 : 1);
    }

    // A key file others may read is refused with a message and never replaced: the logins
    // sealed with it stay in the profile, and nothing new is saved in the clear.
    void looseKeyIsRefusedNotReplaced()
    {
        {
            CPasswordStore store;
            // Saving a login also makes sure that the key file exists, which the rest of the test
            // opens and loosens.
            store.AddOrUpdate({"http://a/", "ua", kDigest});
        }
        const QString keyPath = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                                "/澄页书馆/passwords.key";
        QFile key(keyPath);
        QVERIFY(key.open(QIODevice::ReadOnly));
        const QByteArray keyBytes = key.readAll();
        key.close();
        // Adds reading for the group and for others and keeps the owner's rights, so the content
        // is intact and only the permissions are at fault.
        QVERIFY(key.setPermissions(key.permissions() | QFile::ReadOther | QFile::ReadGroup));
        CScriptedPrompt prompt;
        {
            CPasswordStore store;
            QVERIFY(store.Entries().isEmpty());
            // Has no lasting effect while the key is refused: further down the profile still holds
            // one entry, the old one.
            store.AddOrUpdate({"http://b/", "ub", kDigest});
        }
        // One message for the store's whole life, although both reading and saving needed the key.
        QCOMPARE(prompt.Shown().size(), 1);
        QVERIFY(prompt.Shown()[0].startsWith("密码密钥文件不安全"));
        QVERIFY(prompt.Shown()[0].contains(keyPath));
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(key.readAll(), keyBytes);
        key.close();
        auto profile = CReaderSettings::OpenProfile();
        QCOMPARE(profile->value("PasswdMgrt/count").toInt(), 1);
        QCOMPARE(profile->value("PasswdMgrt/item0/server").toString(), QString("http://a/"));
        // Made private again, the login opens as before.
        QVERIFY(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        CPasswordStore again;
        QCOMPARE(again.FindByServer("http://a/")->password, kDigest);
    }

    void digestForm()
    {
        // The well-known MD5 value of "abc" in lower-case hexadecimal. Logins are saved as this
        // digest, so another form would no longer match the ones already stored.
        QCOMPARE(PasswordDigest("abc"), QString("9098b617171e5464c43a69093fed6963"));
    }
};

QTEST_GUILESS_MAIN(TestPasswordStore)
#include "tst_passwordstore.moc"
