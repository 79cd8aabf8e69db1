#pragma once
#include "view/CPageViewCore.h"
#include "view/CReaderView.h"

// Changes one viewing setting of a reader view as the settings dialog would, through its core.
template <typename T, typename V> void SetViewSetting(CReaderView& view, T ViewSettings::*field, V value)
{
    ViewSettings settings = view.State().settings;
    settings.*field = static_cast<T>(value);
    view.Core().SetSettings(settings);
}
