#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

// Everything a package descriptor ("DOB.XML") states about a book.
struct PackageMetadata
{
    QString title, creator, publisher, identifier;
    int foreCover = 0, preface = 0, catalog = 0, textStart = 0, textEnd = 0;
    int appendix = 0, backCover = 0, colorPages = 0;
    int pageNumber = 0;
    struct ContentItem
    {
        int level = 1;
        QString pageEntry; // 13-character page entry name
        QString heading;
    };
    QList<ContentItem> contents;
};

// Builds book packages: the descriptor in GBK (GB18030 when a text needs it) and any entries. Used by the packing tool, the
// sample book and test fixtures.
class CPackageWriter
{
public:
    // The descriptor document, encoded and declared GBK when every character has a GBK code
    // (GB2312 text is GBK too), else encoded and declared GB18030.
    static QByteArray DescriptorXml(const PackageMetadata& metadata);

    struct Entry
    {
        QString name;
        QByteArray data;
    };
    // Writes a new package at path (replacing any file there) with "DOB.XML" and the entries.
    static bool Write(const QString& path, const PackageMetadata& metadata,
                      const QList<Entry>& entries, QString* error = nullptr);
};
