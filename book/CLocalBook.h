#pragma once
#include "book/CBook.h"
#include "book/platform/CZipArchive.h"

// A book read from a package file on disk. Every change the reader makes (annotation layers,
// bookmarks) goes into the package through the archive, which journals it so that it survives a
// crash and commits it once when the book closes.
class CLocalBook : public CBook
{
public:
    CLocalBook(const QString& path, PageSlot* slot);
    ~CLocalBook() override;

    using CBook::ExtractContent;
    using CBook::UpdateAnnotation;
    int ExtractContent(const QString& entry) override;
    int ExtractAnnotation(const QString& entry) override;
    int UpdateAnnotation(const QString& entry) override;
    int GetBookMark(CBookMarkStore*& store) override;
    int StoreBookMarks() override;

    QString PackagePath() const { return m_path; }
    CZipArchive& Archive() { return m_archive; }

protected:
    // Opens the package and reads its descriptor and bookmarks; kinds call it from their
    // constructors once their own preconditions hold.
    void Open();
    // Stores an entry; the first failure of a session is shown to the reader once.
    bool StoreEntry(const QString& name, const QByteArray& data);
    bool RemoveEntry(const QString& name);
    // Whether decoding holds the page lock (the first and PDF kinds do).
    virtual bool LocksPagesWhileDecoding() const { return false; }

    QString m_path;
    CZipArchive m_archive;
    bool m_reportedStoreFailure = false;
    // What was loaded, in stored form, so that a layer or bookmark list the reader did not
    // change is never written back (a stored document may differ in bytes from ours, or hold
    // nothing we can read; either way the package stays as it was).
    QString m_layerEntry;
    QByteArray m_layerAsLoaded;
    QByteArray m_bookMarksAsLoaded;
};
