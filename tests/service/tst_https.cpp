/*
 * Checks that a service whose certificate nobody vouches for is refused, both by a single exchange
 * and by a whole download. The test writes a fresh certificate and key, starts an HTTPS server
 * with them on its own thread, and sends it requests that must end in the handshake. The handler
 * counts what gets through, and the count has to stay zero. The server must be bound and running
 * before the first request, and stopped before its thread is joined.
 */
#include <QTemporaryDir>
#include <QtTest>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <thread>

#include "service/CDownBook.h"
#include "service/CServiceExchange.h"
#include "tests/support/CScriptedPrompt.h"

namespace
{
// A self-signed certificate for 127.0.0.1: no authority vouches for it.
bool WriteSelfSigned(const QString& certPath, const QString& keyPath)
{
    // Both objects are created before either is checked; the free calls at the end accept null, so
    // one exit path serves success and failure alike.
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok)
    {
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        // Valid from now for 3600 seconds. The dates are in order, so expiry is not what makes the
        // client refuse it.
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Subject and issuer are the same name and the signature is made with the certificate's
        // own key, which is what makes it self-signed. The name belongs to the certificate and is
        // not freed separately.
        X509_set_issuer_name(cert, name);
        ok = X509_sign(cert, key, EVP_sha256()) > 0;
    }
    if (ok)
    {
        FILE* c = std::fopen(QFile::encodeName(certPath).constData(), "wb");
        FILE* k = std::fopen(QFile::encodeName(keyPath).constData(), "wb");
        ok = c && k && PEM_write_X509(c, cert) &&
             PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
        // Closed whether or not writing succeeded; the server reads both files afterwards, so they
        // must be complete on disk by then.
        if (c)
            std::fclose(c);
        if (k)
            std::fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}
} // namespace

class TestHttps : public QObject
{
    Q_OBJECT
private slots:
    void badCertificateIsRefused()
    {
        QTemporaryDir dir;
        const QString cert = dir.filePath("cert.pem"), key = dir.filePath("key.pem");
        QVERIFY(WriteSelfSigned(cert, key));
        httplib::SSLServer server(QFile::encodeName(cert).constData(),
                                  QFile::encodeName(key).constData());
        QVERIFY(server.is_valid());
        int requests = 0;
        // Answers any path with a well-formed reply, so a client that accepted the certificate
        // would get through and be counted.
        server.Get(".*",
                   [&](const httplib::Request&, httplib::Response& response)
                   {
                       ++requests;
                       response.set_content(
                           "<result><head>0</head><body/><verb>103</verb></result>", "text/xml");
                   });
        // Binding happens here, before the thread starts, so the port is known for the address and
        // a failure to bind shows at once.
        const int port = server.bind_to_any_port("127.0.0.1");
        QVERIFY(port > 0);
        std::thread thread([&] { server.listen_after_bind(); });
        // The thread may not have begun to listen yet; the requests wait until it has.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const QString base = QString("https://127.0.0.1:%1/").arg(port);

        CServiceExchange exchange(base + "readeraction?verb=108", "x");
        QCOMPARE(exchange.Run(CServiceExchange::TextBody), CServiceExchange::TransportError);
        // Two texts for one failure: ErrorText is worded for the reader, TransportText carries the
        // technical cause.
        QVERIFY2(exchange.ErrorText().startsWith("服务器证书无法验证"), qPrintable(exchange.ErrorText()));
        QVERIFY2(exchange.TransportText().contains("certificate", Qt::CaseInsensitive),
                 qPrintable(exchange.TransportText()));

        // The download shows the failure in words for the reader; nothing reached the handler.
        CScriptedPrompt prompt;
        CDownBookJob job;
        job.bookFolder = dir.filePath("books");
        job.serviceAddress = base;
        job.bookId = "b1";
        // A progress that ignores its reports and is never cancelled, so a result of 0 can only
        // come from the refused connection.
        struct : CProgress
        {
            void SetRange(qint64) override {}
            void SetPosition(qint64) override {}
            const std::atomic_bool* CancelFlag() const override { return &cancel; }
            std::atomic_bool cancel{false};
        } progress;
        QCOMPARE(DownBook(job, progress), 0);
        QCOMPARE(prompt.Shown().size(), 1);
        QVERIFY(prompt.Shown()[0].startsWith("服务器证书无法验证"));
        QCOMPARE(requests, 0);
        // The test does not create this folder itself; whether or not the download makes it, no
        // file may be left in it.
        QVERIFY(!QDir(job.bookFolder).exists() || QDir(job.bookFolder).isEmpty());
        // Stopping makes listen_after_bind return, which lets join finish. The thread holds a
        // reference to the server, so it must end before the server goes out of scope.
        server.stop();
        thread.join();
    }
};

QTEST_GUILESS_MAIN(TestHttps)
#include "tst_https.moc"
