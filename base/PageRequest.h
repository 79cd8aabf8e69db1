#pragma once
#include <QByteArray>
#include <QHashFunctions>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>
#include <memory>

#include "base/CPageCharList.h"

class CPdfPageDocument;

// What a page view asks the page loader for, as a value. Two requests are equal when they would
// give the same page on screen; the sequence number only orders them.
struct PageRequest
{
    enum Option : quint32
    {
        SmoothScale = 1, // the optimised display: smooth rather than fast scaling
        FavourBlack = 2, // the scaled page's middle tones darkened (the finisher does it)
        Night = 4,       // the scaled page's lightness turned over (the finisher does it)
    };

    QString book;  // the book's identity: its package file (canonical path) or its address
    QString entry; // the page image entry, e.g. "T00001_00.WQP"
    int section = 0;
    int page = 0;        // the position the page belongs to
    int resolution = 96; // dots per inch the page is decoded (PDF kind: rendered) at
    // The size to scale the page to for display, after turning it; empty: the decoded page only,
    // at full resolution. An image page shown is decoded no larger than it needs to be for this
    // size, and only the display image is kept (LoadedPage::image is then null).
    QSize displaySize;
    int rotation = 0; // degrees clockwise, a multiple of 90
    quint32 options = 0;
    // The paper image the finisher blends into the scaled page; empty: none.
    QString background;
    // The entries whose bytes the GUI thread attaches on delivery (they may be pending in the
    // journal); empty names are skipped.
    QString layerEntry;
    QString marksEntry;
    quint64 sequence = 0; // set by the loader: later requests have higher numbers

    bool SameDecode(const PageRequest& o) const
    {
        return book == o.book && entry == o.entry && resolution == o.resolution;
    }
    bool operator==(const PageRequest& o) const
    {
        return SameDecode(o) && section == o.section && page == o.page && displaySize == o.displaySize &&
               rotation == o.rotation && options == o.options && background == o.background &&
               layerEntry == o.layerEntry &&
               marksEntry == o.marksEntry;
    }
};

// The key of the decoded-page cache: book, entry and what the decode depends on.
struct PageKey
{
    QString book;
    QString entry;
    int resolution = 0;

    static PageKey Of(const PageRequest& r) { return {r.book, r.entry, r.resolution}; }
    bool operator==(const PageKey& o) const = default;
};

inline size_t qHash(const PageKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.book, key.entry, key.resolution);
}

// The answer to a request, as a value.
struct LoadedPage
{
    enum Status
    {
        Loaded,       // image (and scaled, when a display size was asked) are set
        Missing,      // the package has no such entry
        Unreadable,   // the book is not open, or the entry could not be extracted
        DecodeFailed, // the entry was read but the loader refused it: see loaderCode
        Cancelled,    // no longer wanted; never delivered
    };

    PageRequest request;
    Status status = Unreadable;
    int loaderCode = 0;    // the page loader's result on DecodeFailed (-1 .. -4)
    // The decoded page, untouched, at full resolution; null for an image page asked at a display
    // size, which is kept at the size it is shown (a cut or a print asks for the page again).
    QImage image;
    QImage scaled;         // turned and scaled to request.displaySize; null when none was asked
    QSize pageSize;        // an image page's size at full resolution, unturned
    // An online image page kept at its display size keeps its entry's bytes as fetched, so that
    // the whole page is decoded again (a cut, a print) without the network.
    QByteArray fetched;
    QByteArray layer;      // the annotation layer's stored bytes; empty when the page has none
    QByteArray marks;      // the underline marks' stored bytes (PDF kind)
    // The parsed PDF page (PDF kind), kept so the book re-renders it at another scale unparsed;
    // it gives the page's characters, taken from the page when first asked for.
    std::shared_ptr<CPdfPageDocument> pdf;
    bool fromCache = false;

    bool IsLoaded() const { return status == Loaded; }
    // What an answer holds in memory, counted as the cache counts it.
    qint64 Bytes() const;
};
