#pragma once
#include <QByteArray>
#include <QString>

// What the service's response headers say, read from the raw header text (CRLF separated).
// Pure functions: no I/O, safe on any thread.
namespace ServiceReply
{
// The announced body length: Content-Length, replaced by the "QVX_LENGTH: " value when that
// header is present and a ";" follows it. -1 when no usable length was announced (missing, not a
// decimal number, negative or beyond what a file can hold).
qint64 AnnouncedLength(const QByteArray& headers);
// True when the headers hold "QVX_RESPONSE: error" anywhere: the body is a result document.
bool IsRefused(const QByteArray& headers);
// The "Set-Cookie: " value up to the first ";" after it. cookie keeps its value when the header
// is missing, has no ";" after it, or holds more than a cookie may (4096 bytes).
void TakeCookie(const QByteArray& headers, QString& cookie);
// The "filename=" rule of the descriptor lookup: the text after "filename=" up to the first
// "." after it, with ".qvz" appended; empty when there is no "filename=" or no "." follows.
QString DescriptorFileName(const QByteArray& headers);
// A decimal number as the C library reads it: blanks, a sign, leading digits; 0 without digits.
// Saturates instead of overflowing.
qint64 LeadingDecimal(QByteArrayView text);
} // namespace ServiceReply
