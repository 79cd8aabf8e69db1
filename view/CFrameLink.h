#pragma once
#include <QString>

// What the reader view needs from the main frame: the status panes, the page slider, closing the
// book and restarting the frame's one-shot timers. The frame implements it; tests may too.
class CFrameLink
{
public:
    virtual ~CFrameLink() = default;
    // Sets the text of a status pane (PaneId) and whether it is enabled.
    virtual void SetPane(int paneId, const QString& text, bool enabled) = 0;
    virtual void SetSliderPosition(int position) = 0;
    virtual int SliderPosition() const = 0;
    virtual void OnBookClose() = 0;
    // Restarts the contents and shelf timers (102, 105) and the bookmark list's timer (103).
    virtual void RestartBookTimers() = 0;
    // The frame's own part of a command's state: true when the frame owns the command.
    virtual bool FrameCommandState(int id, bool& enabled, bool& checked) const = 0;
    // A short notice in the status bar's message pane ("已经是最后一页").
    virtual void ShowStatusMessage(const QString& text) { Q_UNUSED(text); }
};
