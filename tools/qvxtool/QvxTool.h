#pragma once
#include <QStringList>

// Runs one qvxtool command; returns the exit code (0 done, 1 the book did not open or the
// command failed, 2 usage error). Prints to standard output and standard error.
int RunQvxTool(const QStringList& arguments);

class CBook;
class QByteArray;
class QString;
#include <memory>

// The book a command names: a package file, or the online book given by --online. Null when
// nothing could be built; kind is the book kind (0 for a name that is no package).
std::unique_ptr<CBook> OpenToolBook(const QString& package, int& kind);
// An entry of that book's package, read from the file or the service: 1, 0 none, -1 unreadable.
int ReadToolEntry(CBook& book, const QString& name, QByteArray& out);
// JSON text of a string value, escaped as JSON requires.
QString JsonString(const QString& text);
