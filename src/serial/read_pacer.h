// ReadPacer: how long the serial control leaves a line unread after a read pass, so that a line
// that trickles costs a wake-up per gathering rather than one per arrival.
//
// A pass that took data within Soon of when the line was last ready to be read (the end of the
// last pass that took data, or of the gathering it began), on a line slow enough that Gather
// brings fewer than GatherAtMost bytes, is part of a trickle: what follows is left to gather for
// Gather and then read in one pass. Anything else lets the next arrival be read at once: the first
// arrival after a quiet spell (an echo, a reply), arrivals further apart than Soon, a faster line
// (read as fast as it comes, so nothing waits in the kernel beyond a gathering of GatherAtMost
// bytes), a pass that took nothing (news of an error or a hang-up). Times are durations since any
// fixed point of a steady clock (the control's PaceClock); nothing fails.
#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

class ReadPacer
{
public:
    using Time = std::chrono::microseconds;
    static constexpr Time Gather = std::chrono::milliseconds(20);
    static constexpr Time Soon = std::chrono::milliseconds(10);
    static constexpr qint64 GatherAtMost = 512;

    // A pass that took `bytes` ended at `now`: how long to leave the line unread, zero for not at all.
    Time passEnded(Time now, qint64 bytes);

private:
    std::optional<Time> m_lastData; // when the last pass that took data ended
    std::optional<Time> m_ready;    // when the line was then ready to be read again
};
