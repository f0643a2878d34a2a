// What reading costs while a line error's message box stands open, against the same stream with
// no box: the real window, real Qt message boxes and the serial control, port 1 on a pty.
//
//   error_box_bench [--lines N] [--rate BYTES_PER_S] [--runs K]
//
// A pty cannot carry a line error, so the device under the control is the termios device with one
// thing added: on request its next read gives the kernel's mark of a break ("\377 \0 \0"), which
// opens the break's box from inside the read pass, as on a real UART. Then a writer process at
// the pty's master sends N lines of 43 bytes (50,000 unless asked) in writes of 16 bytes at most
// (a UART's FIFO), paced at the rate (100 kB/s unless asked; 0: as fast as the pty takes them).
// Runs alternate, with and without the box, K times each (3 unless asked); each prints the
// control's CPU time per MB, its reads, the receive box's appends and paints and the event loop's
// wake-ups per second, and the medians follow. Use the platform of your choice (QT_QPA_PLATFORM:
// xcb under Xvfb is closest to the program, offscreen needs no display).
#include "serial/termios_device.h"
#include "support/forwarding_device.h"
#include "textview/receive_box.h"
#include "window/form1.h"
#include "window/qt_message_boxes.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kLineWidth = 43;
constexpr qint64 kWriteAtMost = 16;
const QByteArray kStart = "start\n"; // written first: its read carries the break's mark

qint64 nowNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

double cpuMs()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

QByteArray stream(int lines)
{
    QByteArray all;
    all.reserve(qsizetype(lines) * kLineWidth);
    for (int n = 0; n < lines; ++n) {
        all += QByteArray::number(n).rightJustified(7, '0') + ' ';
        for (int i = 8; i < kLineWidth - 1; ++i)
            all += char('a' + (n + i) % 26);
        all += '\n';
    }
    return all;
}

// The far end: for each byte read from `orders`, 's' writes kStart, 'g' writes the stream paced at
// `rate`; end of file ends it.
[[noreturn]] void farEnd(int master, int orders, const QByteArray &all, qint64 rate)
{
    char order = 0;
    while (::read(orders, &order, 1) == 1) {
        if (order == 's') {
            if (::write(master, kStart.constData(), size_t(kStart.size())) != kStart.size())
                _exit(1);
            continue;
        }
        const qint64 start = nowNs();
        qint64 at = 0;
        while (at < all.size()) {
            qint64 due = std::min<qint64>(all.size(), at + kWriteAtMost);
            if (rate > 0)
                due = std::min(due, (nowNs() - start) * rate / 1'000'000'000 + kWriteAtMost);
            if (due <= at) {
                const timespec pause{0, 50'000};
                ::nanosleep(&pause, nullptr);
                continue;
            }
            const ssize_t n = ::write(master, all.constData() + at, size_t(due - at));
            if (n > 0)
                at += n;
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                _exit(2);
        }
    }
    _exit(0);
}

// The termios device, counting reads; on request the next read gives a break's mark.
class MarkingDevice final : public ForwardingDevice<TermiosDevice>
{
public:
    struct Tally
    {
        bool markBreak = false;
        qint64 reads = 0;
    };
    explicit MarkingDevice(Tally &tally) : m_tally(tally) {}

    IoResult read(char *buffer, qsizetype size) override
    {
        ++m_tally.reads;
        if (m_tally.markBreak && size >= 3) {
            m_tally.markBreak = false;
            std::memcpy(buffer, "\377\0\0", 3);
            return IoResult::done(3);
        }
        return ForwardingDevice::read(buffer, size);
    }
    std::optional<ErrorCounters> counters() override { return std::nullopt; }

private:
    Tally &m_tally;
};

struct PaintCounter : QObject
{
    qint64 paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct Run
{
    bool box = false;
    double seconds = 0;
    double cpuMsPerMB = 0;
    double readsPerS = 0;
    double appendsPerS = 0;
    double paintsPerS = 0;
    double wakeUpsPerS = 0;
};

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

qint64 argument(int argc, char **argv, const char *name, qint64 fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], name) == 0)
            return QByteArray(argv[i + 1]).toLongLong();
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    const int lines = int(argument(argc, argv, "--lines", 50'000));
    const qint64 rate = argument(argc, argv, "--rate", 100'000);
    const int runs = int(argument(argc, argv, "--runs", 3));
    const QByteArray all = stream(lines);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int orders[2];
    if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0
        || ::pipe2(orders, O_CLOEXEC) < 0) {
        std::fprintf(stderr, "error_box_bench: no pty or pipe\n");
        return 2;
    }
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    const pid_t child = ::fork(); // before QApplication: the child is a plain one-threaded process
    if (child == 0) {
        ::close(orders[1]);
        farEnd(master, orders[0], all, rate);
    }
    ::close(master);
    ::close(orders[0]);
    const auto order = [&](char c) { return ::write(orders[1], &c, 1) == 1; };

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QtMessageBoxes boxes;
    MarkingDevice::Tally tally;
    Form1 form(
        boxes, [slave](int port) { return port == 1 ? slave : QString(); },
        [&tally] { return std::make_unique<MarkingDevice>(tally); });
    PaintCounter painted;
    form.Text2->viewport()->installEventFilter(&painted);
    qint64 appends = 0;
    QObject::connect(form.Text2, &ReceiveBox::textChanged, [&] { ++appends; });
    qint64 wakeUps = 0;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                     [&] { ++wakeUps; });
    form.show();

    // Each run: a click (empties the box, opens the port the first time), the start line (with the
    // break's mark when the box is wanted), the box, the stream; the run ends when the receive box
    // holds it all, and the box is closed.
    QList<Run> results;
    int run = 0;
    int step = 0;
    Run current;
    double cpuAtStart = 0;
    qint64 startNs = 0, readsAtStart = 0, appendsAtStart = 0, paintsAtStart = 0, wakeUpsAtStart = 0;
    const qint64 expected = kStart.size() + all.size();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (step == 0) {
            current = Run{};
            current.box = run % 2 == 0;
            form.Command1->click();
            tally.markBreak = current.box;
            step = order('s') ? 1 : 9;
        } else if (step == 1) {
            if (form.Text2->store().size() < kStart.size()
                || (current.box && !QApplication::activeModalWidget()))
                return;
            cpuAtStart = cpuMs();
            startNs = nowNs();
            readsAtStart = tally.reads;
            appendsAtStart = appends;
            paintsAtStart = painted.paints;
            wakeUpsAtStart = wakeUps;
            step = order('g') ? 2 : 9;
        } else if (step == 2) {
            if (form.Text2->store().size() < expected)
                return;
            current.seconds = double(nowNs() - startNs) / 1e9;
            current.cpuMsPerMB = (cpuMs() - cpuAtStart) / (double(all.size()) / 1e6);
            current.readsPerS = double(tally.reads - readsAtStart) / current.seconds;
            current.appendsPerS = double(appends - appendsAtStart) / current.seconds;
            current.paintsPerS = double(painted.paints - paintsAtStart) / current.seconds;
            current.wakeUpsPerS = double(wakeUps - wakeUpsAtStart) / current.seconds;
            std::printf(
                "%-8s %7.2f s  %6.1f ms CPU/MB  reads %6.0f/s  appends %6.0f/s  paints %4.0f/s  wake-ups %6.0f/s\n",
                current.box ? "box" : "no box", current.seconds, current.cpuMsPerMB,
                current.readsPerS, current.appendsPerS, current.paintsPerS, current.wakeUpsPerS);
            std::fflush(stdout);
            results.append(current);
            if (QWidget *box = QApplication::activeModalWidget())
                box->close();
            step = ++run < 2 * runs ? 0 : 9;
        } else {
            poll.stop();
            form.close();
            app.quit();
        }
    });
    poll.start(50);
    app.exec();
    ::close(orders[1]);
    ::waitpid(child, nullptr, 0);

    for (const bool box : {false, true}) {
        QList<double> cpu, reads, wakes;
        for (const Run &r : results)
            if (r.box == box) {
                cpu.append(r.cpuMsPerMB);
                reads.append(r.readsPerS);
                wakes.append(r.wakeUpsPerS);
            }
        std::printf("median, %s: %.1f ms CPU/MB, reads %.0f/s, wake-ups %.0f/s (%lld runs)\n",
                    box ? "under a break's box" : "no box", median(cpu), median(reads),
                    median(wakes), static_cast<long long>(cpu.size()));
    }
    return results.size() == 2 * runs ? 0 : 1;
}
