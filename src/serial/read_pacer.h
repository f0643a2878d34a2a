// ReadPacer: how long the serial control leaves a line unread after a read pass, so that a line
// that trickles costs a wake-up per gathering rather than one per arrival.
//
// A pass that took data within Soon of when the line was last ready to be read (the end of the
// last pass that took data, or of the gathering it began), on a line slow enough that Gather
// brings fewer than GatherAtMost bytes, is part of a trickle: what follows is left to gather for
// Gather and then read in one pass. Anything else lets the next arrival be read at once: the first
// arrival after a quiet spell (an echo, a reply), arrivals further apart than Soon, a faster line
// (read as fast as it comes, so nothing waits in the kernel beyond a gathering of GatherAtMost
// bytes), a pass that took nothing (news of an error or a hang-up). Times are microseconds on any
// steady clock; nothing fails.
#pragma once

#include <QtGlobal>

class ReadPacer
{
public:
    static constexpr qint64 Gather = 20'000;
    static constexpr qint64 Soon = 10'000;
    static constexpr qint64 GatherAtMost = 512;

    // A pass that took `bytes` ended at `now`: how long to leave the line unread, 0 for not at all.
    qint64 passEnded(qint64 now, qint64 bytes);

private:
    qint64 m_lastData = -1; // when the last pass that took data ended; -1: none yet
    qint64 m_ready = -1;    // when the line was then ready to be read again
};
