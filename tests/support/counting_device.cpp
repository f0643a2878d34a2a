/*
 * Passes each read to the inner device and adds the bytes of every completed read to the shared
 * count.
 */
#include "support/counting_device.h"

IoResult CountingDevice::read(char *buffer, qsizetype size)
{
    const IoResult r = m_device.read(buffer, size);
    if (r.status == IoResult::Done)
        m_bytesRead += r.count;
    return r;
}
