#pragma once
#include <QString>

// What the settings dialog hands the reader view for a preview, or on OK.
struct CSettingsPreview
{
    QString committedBackground; // the background path the dialog was opened with
    int rotateDir = 0;
    QString background;
    int flipSpeed = 1;
    int scrollSpeed = 10;
    int zoomStepChoice = 1;
    QString bookFolder;
};
