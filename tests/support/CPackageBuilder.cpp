/*
 * Builds a zipped book package for tests: an XML descriptor named DOB.XML, one drawn picture per
 * page, and extra entries given as bytes. The setters only record values and return the builder,
 * so they chain in any order until Write turns the recorded state into a file. Descriptor and
 * PageEntries both work from the section numbers, one stating them and the other naming the pages
 * they imply. ContentItem, Missing and Entry add up over repeated calls, while the other setters
 * replace what was set before.
 */
#include "tests/support/CPackageBuilder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStringEncoder>
#include <zip.h>

#include "base/PageAddress.h"

CPackageBuilder& CPackageBuilder::Metadata(const QString& title, const QString& creator, const QString& publisher,
                                           const QString& identifier)
{
    m_title = title;
    m_creator = creator;
    m_publisher = publisher;
    m_identifier = identifier;
    return *this;
}

CPackageBuilder& CPackageBuilder::Sections(int foreCover, int preface, int catalog, int textStart, int textEnd,
                                           int appendix, int backCover, int colorPages)
{
    m_fore = foreCover;
    m_preface = preface;
    m_catalog = catalog;
    m_textStart = textStart;
    m_textEnd = textEnd;
    m_appendix = appendix;
    m_back = backCover;
    m_color = colorPages;
    return *this;
}

// Overrides the page_number written in the descriptor, so it can disagree with the sections. Zero
// is written as given; a negative value brings back the computed total.
CPackageBuilder& CPackageBuilder::PageNumber(int pages)
{
    m_pageNumber = pages;
    return *this;
}

CPackageBuilder& CPackageBuilder::ContentItem(int level, const QString& pageEntry, const QString& heading)
{
    m_items.append({level, pageEntry, heading});
    return *this;
}

// The text goes into the descriptor unescaped and in place of the whole content element, so
// malformed XML can be tested. While it is non-empty, the items from ContentItem are ignored.
CPackageBuilder& CPackageBuilder::RawContents(const QString& xml)
{
    m_rawContents = xml;
    return *this;
}

// Leaves out the drawn picture only if pageEntry equals the generated entry name exactly. The
// descriptor still counts the page.
CPackageBuilder& CPackageBuilder::Missing(const QString& pageEntry)
{
    m_missing.insert(pageEntry);
    return *this;
}

CPackageBuilder& CPackageBuilder::PageImages(QSize size, const char* format, int quality)
{
    m_pageSize = size;
    m_format = format;
    m_quality = quality;
    return *this;
}

CPackageBuilder& CPackageBuilder::Entry(const QString& name, const QByteArray& data)
{
    m_extra.append({name, data});
    return *this;
}

CPackageBuilder& CPackageBuilder::WithoutDescriptor()
{
    m_descriptor = false;
    return *this;
}

QByteArray CPackageBuilder::Descriptor() const
{
    const auto esc = [](const QString& s) { return s.toHtmlEscaped(); };
    QString xml = "<?xml version='1.0' encoding='GB2312'?>\n<dob Version=\"1.0\" Id=\"\">\n<metadata>\n";
    // The four values go through one arg call, which substitutes them in a single pass, so a title
    // containing "%2" stays as typed.
    xml += QString("<title>%1</title>\n<creator>%2</creator>\n<identifier>%3</identifier>\n<publisher>%4</publisher>\n")
               .arg(esc(m_title), esc(m_creator), esc(m_identifier), esc(m_publisher));
    xml += "</metadata>\n<manifest>\n";
    // Text is a page range with both ends included, unlike the other sections, which are counts: 5
    // to 8 adds 4 pages.
    const int total = m_fore + m_preface + m_catalog + (m_textEnd - m_textStart + 1) + m_appendix + m_back + m_color;
    const QList<QPair<const char*, int>> counts = {
        {"fore_cover_number", m_fore},    {"preface_number", m_preface},
        {"content_number", m_catalog},    {"text_start_page", m_textStart},
        {"text_end_page", m_textEnd},     {"appendix_colorpage_number", m_color},
        {"appendix_number", m_appendix},  {"back_cover_number", m_back},
        {"page_number", m_pageNumber >= 0 ? m_pageNumber : total}};
    for (const auto& [name, value] : counts)
        xml += QString("<section name=\"%1\" value=\"%2\" type=\"int\"/>\n").arg(QString::fromLatin1(name)).arg(value);
    xml += "</manifest>\n";
    if (!m_rawContents.isEmpty())
    {
        xml += m_rawContents + "\n";
    }
    else
    {
        xml += "<content>\n";
        for (const Item& item : m_items)
            xml += QString("<item level=\"%1\" pageno=\"%2\">%3</item>\n").arg(item.level).arg(item.page, esc(item.heading));
        xml += "</content>\n";
    }
    xml += "</dob>\n";
    // GB18030 extends the declared GB2312, so characters of that set get the same bytes, and rarer
    // ones are still encoded.
    QStringEncoder gb("GB18030");
    return gb.encode(xml);
}

QStringList CPackageBuilder::PageEntries() const
{
    QStringList names;
    const auto add = [&](int section, int from, int to) {
        for (int p = from; p <= to; ++p)
        {
            const QString name = PageImageEntryName(MakePageCode(section, p));
            if (!m_missing.contains(name))
                names.append(name);
        }
    };
    add(SectionForeCover, 1, m_fore);
    add(SectionPreface, 1, m_preface);
    add(SectionCatalog, 1, m_catalog);
    if (m_textStart > 0)
        add(SectionText, m_textStart, m_textEnd);
    add(SectionAppendix, 1, m_appendix);
    add(SectionBackCover, 1, m_back);
    add(SectionColorPage, 1, m_color);
    return names;
}

// The label, in Write the entry name, shows which page a picture belongs to. Drawing text needs a
// running QGuiApplication.
QByteArray CPackageBuilder::DrawPage(const QString& label, QSize size, const char* format, int quality)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter p(&image);
        p.setPen(QPen(Qt::black, std::max(1, size.width() / 200)));
        p.drawRect(image.rect().adjusted(2, 2, -3, -3));
        QFont font = p.font();
        font.setPixelSize(std::max(8, size.height() / 14));
        p.setFont(font);
        p.drawText(image.rect(), Qt::AlignCenter, label);
        // A few text lines, so that scaled pages have detail like print.
        const int line = std::max(2, size.height() / 60);
        // At height 800, line is 13, so bars 6 pixels high start at 100 and repeat every 26 down
        // to 256. The minimum of 2 for line keeps the step above zero on tiny pages.
        for (int y = size.height() / 8; y < size.height() / 3; y += line * 2)
            p.fillRect(size.width() / 10, y, size.width() * 8 / 10, std::max(1, line / 2), Qt::darkGray);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

bool CPackageBuilder::Write(const QString& path) const
{
    QFile::remove(path);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        return false;
    // libzip reads the buffers at zip_close, so they live until then.
    QList<QByteArray> keep;
    // Growing the list does not move the bytes its arrays point to, so pointers handed to libzip
    // earlier stay valid. The final 0 leaves freeing them to the list.
    const auto add = [&](const QString& name, const QByteArray& data) {
        keep.append(data);
        zip_source_t* src = zip_source_buffer(zip, keep.constLast().constData(), zip_uint64_t(keep.constLast().size()), 0);
        return src && zip_file_add(zip, name.toUtf8().constData(), src, ZIP_FL_OVERWRITE) >= 0;
    };
    bool ok = true;
    if (m_descriptor)
        ok = add("DOB.XML", Descriptor()) && ok;
    // Calling add before testing ok means one failed entry does not stop the rest from being
    // tried.
    for (const QString& name : PageEntries())
        ok = add(name, DrawPage(name, m_pageSize, m_format.constData(), m_quality)) && ok;
    // Extras come last and overwrite by name, so an Entry can replace a drawn page or DOB.XML
    // itself.
    for (const auto& [name, data] : m_extra)
        ok = add(name, data) && ok;
    if (zip_close(zip) != 0)
    {
        // A failed zip_close leaves the archive open, so it must be discarded to release it.
        zip_discard(zip);
        return false;
    }
    return ok;
}
