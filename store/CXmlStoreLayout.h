#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

// The document layout the bookmark, shelf and mark stores share, and the tolerant reading of it.
//
// Written form (UTF-8, every indentation is a text node of its own):
//   <?xml version='1.0' encoding='UTF-8'?>
//   <Root Version="1.0">
//   	<Head>
//   		<HeadId value=""/>
//   	</Head>
//   	<List>
//   			<Record .../>      one line per record, attributes in the order given
//   	</List>
//   </Root>
// An empty record list gives an empty list element; characters XML 1.0 does not allow are left
// out of the values (XmlAllowedText). Reading decodes the document by its declared encoding
// (XmlTextToUtf8), then selects /Root/List/Record and takes
// the named attributes of each record; the first record that lacks one ends the reading and the
// records before it stay. A document cut short or damaged keeps the whole records before the
// damage (it is then not complete). Thread-neutral: instances hold only names.
class CXmlStoreLayout
{
public:
    // Attribute name and value pairs of one record, in the order they are created.
    using Record = QList<std::pair<const char*, QString>>;

    constexpr CXmlStoreLayout(const char* root, const char* head, const char* headId,
                              const char* list, const char* record)
        : m_root(root), m_head(head), m_headId(headId), m_list(list), m_record(record)
    {
    }

    // The whole document for the records, in list order.
    QByteArray Write(const QList<Record>& records) const;

    // Parses a document and collects, per complete record in document order, the values of
    // attributes in the order given. Returns false, with records empty, when the bytes are not a
    // well-formed document. complete, when given, tells whether the document held the whole
    // list: it parsed, has the root and list elements, and no record ended the reading early.
    bool Read(const QByteArray& document, const QList<const char*>& attributes,
              QList<QStringList>& records, bool* complete = nullptr) const;

    // The bytes of the file at path; false when it cannot be opened or read.
    static bool ReadFile(const QString& path, QByteArray& bytes);
    // Replaces the file at path with bytes in one step (a crash leaves the old or the new file,
    // never a mix). False when the file could not be written.
    static bool WriteFile(const QString& path, const QByteArray& bytes);

private:
    const char* m_root;
    const char* m_head;
    const char* m_headId;
    const char* m_list;
    const char* m_record;
};
