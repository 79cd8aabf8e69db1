#include "base/XmlEncoding.h"

#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include "log/CLog.h"

namespace
{
// The encoding label of an XML declaration at the start of single-byte text, lower case; empty
// when there is no declaration or it names no encoding.
QString DeclaredEncoding(const QByteArray& bytes)
{
    if (!bytes.startsWith("<?xml"))
        return {};
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0)
        return {};
    static const QRegularExpression pattern(R"(encoding\s*=\s*["']([A-Za-z0-9_.:\-]+)["'])");
    const auto match = pattern.match(QString::fromLatin1(bytes.left(end)));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

bool IsGbLabel(const QString& label)
{
    static const QSet<QString> labels{
        "gb2312",   "gbk",      "gb18030",         "cp936",      "ms936",     "windows-936",
        "euc-cn",   "x-euc-cn", "x-gbk",           "csgb2312",   "chinese",   "gb_2312",
        "gb_2312-80", "iso-ir-58", "csiso58gb231280", "csgb18030", "x-gb18030", "cn-gb"};
    return labels.contains(label);
}

bool IsUtf8Label(const QString& label)
{
    // UTF-16 labels reach here only on text without a UTF-16 byte pattern, which is then
    // single-byte: the label is wrong and UTF-8 the only reading that can be right.
    static const QSet<QString> labels{"utf-8",  "utf8",     "unicode-1-1-utf-8", "us-ascii",
                                      "ascii",  "utf-16",   "utf-16le",          "utf-16be",
                                      "utf16",  "unicode"};
    return labels.contains(label);
}

bool IsLatin1Label(const QString& label)
{
    return label == "iso-8859-1" || label == "latin1" || label == "iso_8859-1" ||
           label == "l1";
}

void LogUnknownOnce(const QString& label)
{
    static QMutex mutex;
    static QSet<QString> logged;
    {
        const QMutexLocker lock(&mutex);
        if (logged.contains(label))
            return;
        logged.insert(label);
    }
    CFuncLog("XmlTextToUtf8:\t\t")
        .LogString(1, QStringLiteral("未知的字符编码“%1”，按 GB18030 读取").arg(label));
}

QByteArray Decoded(const QByteArray& bytes, QStringConverter::Encoding encoding)
{
    QStringDecoder decoder(encoding);
    return QString(decoder(bytes)).toUtf8();
}

QByteArray DecodedGb(const QByteArray& bytes)
{
    QStringDecoder decoder("GB18030");
    return QString(decoder(bytes)).toUtf8();
}
} // namespace

QByteArray XmlTextToUtf8(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    // A byte-order mark, or "<?" in UTF-16 without one; the decoder drops the mark.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith(QByteArray("<\0?\0", 4)))
        return Decoded(bytes, QStringConverter::Utf16LE);
    if (bytes.startsWith("\xFE\xFF") || bytes.startsWith(QByteArray("\0<\0?", 4)))
        return Decoded(bytes, QStringConverter::Utf16BE);

    const QString label = DeclaredEncoding(bytes);
    if (label.isEmpty() || IsUtf8Label(label))
        return bytes;
    if (IsLatin1Label(label))
        return Decoded(bytes, QStringConverter::Latin1);
    if (!IsGbLabel(label))
        LogUnknownOnce(label);
    return DecodedGb(bytes);
}

QString XmlAllowedText(const QString& text)
{
    const qsizetype n = text.size();
    // The length of the allowed character at i: 2 for a surrogate pair, 0 when not allowed.
    const auto allowedAt = [&](qsizetype i) -> int
    {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c))
            return i + 1 < n && text.at(i + 1).isLowSurrogate() ? 2 : 0;
        if (QChar::isLowSurrogate(c))
            return 0;
        if (c < 0x20)
            return c == 0x09 || c == 0x0A || c == 0x0D ? 1 : 0;
        return c == 0xFFFE || c == 0xFFFF ? 0 : 1;
    };
    qsizetype i = 0;
    for (int step; i < n && (step = allowedAt(i)) > 0; i += step)
    {
    }
    if (i == n)
        return text; // the common case: nothing to drop, no copy
    QString out = text.left(i);
    while (i < n)
    {
        const int step = allowedAt(i);
        if (step > 0)
            out.append(text.mid(i, step));
        i += step > 0 ? step : 1;
    }
    return out;
}
