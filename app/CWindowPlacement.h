#pragma once
#include <QRect>
#include <QString>
#include <optional>

class QWidget;

// The main window's stored placement ("Settings"/"WindowPos"): ten numbers "%u,%u,%d,%d,%d,%d,
// %d,%d,%d,%d" = flags, show command, minimised x, y, maximised x, y, and the normal rectangle
// left, top, right, bottom (right and bottom exclusive).
struct CWindowPlacement
{
    static constexpr unsigned kRestoreToMaximised = 2;
    static constexpr unsigned kShowNormal = 1;
    static constexpr unsigned kShowMinimised = 2;
    static constexpr unsigned kShowMaximised = 3;

    unsigned flags = 0;
    unsigned showCmd = kShowNormal;
    int minX = -1, minY = -1, maxX = -1, maxY = -1;
    QRect normal;

    // The placement of a text that reads as ten numbers; none otherwise.
    static std::optional<CWindowPlacement> Parse(const QString& text);
    QString Format() const;

    // The window's placement now: its normal rectangle, and flags 2 when it is maximised.
    static CWindowPlacement FromWindow(const QWidget& window);
    // Gives the window its normal rectangle; answers whether it should be shown maximised.
    bool ApplyTo(QWidget& window) const;
};
