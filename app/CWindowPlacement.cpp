#include "app/CWindowPlacement.h"

#include <QWidget>
#include <cstdio>

std::optional<CWindowPlacement> CWindowPlacement::Parse(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    CWindowPlacement p;
    int l = 0, t = 0, r = 0, b = 0;
    const int n = std::sscanf(bytes.constData(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &p.flags, &p.showCmd, &p.minX,
                              &p.minY, &p.maxX, &p.maxY, &l, &t, &r, &b);
    if (n != 10)
        return std::nullopt;
    p.normal = QRect(l, t, r - l, b - t);
    return p;
}

QString CWindowPlacement::Format() const
{
    return QString::asprintf("%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", flags, showCmd, minX, minY, maxX, maxY, normal.left(),
                             normal.top(), normal.left() + normal.width(), normal.top() + normal.height());
}

CWindowPlacement CWindowPlacement::FromWindow(const QWidget& window)
{
    CWindowPlacement p;
    const bool maximised = window.isMaximized();
    p.flags = maximised ? kRestoreToMaximised : 0;
    p.showCmd = window.isMinimized() ? kShowMinimised : maximised ? kShowMaximised : kShowNormal;
    p.normal = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    return p;
}

bool CWindowPlacement::ApplyTo(QWidget& window) const
{
    if (normal.isValid())
        window.setGeometry(normal);
    // A window closed while minimised comes back the way it was before it was minimised.
    return showCmd == kShowMaximised || (showCmd == kShowMinimised && (flags & kRestoreToMaximised));
}
