#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "book/CPackageWriter.h"

// Small packages for tests: every named page entry gets a tiny PNG showing its name.
namespace TestPackages
{
QByteArray PageImage(const QString& label, int width = 60, int height = 80, const char* format = "PNG");
bool Make(const QString& path, const PackageMetadata& metadata, const QStringList& pageEntries,
          const QList<CPackageWriter::Entry>& extra = {});
// Metadata with the given section counts and simple Chinese texts.
PackageMetadata Metadata(int foreCover, int preface, int catalog, int textStart, int textEnd,
                         int appendix, int backCover, int colorPages);
} // namespace TestPackages
