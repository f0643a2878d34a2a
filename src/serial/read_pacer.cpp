#include "serial/read_pacer.h"

qint64 ReadPacer::passEnded(qint64 now, qint64 bytes)
{
    if (bytes <= 0)
        return 0;
    const bool trickle = m_lastData >= 0 && now - m_lastData <= 2 * Gather;
    m_lastData = now;
    return trickle && bytes < SmallPass ? Gather : 0;
}
