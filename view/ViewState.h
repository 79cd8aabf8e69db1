#pragma once
#include <QColor>
#include <QRect>
#include <QString>

#include "kit/CommandIds.h"

// What the settings dialog chose for viewing: turning direction, the automatic speeds, the zoom
// step, the paper image and the folder books are saved to.
struct ViewSettings
{
    int rotateDir = 0; // 0 anticlockwise, 1 clockwise
    int scrollSpeed = 10;
    int flipSpeed = 1; // seconds per page
    int zoomStepIndex = 1;
    int scaleStep = 20; // percent per zoom level: 10 for choice 0, else 20
    QString background;      // the paper image on display
    QString backgroundSaved; // the one confirmed last, which a cancelled dialog goes back to
    QString savePath;
    bool operator==(const ViewSettings&) const = default;
};

// The display state of the reader view as one value: size mode and zoom, the layout's result,
// rotation, the mouse tool, the hand, the automatic modes, the display options, the drawing
// colour and width, and whether the find bar is open. The page-view core owns the one instance
// and changes it only through its own methods; every change ends in one StateChanged(). The
// enabling rules of the commands read it and never write it.
struct ViewState
{
    bool fitWidth = true;
    bool fitPage = false;
    bool sameSize = false;
    int zoomLevel = 0;    // steps of settings.scaleStep from 100 %
    float scale = 0;      // the layout's factor from page pixels to the screen
    bool canZoomIn = true;
    bool canZoomOut = true;
    QRect dest;           // the page's rectangle in scroll coordinates (empty: none laid out)
    int rotation = 0;     // net quarter turns of the page on display (+1 clockwise)
    int tool = TOOL_NONE;
    bool hand = false;
    bool autoFlip = false;
    bool autoScroll = false;
    bool optimised = false; // "优化显示"
    bool night = false;     // "夜间模式"
    bool paper = true;      // "背景": the paper image blended in
    QRgb colour = 0xFF00FF00;
    int lineWidth = 2;
    bool findOpen = false;
    ViewSettings settings;

    bool AnySizeMode() const { return fitPage || fitWidth || sameSize; }
    bool operator==(const ViewState&) const = default;
};
