#pragma once
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>

// Writes book packages for tests and benchmarks straight through libzip: "DOB.XML" encoded
// GB2312 with the chosen section counts and contents, one page image per page of every section
// (drawn with QPainter, showing its entry name), minus the pages declared missing, plus any
// extra entries.
class CPackageBuilder
{
public:
    CPackageBuilder& Metadata(const QString& title, const QString& creator, const QString& publisher,
                              const QString& identifier = "7-5063-1234");
    CPackageBuilder& Sections(int foreCover, int preface, int catalog, int textStart, int textEnd, int appendix,
                              int backCover, int colorPages);
    CPackageBuilder& PageNumber(int pages);
    CPackageBuilder& ContentItem(int level, const QString& pageEntry, const QString& heading);
    // The contents element verbatim (for malformed contents).
    CPackageBuilder& RawContents(const QString& xml);
    CPackageBuilder& Missing(const QString& pageEntry);
    CPackageBuilder& PageImages(QSize size, const char* format = "PNG", int quality = 85);
    CPackageBuilder& Entry(const QString& name, const QByteArray& data);
    CPackageBuilder& WithoutDescriptor();

    QByteArray Descriptor() const;
    // The image entry names of every page the package holds, in reading order.
    QStringList PageEntries() const;
    bool Write(const QString& path) const;

    static QByteArray DrawPage(const QString& label, QSize size, const char* format, int quality);

private:
    QString m_title = "测试图书", m_creator = "测试作者", m_publisher = "测试出版社", m_identifier = "7-5063-1234";
    int m_fore = 0, m_preface = 0, m_catalog = 0, m_textStart = 1, m_textEnd = 3;
    int m_appendix = 0, m_back = 0, m_color = 0;
    int m_pageNumber = -1;
    QString m_rawContents;
    struct Item
    {
        int level;
        QString page;
        QString heading;
    };
    QList<Item> m_items;
    QSet<QString> m_missing;
    QSize m_pageSize{120, 160};
    QByteArray m_format = "PNG";
    int m_quality = 85;
    QList<QPair<QString, QByteArray>> m_extra;
    bool m_descriptor = true;
};
