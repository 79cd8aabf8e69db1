#pragma once
#include "book/CBook.h"
#include "book/CNotesArchive.h"
#include "book/platform/CZipArchive.h"

// A book read from a package file on disk. Every change the reader makes (annotation layers,
// bookmarks) goes into the package through the archive, which journals it so that it survives a
// crash and commits it once when the book closes.
class CLocalBook : public CBook
{
public:
    CLocalBook(const QString& path);
    ~CLocalBook() override;

    using CBook::UpdateAnnotation;
    std::unique_ptr<CAnnContainer> ExtractAnnotation(const QString& entry) override;
    int UpdateAnnotation(const QString& entry, std::unique_ptr<CAnnContainer> layer) override;
    int ProbeEntry(const QString& entry) override;
    QString PageSource() const override { return m_open ? m_path : QString(); }
    int GetBookMark(CBookMarkStore*& store) override;
    int StoreBookMarks() override;
    bool CanAnnotate() const override { return m_canStoreNotes && !m_layerRefused; }
    QString PageNotice() const override;
    bool CanAddBookMark() const override { return m_canStoreNotes; }
    QString OpenNotice() const override { return m_openNotice; }
    QString OpenError() const override { return m_openError; }

    QString PackagePath() const { return m_path; }
    int ExtractNote(const QString& name, QByteArray& out) const override { return m_notes.Extract(name, out); }
    CZipArchive& Archive() { return m_archive; }
    CZipArchive* PackageArchive() override { return &m_archive; }
    int ReadArchiveEntry(const QString& name, QByteArray& out, QString* error) override
    {
        const int found = m_archive.ExtractFile(name, out);
        if (error && found != 1 && found != 0)
            *error = m_archive.LastError();
        return found;
    }

protected:
    // A package opened read only: notes go to the annotation cache, or, when another running
    // reader holds the package (its notes would be lost there), the reader cannot make any.
    void SetUpReadOnlyNotes();
    void BringNotesHome();
    // What the status bar says once the book is open; notices are joined.
    void AddOpenNotice(const QString& text);
    // Opens the package and reads its descriptor and bookmarks; kinds call it from their
    // constructors once their own preconditions hold.
    void Open();
    // Stores an entry; while changes are not on disk a standing notice says so (NotesNotOnDisk).
    bool StoreEntry(const QString& name, const QByteArray& data);
    bool RemoveEntry(const QString& name);
    // Keeps the standing notice about notes not on disk up to date; passes stored through.
    bool ReportStore(bool stored);

    QString m_path;
    CZipArchive m_archive;
    // Layers, bookmarks and marks: in the package, or in the book's annotation cache when the
    // package cannot be written.
    // A book without a package file (online) keeps them in the cache alone.
    CNotesArchive m_notes{m_path.isEmpty() ? nullptr : &m_archive};
    bool m_canStoreNotes = true;
    QString m_openNotice;
    // The layer entry loaded last was written by a newer version: it is neither read nor replaced.
    bool m_layerRefused = false;
    QString m_openError;
    QString m_storeNotice; // what the standing notice about notes not on disk says now
    // What was loaded, in stored form, so that a layer or bookmark list the reader did not
    // change is never written back (a stored document may differ in bytes from ours, or hold
    // nothing we can read; either way the package stays as it was).
    QString m_layerEntry;
    QByteArray m_layerAsLoaded;
    QByteArray m_bookMarksAsLoaded;
};
