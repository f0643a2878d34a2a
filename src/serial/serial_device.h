// SerialDevice: what the serial control needs of an open line.
//
// open() either leaves the device fully open (settings taken, port held for this program) or
// throws CommError and leaves nothing open. A port that another program holds is refused there
// (CommError::PortBusy, naming the holders where the system tells them): finding the holders is
// each platform device's own job (the termios device looks for every other process with the
// device open and for live UUCP lock files; on Windows the system refuses a second open itself),
// so the control above knows nothing of it. read() and write() never block: they report data,
// WouldBlock, HungUp or Failed with the system's error number, and throw nothing. close() is best effort and never
// throws; it is bounded in time. A test can put a scripted device in place of the real one.
#pragma once

#include "serial/device_watch.h"
#include "serial/error_counters.h"
#include "serial/line_settings.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

struct IoResult
{
    enum Status { Done, WouldBlock, HungUp, Failed };
    Status status = Done;
    qsizetype count = 0; // bytes moved, with Done
    int error = 0;       // the system's error number (errno, GetLastError()), with HungUp or Failed

    static IoResult done(qsizetype n) { return {Done, n, 0}; }
};

class SerialDevice
{
public:
    virtual ~SerialDevice() = default;

    virtual void open(const QString &path, const LineSettings &settings) = 0;
    // Applies new settings to the open device; throws and keeps the old ones if refused.
    virtual void apply(const LineSettings &settings) = 0;
    // Sends what it can of `unsent` within the time the line needs for it plus a margin (a few
    // seconds at most), discards what is left, restores the device's own settings, lets go of it.
    virtual void close(const QByteArray &unsent) = 0;

    virtual QString path() const = 0;
    // A new watch on the open device, owned by `parent`, or nullptr where there is nothing to
    // watch (the control then reads only when asked).
    virtual DeviceWatch *watch(QObject *parent) = 0;

    virtual IoResult read(char *buffer, qsizetype size) = 0;
    virtual IoResult write(const char *data, qsizetype size) = 0;

    // The port's error counters, or nothing where the device keeps none.
    virtual std::optional<ErrorCounters> counters() = 0;

protected:
    // apply() as every device does it: `configure(settings)` sets the open line up or throws. If it
    // refuses `next`, the line is set up at `previous` again (a refusal of that is dropped, so the
    // caller hears the first) and the first refusal is thrown on.
    template<class Configure>
    static void applyWithRollback(Configure configure, const LineSettings &next,
                                  LineSettings previous)
    {
        try {
            configure(next);
        } catch (...) {
            try {
                configure(previous);
            } catch (...) {
            }
            throw;
        }
    }
};
