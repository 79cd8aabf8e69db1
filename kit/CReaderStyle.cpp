#include "kit/CReaderStyle.h"

#include <QHash>
#include <QIcon>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QStyleOptionToolBar>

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

void CReaderStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionToolBar*>(option);
    if (element != CE_ToolBar || !bar || bar->toolBarArea != Qt::TopToolBarArea ||
        !(option->state & State_Horizontal) || !widget || !qobject_cast<const QMainWindow*>(widget->parentWidget()) ||
        baseStyle()->name().compare("fusion", Qt::CaseInsensitive) != 0)
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Lighter at the top, the window's colour at the bottom; a light row along the top, and a
    // dark row along the bottom, under which the last row of bars also has a light one.
    const QRect r = option->rect;
    const QColor window = option->palette.window().color();
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, window.lighter(104));
    gradient.setColorAt(1, window);
    painter->fillRect(r, gradient);
    const QColor light(255, 255, 255, 90), dark(0, 0, 0, 60);
    const auto row = [&](int y, const QColor& colour) { painter->fillRect(QRect(r.left(), y, r.width(), 1), colour); };
    if (bar->positionOfLine == QStyleOptionToolBar::End || bar->positionOfLine == QStyleOptionToolBar::OnlyOne)
    {
        row(r.bottom(), light);
        row(r.bottom() - 1, dark);
    }
    else
        row(r.bottom(), dark);
    row(r.top(), light);
}
