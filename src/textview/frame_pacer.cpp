/*
 * Decides, for each arrival of text, whether it is shown now or by a timer. arrived() smooths the
 * gap between arrivals and counts what waits; shown() resets that count.
 */
#include "textview/frame_pacer.h"

#include <algorithm>

using namespace std::chrono_literals;

FramePacer::Decision FramePacer::arrived(Time now)
{
    const Time gap = std::clamp<Time>(now - m_lastArrival, 0us, LongFrame);
    // An eighth of each new gap enters the average: a 10 ms gap on a 50 ms average gives (350 +
    // 10) / 8 = 45 ms.
    m_gap = (7 * m_gap + gap) / 8;
    m_lastArrival = now;
    if (m_waiting++ == 0)
        m_firstWaiting = now;
    const Time since = now - m_lastShown;
    if (since >= LongFrame || (since >= ShortFrame && m_waiting >= ReadsPerFrame))
        return {true, now};
    const Time nextDue = now + std::max<Time>(1ms, 2 * m_gap);
    const Time latest = m_firstWaiting + LongFrame * 3 / 2;
    return {false, std::max(m_lastShown + ShortFrame, std::min(nextDue, latest))};
}

void FramePacer::shown(Time now)
{
    m_lastShown = now;
    m_waiting = 0;
}
