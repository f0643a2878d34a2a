#include "serial/read_pacer.h"

qint64 ReadPacer::passEnded(qint64 now, qint64 bytes)
{
    if (bytes <= 0)
        return 0;
    const bool soon = m_ready >= 0 && now - m_ready <= Soon;
    // bytes / (now - m_lastData) < GatherAtMost / Gather, without dividing.
    const bool slow = bytes * Gather < GatherAtMost * (now - m_lastData);
    const qint64 hold = soon && slow ? Gather : 0;
    m_lastData = now;
    m_ready = now + hold;
    return hold;
}
