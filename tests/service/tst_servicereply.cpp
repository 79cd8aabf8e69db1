/*
 * Checks how the header block and XML body of a service reply become plain values, and how request
 * URLs are put together. Nothing goes over a network: the inputs are literals handed straight to
 * the functions under test. A slot with a _data() partner runs once per row of that partner's
 * table and fetches its columns by name, so column names and types must agree in both. Failures
 * are checked by value too, because the callers see them as -1, an unchanged argument, an empty
 * string or a false return.
 */
#include <QtTest>

#include "service/CServiceResult.h"
#include "service/ServiceReply.h"
#include "service/ServiceRequests.h"
#include "tests/support/CScriptedPrompt.h"

class TestServiceReply : public QObject
{
    Q_OBJECT
private slots:
    void announcedLength_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<qint64>("length");
        QTest::newRow("content length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 77\r\n\r\n") << qint64(77);
        // QVX_LENGTH wins over Content-Length, but only when a semicolon ends its value: 2048
        // here, while the next row lacks the semicolon and falls back to 77.
        QTest::newRow("qvx length with ;")
            << QByteArray("Content-Length: 77\r\nQVX_LENGTH: 2048;\r\n") << qint64(2048);
        QTest::newRow("qvx length without ;")
            << QByteArray("Content-Length: 77\r\nQVX_LENGTH: 2048\r\n") << qint64(77);
        QTest::newRow("10^15") << QByteArray(
                                      "Content-Length: 5\r\nQVX_LENGTH: 1000000000000000;\r\n")
                               << qint64(1000000000000000);
        // About 10^20, above the qint64 maximum of roughly 9.2 * 10^18, so the length counts as
        // unknown (-1) instead of wrapping round.
        QTest::newRow("beyond any file")
            << QByteArray("QVX_LENGTH: 99999999999999999999;\r\n") << qint64(-1);
        // Once a terminated QVX_LENGTH is present, an unusable value gives -1. The valid
        // Content-Length of 5 is not used as a substitute.
        QTest::newRow("negative") << QByteArray("Content-Length: 5\r\nQVX_LENGTH: -12;\r\n")
                                  << qint64(-1);
        QTest::newRow("not a number")
            << QByteArray("Content-Length: 5\r\nQVX_LENGTH: abc;\r\n") << qint64(-1);
        QTest::newRow("none") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << qint64(-1);
    }
    void announcedLength()
    {
        QFETCH(QByteArray, headers);
        QFETCH(qint64, length);
        QCOMPARE(ServiceReply::AnnouncedLength(headers), length);
    }

    void cookie_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QString>("cookie");
        // The cookie is the text up to the first semicolon; the attributes after it are dropped.
        QTest::newRow("pair and attributes")
            << QByteArray("Set-Cookie: SID=ab12; Path=/; HttpOnly\r\n") << "SID=ab12";
        QTest::newRow("no ; keeps the old") << QByteArray("Set-Cookie: SID=ab12\r\n") << "old";
        QTest::newRow("absent keeps the old") << QByteArray("Content-Length: 1\r\n") << "old";
        QTest::newRow("100 KB is refused")
            << "Set-Cookie: SID=" + QByteArray(100 * 1024, 'x') + "; Path=/\r\n"
            << "old";
        // The first semicolon stands on the second header line, so the text up to it would contain
        // a line break. Such a value is refused and the old cookie stays.
        QTest::newRow("a line break inside")
            << QByteArray("Set-Cookie: A=1\r\nX-Evil: 2; Path=/\r\n") << "old";
    }
    void cookie()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QString, cookie);
        // TakeCookie changes its second argument in place. Starting from a known value tells "left
        // alone" apart from "cleared".
        QString value = "old";
        ServiceReply::TakeCookie(headers, value);
        QCOMPARE(value, cookie);
    }

    void descriptorFileName_data()
    {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QString>("name");
        QTest::newRow(".qvz") << QByteArray("Content-Disposition: attachment; filename=b17.qvz\r\n")
                              << "b17.qvz";
        // The extension is replaced, not checked: b17.xml becomes b17.qvz. A name without a dot
        // gives an empty result.
        QTest::newRow("other extension")
            << QByteArray("Content-Disposition: attachment; filename=b17.xml\r\n") << "b17.qvz";
        QTest::newRow("no dot") << QByteArray("Content-Disposition: attachment; filename=b17\r\n")
                                << "";
        QTest::newRow("no filename") << QByteArray("Content-Type: text/xml\r\n") << "";
    }
    void descriptorFileName()
    {
        QFETCH(QByteArray, headers);
        QFETCH(QString, name);
        QCOMPARE(ServiceReply::DescriptorFileName(headers), name);
    }

    void result_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("shown");
        const QStringList none;
        const QStringList failed{"解释服务器返回结果失败"};
        QTest::newRow("complete")
            << "<result><head>206</head><body>q</body><verb>103</verb></result>" << true << 206
            << none;
        // An empty text fails without a message, unlike the malformed and incomplete texts below.
        QTest::newRow("empty") << "" << false << 0 << none;
        QTest::newRow("not xml") << "<result><head>" << false << 0 << failed;
        // The code is already stored when the missing verb makes Parse fail, so 206 remains
        // although the result is false.
        QTest::newRow("no verb") << "<result><head>206</head><body>q</body></result>" << false
                                 << 206 << failed;
        QTest::newRow("no head") << "<result><body>q</body><verb>103</verb></result>" << false << 0
                                 << failed;
        // A bad number does not make Parse fail. A value too large for int gives -1 and letters
        // give 0, both with a true result.
        QTest::newRow("huge number")
            << "<result><head>99999999999999999999</head><body/><verb>1</verb></result>" << true
            << -1 << none;
        QTest::newRow("letters give 0")
            << "<result><head>abc</head><body/><verb>1</verb></result>" << true << 0 << none;
    }
    void result()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, code);
        QFETCH(QStringList, shown);
        // Set up before Parse, so that a message raised during parsing is recorded in it.
        CScriptedPrompt prompt;
        CServiceResult result;
        QCOMPARE(result.Parse(text), ok);
        QCOMPARE(result.code, code);
        QCOMPARE(prompt.Shown(), shown);
    }

    void refusalTexts()
    {
        QCOMPARE(BorrowRefusalText(206), QString("您的借阅配额已经用完，现在不能借阅"));
        QCOMPARE(BorrowRefusalText(302), QString());
        QCOMPARE(BorrowRefusalText(-1), QString("未知错误"));
    }

    void requestsEncodeAndHidePassword()
    {
        const ServiceRequest borrow = ServiceRequests::Borrow(
            "http://lib/svc/", ServiceRequests::PlainKind, "a&b=c", "0123abcd", "r 1", "offline");
        // The & and = in the user id must be escaped, or they would split the query into extra
        // parameters. The comparison stops at sdate= and the end of the URL is checked separately,
        // which leaves the date value open.
        QVERIFY(borrow.url.startsWith(
            "http://lib/svc/hvxaction?userid=a%26b%3Dc&password=0123abcd&rid=r%201&sdate="));
        QVERIFY(borrow.url.endsWith("&verb=103&mode=offline"));
        // The URL has to carry the password, so the text meant for the log is kept separately and
        // must not contain it.
        QVERIFY(!borrow.logText.contains("0123abcd"));
        // This base address has no trailing slash, while the one for Borrow has. Both must give
        // exactly one slash before the action name.
        const ServiceRequest back =
            ServiceRequests::Return("http://lib/svc", "u", "0123abcd", "r", "offline");
        QCOMPARE(back.url,
                 QString("http://lib/svc/"
                         "readeraction?userid=u&password=0123abcd&rid=r&verb=108&mode=offline"));
        QVERIFY(!back.logText.contains("0123abcd"));
        QCOMPARE(
            ServiceRequests::Package("http://lib/", ServiceRequests::PdfKind, "r", "offline").url,
            QString("http://lib/readeraction?rid=r&verb=104&mode=offline"));
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc include that follows is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServiceReply)
#include "tst_servicereply.moc"
