// CountingDevice: a termios device that counts the bytes read from it.
//
// A test waits on the count to know that the control has read what the far end wrote, and so
// can cut a stream into reads of its own choosing. Everything else is the termios device's.
#pragma once

#include "serial/serial_device.h"
#include "serial/termios_device.h"

class CountingDevice final : public SerialDevice
{
public:
    // `bytesRead` must outlive the device.
    explicit CountingDevice(qint64 &bytesRead) : m_bytesRead(bytesRead) {}

    void open(const QString &path, const LineSettings &settings) override
    {
        m_device.open(path, settings);
    }
    void apply(const LineSettings &settings) override { m_device.apply(settings); }
    void close(const QByteArray &unsent) override { m_device.close(unsent); }
    QString path() const override { return m_device.path(); }
    DeviceWatch *watch(QObject *parent) override { return m_device.watch(parent); }
    IoResult read(char *buffer, qsizetype size) override;
    IoResult write(const char *data, qsizetype size) override { return m_device.write(data, size); }
    std::optional<ErrorCounters> counters() override { return m_device.counters(); }

private:
    TermiosDevice m_device;
    qint64 &m_bytesRead;
};
