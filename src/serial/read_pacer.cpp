#include "serial/read_pacer.h"

qint64 ReadPacer::passEnded(qint64 now, qint64 bytes)
{
    if (bytes <= 0)
        return 0;
    const qint64 since = m_lastData >= 0 ? now - m_lastData : -1;
    m_lastData = now;
    // bytes / since < GatherAtMost / Gather, without dividing.
    const bool trickle = since >= 0 && since <= 2 * Gather && bytes * Gather < GatherAtMost * since;
    return trickle ? Gather : 0;
}
