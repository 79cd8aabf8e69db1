#pragma once
#include <QHash>
#include <QIcon>
#include <QProxyStyle>

// The platform's style, with the standard icons the window asks for as it is built drawn from
// the program's own vector icons: Qt's own are PNG files, and reading the first of them makes
// the image reader load every image-format plug-in there is, on the way to the first page.
class CReaderStyle final : public QProxyStyle
{
public:
    CReaderStyle();

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    // A main window's horizontal tool bar at the top: the platform style's background and edge
    // lines, the lines filled as one-pixel rows. Qt's raster engine hands a drawn line longer
    // than about a hundred pixels to its thread pool in pieces and waits for them, for each of
    // the bars' edges in every frame; a filled row is one span. The pixels are the same.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    // The resource of the program's own icon for a standard icon; empty when Qt's is used.
    static QString IconResource(StandardPixmap icon);

private:
    mutable QHash<int, QIcon> m_icons;
};
