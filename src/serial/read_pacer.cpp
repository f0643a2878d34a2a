#include "serial/read_pacer.h"

ReadPacer::Time ReadPacer::passEnded(Time now, qint64 bytes)
{
    if (bytes <= 0)
        return Time::zero();
    const bool soon = m_ready && now - *m_ready <= Soon;
    // bytes / (now - m_lastData) < GatherAtMost / Gather, without dividing; the first pass is not slow.
    const bool slow
        = m_lastData && bytes * Gather.count() < GatherAtMost * (now - *m_lastData).count();
    const Time hold = soon && slow ? Gather : Time::zero();
    m_lastData = now;
    m_ready = now + hold;
    return hold;
}
