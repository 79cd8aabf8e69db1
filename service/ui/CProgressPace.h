#pragma once
#include <QtGlobal>

// When a progress display may change: never sooner than kGap after the last change, or after
// the start for the first one. Then n changes take at least n × kGap, so a run of any length
// shows at most 30 a second, and so does every second within it, however its timer fires (a
// 30 Hz timer that fires a little early would otherwise show 31 in some second). Times are
// nanoseconds of one steady clock. A value; any thread, one at a time.
class CProgressPace
{
public:
    static constexpr qint64 kPerSecond = 30;
    static constexpr qint64 kGap = 1'000'000'000 / kPerSecond + 1;
    // The interval to poll at: a little over kGap, so polls are seldom turned away.
    static constexpr int kPollMs = 34;

    void Start(qint64 now) { m_last = now; }
    // True when a change may be shown at now; the caller then shows it and calls Shown(now).
    bool MayShow(qint64 now) const { return now - m_last >= kGap; }
    void Shown(qint64 now) { m_last = now; }

private:
    qint64 m_last = 0;
};
