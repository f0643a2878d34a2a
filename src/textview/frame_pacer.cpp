#include "textview/frame_pacer.h"

#include <algorithm>

FramePacer::Decision FramePacer::arrived(qint64 now)
{
    const qint64 gap = std::clamp<qint64>(now - m_lastArrival, 0, LongFrame);
    m_gap = (7 * m_gap + gap) / 8;
    m_lastArrival = now;
    if (m_waiting++ == 0)
        m_firstWaiting = now;
    const qint64 since = now - m_lastShown;
    if (since >= LongFrame || (since >= ShortFrame && m_waiting >= ReadsPerFrame))
        return {true, now};
    const qint64 nextDue = now + std::max<qint64>(1000, 2 * m_gap);
    const qint64 latest = m_firstWaiting + LongFrame * 3 / 2;
    return {false, std::max(m_lastShown + ShortFrame, std::min(nextDue, latest))};
}

void FramePacer::shown(qint64 now)
{
    m_lastShown = now;
    m_waiting = 0;
    m_firstWaiting = -1;
}
