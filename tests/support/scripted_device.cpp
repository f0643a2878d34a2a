/*
 * Plays back a test's script through the SerialDevice interface. A ScriptedLine, shared by the
 * test and every device built on it, holds queued read answers, write limits and failures, and
 * records what the control did: opens, closes, settings, bytes written and an optional journal.
 * Each push call queues one step and raises the line's readiness signal, a manual-reset event on
 * Windows and an eventfd elsewhere. read() takes steps from the front and clears the signal only
 * when it finds the queue empty, so the watch keeps reporting readability while a step waits.
 * scriptedControl() wires a SerialControl whose devices all share one line.
 */
#include "support/scripted_device.h"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <QPointer>
#include <QTimer>
#include <QWinEventNotifier>

#include <windows.h>

namespace {

// Readable while the line's event is set; writable whenever write interest is on, as an eventfd is.
// While interest stays on, the next offer comes from a short timer, not a posted call: a stream of
// posted calls would keep Windows's timer messages (the test's own timers among them) from coming.
class EventWatch final : public DeviceWatch
{
public:
    EventWatch(HANDLE event, QObject *parent) : DeviceWatch(parent), m_notifier(event, this)
    {
        connect(&m_notifier, &QWinEventNotifier::activated, this, [this] {
            // Waiting again before the reader runs, as the Win32 device's watch does, so that a
            // modal box opened from inside it still hears the line.
            m_notifier.setEnabled(false);
            m_notifier.setEnabled(true);
            emit readable();
        });
        m_again.setSingleShot(true);
        m_again.setInterval(1);
        connect(&m_again, &QTimer::timeout, this, &EventWatch::offerWrite);
    }
    // Once stop() has run, neither read nor write interest can be turned back on.
    void setReadWanted(bool wanted) override { m_notifier.setEnabled(wanted && !m_stopped); }
    void setWriteWanted(bool wanted) override
    {
        // std::exchange returns the old interest, so only a change from off to on posts an offer;
        // further calls with true while an offer is queued or the timer runs add nothing.
        const bool was = std::exchange(m_writeWanted, wanted && !m_stopped);
        if (!m_writeWanted)
            m_again.stop();
        else if (!was) // else an offer is on its way already
            QMetaObject::invokeMethod(this, &EventWatch::offerWrite, Qt::QueuedConnection);
    }
    void stop() override
    {
        m_stopped = true;
        m_writeWanted = false;
        m_again.stop();
        m_notifier.setEnabled(false);
    }

private:
    void offerWrite()
    {
        if (!m_writeWanted)
            return;
        // The writable slot may turn interest off, so it is checked again before the timer is
        // re-armed; while it stays on, one offer follows about every millisecond.
        emit writable();
        if (m_writeWanted && !m_again.isActive())
            m_again.start();
    }

    QWinEventNotifier m_notifier;
    QTimer m_again;
    bool m_writeWanted = false;
    bool m_stopped = false;
};

} // namespace

// Manual-reset and unsignalled at first: the event stays set after the notifier has seen it, until
// settle() resets it on an empty read.
ScriptedLine::ScriptedLine() : event(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ScriptedLine::~ScriptedLine()
{
    ::CloseHandle(event);
}

void ScriptedLine::wake()
{
    ::SetEvent(event);
}

void ScriptedLine::settle()
{
    ::ResetEvent(event);
}

DeviceWatch *ScriptedDevice::watch(QObject *parent)
{
    return new EventWatch(m_line->event, parent);
}
#else
#include "serial/fd_watch.h"

#include <sys/eventfd.h>
#include <unistd.h>

ScriptedLine::ScriptedLine() : eventFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ScriptedLine::~ScriptedLine()
{
    ::close(eventFd);
}

void ScriptedLine::wake()
{
    // Adds one to the eventfd's counter, which makes it readable; several wakes before a read just
    // add up.
    const quint64 one = 1;
    [[maybe_unused]] const auto n = ::write(eventFd, &one, sizeof one);
}

void ScriptedLine::settle()
{
    // A read returns the counter and zeroes it, so the fd stays unreadable until the next wake; on
    // a zero counter the nonblocking read fails with EAGAIN and changes nothing.
    quint64 value = 0;
    [[maybe_unused]] const auto n = ::read(eventFd, &value, sizeof value);
}

DeviceWatch *ScriptedDevice::watch(QObject *parent)
{
    return new FdWatch(m_line->eventFd, parent);
}
#endif

void ScriptedLine::pushData(const QByteArray &bytes)
{
    steps.push_back({IoResult::Done, bytes, 0});
    wake();
}

void ScriptedLine::pushWouldBlock()
{
    steps.push_back({IoResult::WouldBlock, {}, 0});
    wake();
}

void ScriptedLine::pushHangUp(int error)
{
    steps.push_back({IoResult::HungUp, {}, error});
    wake();
}

void ScriptedLine::pushFailure(int error)
{
    steps.push_back({IoResult::Failed, {}, error});
    wake();
}

void ScriptedDevice::open(const QString &path, const LineSettings &settings)
{
    // Thrown before any state changes, so a refused open counts no open and leaves the line as it
    // was.
    if (m_line->openError)
        throw *m_line->openError;
    m_line->isOpen = true;
    ++m_line->opens;
    m_line->openedPath = path;
    m_line->settings = settings;
    if (m_line->journal)
        *m_line->journal << QStringLiteral("open");
}

void ScriptedDevice::close(const QByteArray &unsent)
{
    m_line->isOpen = false;
    ++m_line->closes;
    m_line->unsentAtClose = unsent;
    if (m_line->journal)
        *m_line->journal << QStringLiteral("close");
}

IoResult ScriptedDevice::read(char *buffer, qsizetype size)
{
    auto &steps = m_line->steps;
    // Readiness is cleared only here, on a read that finds nothing, so a watch fires again for as
    // long as steps remain.
    if (steps.empty()) {
        m_line->settle();
        return {IoResult::WouldBlock, 0, 0};
    }
    ScriptedLine::Step &step = steps.front();
    // A would-block, hang-up or failure step answers exactly one read, with no bytes and the
    // step's error.
    if (step.status != IoResult::Done) {
        const IoResult r{step.status, 0, step.error};
        steps.pop_front();
        return r;
    }
    // A data step can span several reads: 10 queued bytes read with size 4 copy 4, leave 6 at the
    // front and keep the step.
    const qsizetype n = qMin(size, step.data.size());
    std::memcpy(buffer, step.data.constData(), size_t(n));
    step.data.remove(0, n);
    if (step.data.isEmpty())
        steps.pop_front();
    return IoResult::done(n);
}

IoResult ScriptedDevice::write(const char *data, qsizetype size)
{
    // While writeFailure is set, every write returns it and nothing is recorded.
    if (m_line->writeFailure)
        return *m_line->writeFailure;
    qsizetype n = size;
    // With writeRoom 5, a write of 8 takes 5 and leaves 0 room; the next write then takes nothing
    // and gets WouldBlock.
    if (m_line->writeRoom >= 0) {
        n = qMin(size, m_line->writeRoom);
        m_line->writeRoom -= n;
    }
    if (n == 0)
        return {IoResult::WouldBlock, 0, 0};
    m_line->written.append(data, n);
    if (m_line->journal)
        *m_line->journal << QStringLiteral("write:") + QString::fromUtf8(data, n);
    return IoResult::done(n);
}

std::unique_ptr<SerialControl> scriptedControl(const std::shared_ptr<ScriptedLine> &line,
                                               const QString &path)
{
    // The port number is ignored, so every index names `path`; each device made shares `line`, so
    // a reopen sees the same script and counters.
    return std::make_unique<SerialControl>(
        [path](int) { return path; }, [line] { return std::make_unique<ScriptedDevice>(line); });
}
