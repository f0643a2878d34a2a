// FramePacer: when text that keeps arriving is shown, so that a stream costs few frames.
//
// Each frame costs the window system a round trip and the process a few wake-ups, whatever it
// shows. So arriving text is shown at once after a quiet spell (LongFrame since the last frame:
// an echo is not held back); while text keeps coming, with the arrival that finds the last frame
// at least ShortFrame old and ReadsPerFrame arrivals waiting, or LongFrame old; and else by a
// timer, set for a little after the next arrival is due (twice the usual gap between arrivals,
// at least 1 ms) but never before ShortFrame after the last frame, nor later than 1.5 × LongFrame
// after the first text that waits. A steady trickle is so shown with its own arrivals and needs no
// wake-up of its own, a fast stream shows every ShortFrame, and the end of any stream shows soon
// after it. Times are durations since any fixed point of a steady clock; nothing fails.
#pragma once

#include <chrono>

class FramePacer
{
public:
    using Time = std::chrono::microseconds;
    static constexpr Time ShortFrame = std::chrono::milliseconds(16);
    static constexpr Time LongFrame = std::chrono::milliseconds(50);
    static constexpr int ReadsPerFrame = 8;

    struct Decision
    {
        bool showNow = false;
        Time timerAt{}; // when not shown now: when the timer shows it
    };

    // Text arrived at `now`.
    Decision arrived(Time now);
    // A frame showed all that waited at `now`.
    void shown(Time now);

private:
    Time m_lastShown = -LongFrame;
    Time m_lastArrival = -LongFrame;
    Time m_firstWaiting{}; // when the first text that waits arrived; meaningful while m_waiting > 0
    Time m_gap = LongFrame; // the usual gap between arrivals, smoothed
    int m_waiting = 0;
};
