// CountingDevice<Inner>: a device (the termios device, or the Win32 device) that counts the bytes
// read from it.
//
// A test waits on the count to know that the control has read what the far end wrote, and so
// can cut a stream into reads of its own choosing. Everything else is the inner device's.
#pragma once

#include "support/forwarding_device.h"

template<class Inner>
class CountingDevice final : public ForwardingDevice<Inner>
{
public:
    // `bytesRead` must outlive the device.
    explicit CountingDevice(qint64 &bytesRead) : m_bytesRead(bytesRead) {}

    IoResult read(char *buffer, qsizetype size) override
    {
        const IoResult r = ForwardingDevice<Inner>::read(buffer, size);
        if (r.status == IoResult::Done)
            m_bytesRead += r.count;
        return r;
    }

private:
    qint64 &m_bytesRead;
};
