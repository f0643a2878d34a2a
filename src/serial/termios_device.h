// TermiosDevice: a serial line opened through POSIX termios, with what the system offers beyond it
// (any rate, the error counters, a device's class) through termios_native.h.
//
// open() first looks at the node without opening it (stat) and refuses anything that is not a
// terminal device (a regular file, a directory, a FIFO, a socket, a character device the system
// files under another class): nothing is created, written or truncated. It then refuses a port that
// another program holds (device_facts.h): any other process with the same device open (for a
// pty, on the same devpts instance), locked or not, as far as this user can see, and any live
// process a UUCP lock file in the lock folders names; a process tied to the device only as its
// controlling terminal, with no descriptor on it, does not count, and this program writes no lock
// file. This is checked before the open (so another program's line is not disturbed) and again
// once flock and TIOCEXCL are held (so a program that opened meanwhile is not missed; after that
// the kernel keeps out every program but root's, and a cooperating one by its flock). A held
// port is refused as a busy one is (CommError::PortBusy, naming each program and its process id).
// It opens the node non-blocking, close-on-exec and without becoming its controlling terminal,
// checks that it is a terminal, refuses a port in another program's exclusive mode, takes an
// exclusive flock and TIOCEXCL (a device that knows no TIOCEXCL is fine), saves the device's
// settings (its rate included, whatever it is), applies raw mode at the given line settings (any
// rate the system can write: termios_native.h) (no flow control, breaks and bytes in error marked
// in the stream with PARMRK, never BRKINT), reads them back and refuses the open if the device did not take them,
// then asserts DTR and drops RTS: Linux raises both as a port opens, and this program does no RTS
// handling, so RTS stays low while the port is open (a device without modem lines, such as a
// pty, answers ENOTTY or EINVAL, which is fine). On any refusal it throws CommError with the fd
// closed and the lock released. A rate the driver does not take exactly is refused, never rounded.
// While the line is open, LineRescue knows its saved settings (termios_rescue.h).
// close() drains within a bound, flushes the rest, drops DTR, restores the saved settings,
// unlocks and closes; it never throws and never hangs on the kernel's closing wait.
#pragma once

#include "serial/serial_device.h"
#include "serial/termios_native.h"

#include <QStringList>

class TermiosDevice final : public SerialDevice
{
public:
    // `lockFolders`: where UUCP lock files are looked for (uucpLockFolders() on the machine).
    TermiosDevice();
    explicit TermiosDevice(QStringList lockFolders);
    ~TermiosDevice() override;
    TermiosDevice(const TermiosDevice &) = delete;
    TermiosDevice &operator=(const TermiosDevice &) = delete;

    void open(const QString &path, const LineSettings &settings) override;
    void apply(const LineSettings &settings) override;
    void close(const QByteArray &unsent) override;

    QString path() const override { return m_path; }
    DeviceWatch *watch(QObject *parent) override;
    // The open descriptor, or -1: for tests that ask the driver directly.
    int handle() const { return m_fd; }

    IoResult read(char *buffer, qsizetype size) override;
    IoResult write(const char *data, qsizetype size) override;
    std::optional<ErrorCounters> counters() override;

private:
    void configure(const LineSettings &settings);
    // Throws the refusal of a port that another program holds, if one does.
    void refuseHeld(const QString &path) const;
    void release();

    QStringList m_lockFolders;
    QString m_path;
    int m_fd = -1;
    TermiosNative::Saved m_saved;
    int m_rescueSlot = -1;
    LineSettings m_settings;
    bool m_countersUnsupported = false;
};
