#include "book/platform/CZipArchive.h"

#include <zip.h>

#include "base/PageAddress.h"
#include "book/platform/ZipEntryRead.h"
#include "log/CLog.h"

// Entry names: lookups (exact, then ignoring case), what may be stored, entry times.

std::optional<qint64> CZipArchive::ZipIndex(const QString& name) const
{
    if (!m_zip)
        return std::nullopt;
    const qint64 index = LocateZipEntry(m_zip, name, m_foldedNames, m_foldedBuilt);
    if (index < 0)
        return std::nullopt;
    return index;
}

bool CZipArchive::FindFile(const QString& name) const
{
    if (const auto it = m_pending.find(name); it != m_pending.end())
        return it->second.has_value();
    return ZipIndex(name).has_value();
}

QDateTime CZipArchive::EntryTime(const QString& name) const
{
    if (!m_zip)
        return {};
    if (const auto it = m_pending.find(name); it != m_pending.end())
        return it->second ? QDateTime::currentDateTime() : QDateTime();
    const auto index = ZipIndex(name);
    zip_stat_t st;
    zip_stat_init(&st);
    if (!index || zip_stat_index(m_zip, static_cast<zip_uint64_t>(*index), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_MTIME))
        return {};
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(st.mtime));
}

bool CZipArchive::IsStorableName(const QString& name)
{
    if (name == QLatin1String("DOB.XML") || name == QLatin1String("BookMark.XML"))
        return true;
    const PageCode code = PageCodeFromEntryName(name);
    if (code == 0 || (code % 10000000) / 100 < 1)
        return false;
    // Built from the code again, so only the exact form the book writes passes (digits, case).
    return name == PageImageEntryName(code) || name == AnnotationEntryName(code) ||
           name == PdfMarkEntryName(code);
}

bool CZipArchive::CheckName(const QString& name)
{
    // A package being built (a packer, a fixture) names its own entries; the check guards what
    // a reader stores into an existing package.
    if (m_created || IsStorableName(name))
        return true;
    m_error = QString::fromUtf8("条目名无效：“%1”").arg(name);
    if (!m_loggedBadName)
    {
        m_loggedBadName = true;
        CFuncLog("CZipArchive::PutEntry:\t\t").LogString(0, QString::fromUtf8("拒绝写入无效的条目名“%1”").arg(name));
    }
    return false;
}

QStringList CZipArchive::EntryNames() const
{
    QStringList names;
    if (!m_zip)
        return names;
    const zip_int64_t count = zip_get_num_entries(m_zip, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        const char* raw = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), 0);
        if (!raw)
            continue;
        const QString name = QString::fromUtf8(raw);
        if (const auto it = m_pending.find(name); it != m_pending.end() && !it->second)
            continue;
        names.append(name);
    }
    for (const auto& [name, data] : m_pending)
        if (data && !ZipIndex(name))
            names.append(name);
    return names;
}
