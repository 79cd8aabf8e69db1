#pragma once
#include "view/CFrameLink.h"

// A frame that shows nothing and owns no command: tests and benchmarks that need a view without
// the main window use it, or derive and override only what they watch.
class CQuietFrameLink : public CFrameLink
{
public:
    void SetPane(int, const QString&, bool) override {}
    void SetSliderPosition(int) override {}
    int SliderPosition() const override { return 0; }
    void OnBookClose() override {}
    void RestartBookTimers() override {}
    bool FrameCommandState(int, bool&, bool&) const override { return false; }
};
