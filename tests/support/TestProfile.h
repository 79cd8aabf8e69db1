#pragma once
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// A test's profile in its own folder: nothing of the real one is read or written.
inline void UseTestProfile(const QTemporaryDir& home)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.filePath("config"));
}
