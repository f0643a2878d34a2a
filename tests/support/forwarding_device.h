// ForwardingDevice<Inner>: a serial device that hands every call to a device of its own, for
// test and bench devices that watch or change one call and leave the rest to a real device.
//
// It owns the inner device, default-constructed; inner() reaches it, for a test that writes
// to the line past the control. Each call does and fails exactly as the inner device's does.
#pragma once

#include "serial/serial_device.h"

template<class Inner>
class ForwardingDevice : public SerialDevice
{
public:
    void open(const QString &path, const LineSettings &settings) override
    {
        m_device.open(path, settings);
    }
    void apply(const LineSettings &settings) override { m_device.apply(settings); }
    void close(const QByteArray &unsent) override { m_device.close(unsent); }
    QString path() const override { return m_device.path(); }
    DeviceWatch *watch(QObject *parent) override { return m_device.watch(parent); }
    IoResult read(char *buffer, qsizetype size) override { return m_device.read(buffer, size); }
    IoResult write(const char *data, qsizetype size) override { return m_device.write(data, size); }
    std::optional<ErrorCounters> counters() override { return m_device.counters(); }

    Inner &inner() { return m_device; }

private:
    Inner m_device;
};
