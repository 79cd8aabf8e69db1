/*
 * Replaces two standard icons with SVG resources and leaves the others to the base style.
 * IconResource decides which, and standardIcon keeps what it made in m_icons.
 */
#include "kit/CReaderStyle.h"

#include <QHash>
#include <QIcon>

#include "kit/CSvgIcon.h"

CReaderStyle::CReaderStyle() = default;

QString CReaderStyle::IconResource(StandardPixmap icon)
{
    switch (icon)
    {
    case SP_ToolBarHorizontalExtensionButton: return ":/qvx/icons/extension-h.svg";
    case SP_ToolBarVerticalExtensionButton: return ":/qvx/icons/extension-v.svg";
    default: return {};
    }
}

QIcon CReaderStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    const QString resource = IconResource(icon);
    if (resource.isEmpty())
        return QProxyStyle::standardIcon(icon, option, widget);
    // One icon each, made once: every menu bar and tool bar asks again.
    auto it = m_icons.find(int(icon));
    // The cache is mutable because this const method fills it on the first request.
    if (it == m_icons.end())
        it = m_icons.insert(int(icon), SvgIcon(resource));
    return *it;
}
