#pragma once
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "book/CBook.h"
#include "view/CImageBookView.h"

// A test's profile in its own folder (nothing of the real one read or written), with every book's
// page drawn by the image page view.
inline void UseImageViewProfile(const QTemporaryDir& home)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
    CBook::SetPageViewFactory([](CBook&) -> std::unique_ptr<CPageViewBase> {
        return std::make_unique<CImageBookView>();
    });
}
