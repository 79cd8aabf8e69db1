#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include "store/CPdfMark.h"

// The underline marks of one PDF-kind page, in the order they were made, and the page's mark
// document. The book creates the store from the page's stored document and puts the saved
// bytes back; the page view reads the marks and records which of them cover text. Unreadable
// input gives an empty store, never an error. GUI thread.
class CPdfMarkStore
{
public:
    CPdfMarkStore() = default;
    // From the bytes of a mark document.
    explicit CPdfMarkStore(const QByteArray& text);

    const QList<CPdfMark>& Items() const { return m_items; }
    // The page view's finding for the mark at index after drawing it (1 covers a character).
    void SetCoversText(qsizetype index, int coversText);

    // Adds a mark unless a mark of the same colour already holds its rectangle (compared at the
    // new mark's scale); a new mark that holds the first such stored mark replaces it. A mark of
    // zero area is ignored. Returns 1.
    int AddMark(const CPdfMark& mark);
    // Deletes every mark without asking; returns 1.
    int RemoveAll();

    // 1 and the document in out, holding only the marks that cover text (possibly none);
    // 0 and out untouched when the store has no marks at all.
    int SaveToBuffer(QByteArray& out) const;
    // The same into a file, replaced atomically: 1 written, 0 no marks (nothing written), -1 the
    // file could not be written.
    int SaveToFile(const QString& path) const;

private:
    QList<CPdfMark> m_items;
};
