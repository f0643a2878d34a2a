// ScriptedDevice: a SerialDevice whose reads, counters and failures a test writes down.
//
// The test keeps the ScriptedLine; the control owns the device made from it. Each queued step is
// one read's answer: data, EAGAIN, a hang-up (read 0) or an error. Its watch is on an eventfd (an
// event object on Windows) that is readable while steps wait, so the control is driven as a tty
// drives it.
#pragma once

#include "serial/comm_error.h"
#include "serial/serial_device.h"
#include "serial/serial_control.h"

#include <QByteArray>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

struct ScriptedLine
{
    ScriptedLine();
    ~ScriptedLine();

    struct Step
    {
        IoResult::Status status = IoResult::Done;
        QByteArray data;
        int error = 0;
    };

    void pushData(const QByteArray &bytes);
    void pushWouldBlock();
    void pushHangUp(int error = EIO);
    void pushFailure(int error);
    void wake();
    void settle(); // no steps left: clear readiness

    std::deque<Step> steps;
    std::optional<ErrorCounters> counters; // nothing: the device keeps no counters
    std::optional<CommError> openError;
    qsizetype writeRoom = -1; // bytes the device takes before EAGAIN; -1 without limit
    std::optional<IoResult> writeFailure;

    bool isOpen = false;
    int opens = 0;
    int closes = 0;
    QString openedPath;
    LineSettings settings;
    QByteArray written;
    QByteArray unsentAtClose;
    QStringList *journal = nullptr; // shared with FakeTexts to check the order of steps
#ifdef _WIN32
    void *event = nullptr; // a manual-reset event object, set while steps wait
#else
    int eventFd = -1;
#endif
};

class ScriptedDevice final : public SerialDevice
{
public:
    explicit ScriptedDevice(std::shared_ptr<ScriptedLine> line) : m_line(std::move(line)) {}

    void open(const QString &path, const LineSettings &settings) override;
    void apply(const LineSettings &settings) override { m_line->settings = settings; }
    void close(const QByteArray &unsent) override;
    QString path() const override { return m_line->openedPath; }
    DeviceWatch *watch(QObject *parent) override;
    IoResult read(char *buffer, qsizetype size) override;
    IoResult write(const char *data, qsizetype size) override;
    std::optional<ErrorCounters> counters() override { return m_line->counters; }

private:
    std::shared_ptr<ScriptedLine> m_line;
};

// A control whose every port is `path` on the scripted line.
std::unique_ptr<SerialControl> scriptedControl(const std::shared_ptr<ScriptedLine> &line,
                                               const QString &path
                                               = QStringLiteral("/dev/scripted0"));
