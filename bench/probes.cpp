/*
 * Measures the window from inside its own process. StallMeter compares the ticks of a precise 2 ms
 * timer against the steady clock and the thread's CPU time. BoxWatcher stamps the receive box's
 * growth on each textChanged signal. waitUntil and settle spin the event loop, so the timer and
 * the signal keep being handled while the benchmark waits. All times come from steadyNs, the clock
 * the far-end process also stamps its replies with.
 */
#include "probes.h"

#include "far_end_process.h"
#include "procfs.h"

#include "window/form1.h"
#include "textview/receive_box.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPushButton>

#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

constexpr auto kTick = 2ms;

qint64 threadCpuNs()
{
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    // User plus system time of the calling thread, turned from seconds and microseconds into
    // nanoseconds.
    return (qint64(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1'000'000 + u.ru_utime.tv_usec
            + u.ru_stime.tv_usec)
        * 1000;
}

} // namespace

StallMeter::StallMeter()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTick);
    connect(&m_timer, &QTimer::timeout, this, &StallMeter::tick);
}

void StallMeter::start()
{
    m_longestNs = 0;
    m_longestCpuNs = 0;
    m_lastNs = steadyNs();
    m_lastCpuNs = threadCpuNs();
    m_timer.start();
}

double StallMeter::longestRunningPercent() const
{
    // The gap includes the tick itself, because the CPU time noted between two ticks spans the
    // whole interval. For example, 8 ms late with 5 ms of CPU gives 5 / (8 + 2) = 50 %.
    const double gap = double(m_longestNs + std::chrono::nanoseconds(kTick).count());
    return qMin(100.0, 100.0 * double(m_longestCpuNs) / gap);
}

void StallMeter::tick()
{
    const qint64 now = steadyNs();
    const qint64 cpu = threadCpuNs();
    // How much longer than one tick the interval took: a tick 12 ms after the last one gives 10
    // ms, and one exactly on time gives 0.
    const qint64 late = now - m_lastNs - std::chrono::nanoseconds(kTick).count();
    if (late > m_longestNs) {
        m_longestNs = late;
        // CPU time is kept only for the longest gap, so the percentage describes that same
        // interval.
        m_longestCpuNs = cpu - m_lastCpuNs;
    }
    m_lastNs = now;
    m_lastCpuNs = cpu;
}

BoxWatcher::BoxWatcher(ReceiveBox *box) : m_box(box)
{
    connect(box, &ReceiveBox::textChanged, this, &BoxWatcher::changed);
}

void BoxWatcher::expect(const QList<qint64> &marks)
{
    m_marks = marks;
    m_reachedNs.clear();
    m_changes = 0;
    // The first call stamps any marks the current count already meets. The counter is then reset,
    // so that call is not counted as a change.
    changed();
    m_changes = 0;
}

qint64 BoxWatcher::held() const
{
    return m_box->store().utf16Size();
}

void BoxWatcher::changed()
{
    ++m_changes;
    const qint64 count = held();
    const qint64 now = steadyNs();
    // One change can pass several marks, and each gets the same time. Marks must rise; a smaller
    // mark after a larger one that is not yet met holds back the ones behind it.
    while (m_reachedNs.size() < m_marks.size() && count >= m_marks[m_reachedNs.size()])
        m_reachedNs.append(now);
}

qint64 residentKiB()
{
    return procfs::statusKiB(procfs::Self, "VmRSS:");
}

bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    // A heartbeat, so that the deadline is seen even when nothing else happens.
    QTimer heartbeat;
    // Wakes WaitForMoreEvents at least every 50 ms, so the deadline is checked with about that
    // resolution.
    heartbeat.start(50ms);
    const QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void settle(std::chrono::milliseconds time)
{
    bool over = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.callOnTimeout([&] { over = true; });
    timer.start(time);
    // The extra second keeps waitUntil's own deadline from ending before the timer fires.
    waitUntil([&] { return over; }, time + 1s);
}

bool showAndOpen(Form1 &form)
{
    form.show();
    settle(300ms);
    form.Command1->click();
    settle(300ms);
    // The port's state after the click has had 300 ms to take effect.
    return form.MSComm1->PortOpen();
}
