// The receive-path benchmark: the real window and serial control on a pty, a writer process at
// the far end, offscreen. Prints one table (Markdown) of throughput, append cost, latency,
// memory, start-up time and event-loop stalls, each against its target. MB are 10^6 bytes.
//
//   receive_bench            run everything
//   receive_bench --receive-only   only the 10 MB receive run (to profile it)
//   receive_bench --box-open       only the 5 MB run while a message box stands open
//   receive_bench --shift-jis      only 10 MB of lines in UTF-8, the same in Shift_JIS, UTF-8 again
//   receive_bench --startup  (used by the benchmark itself) build and show the window once,
//                            print the time it was first painted and the resident set, and exit
#include "bench_text.h"
#include "far_end_process.h"
#include "probes.h"
#include "table.h"

#include "serial/termios_device.h"
#include "window/app_icon.h"
#include "window/form1.h"
#include "textview/receive_box.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <fcntl.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMB = 1'000'000;

// Each call makes a new TermiosDevice; the form builds its ports with it.
SerialControl::DeviceFactory termiosFactory()
{
    return [] { return std::make_unique<TermiosDevice>(); };
}

double megabytes(qint64 kib)
{
    // KiB into MB of 10^6 bytes: 1024 KiB gives 1.048576 MB.
    return double(kib) * 1024.0 / double(kMB);
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// Nearest rank: rank = ceil(q·n), clamped to 1..n. Of 1000 samples, q = 0.99 takes the 990th
// smallest; of 5, q = 0.5 takes the 3rd; q = 1.0 takes the largest. An empty list gives NaN.
double percentile(QList<qint64> values, double q)
{
    if (values.isEmpty())
        return NAN;
    std::sort(values.begin(), values.end());
    const qsizetype rank
        = qBound<qsizetype>(1, qsizetype(std::ceil(q * double(values.size()))), values.size());
    return ms(values[rank - 1]);
}

// The window as main() builds it, shown once; reports when its first paint is done.
int startupMode(int argc, char **argv)
{
    // Set before QApplication exists, since the platform plugin is chosen when it is built.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    QApplication::setWindowIcon(quilletIcon());
    // Only a warning; the start-up run goes on.
    if (QFontDatabase::families(QFontDatabase::Japanese).isEmpty())
        std::fprintf(stderr, "receive_bench: no font with Japanese characters\n");

    RecordingBoxes boxes;
    // Every port maps to an empty path; this mode never opens a port.
    Form1 form(
        boxes, [](int) { return QString(); }, termiosFactory());

    struct FirstPaint : QObject
    {
        qint64 ns = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            // Only the first paint is kept. The event is passed on unchanged.
            if (event->type() == QEvent::Paint && ns == 0)
                ns = steadyNs();
            return QObject::eventFilter(watched, event);
        }
    } firstPaint;
    form.installEventFilter(&firstPaint);
    form.show();
    // With no paint within 10 s, the moment of giving up stands in.
    if (!waitUntil([&] { return firstPaint.ns != 0; }, 10s))
        firstPaint.ns = steadyNs();
    const qint64 shownNs = firstPaint.ns;
    settle(500ms);
    // Two numbers on one line: the paint time on the steady clock and the resident KiB.
    // measureStartup parses exactly this.
    std::printf("%lld %lld\n", static_cast<long long>(shownNs),
                static_cast<long long>(residentKiB()));
    return 0;
}

struct Startup
{
    double medianMs = NAN;
    double idleMB = NAN;
};

Startup measureStartup(const QString &self)
{
    QList<qint64> times;
    QList<qint64> rss;
    // Five children. A run that times out or prints anything other than two fields is skipped, so
    // the median may come from fewer runs.
    for (int run = 0; run < 5; ++run) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        // Taken before start(), so the time covers exec, loading, building the application and the
        // first paint.
        const qint64 startNs = steadyNs();
        child.start(self, {QStringLiteral("--startup")});
        if (!child.waitForFinished(30'000))
            continue;
        const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 2)
            continue;
        // The child's paint time minus the parent's start time. Both come from the steady clock,
        // which the processes share.
        times.append(fields[0].toLongLong() - startNs);
        rss.append(fields[1].toLongLong());
    }
    Startup s;
    s.medianMs = percentile(times, 0.5);
    if (!rss.isEmpty()) {
        std::sort(rss.begin(), rss.end());
        // For an even count this takes the upper middle element: of 4 values, the one at index 2.
        s.idleMB = megabytes(rss[rss.size() / 2]);
    }
    return s;
}

struct Receive
{
    bool complete = false;
    bool textMatches = false;
    qint64 bytes = 0;
    double mbPerS = NAN;
    QList<double> msPerMB;
    double longestStallMs = NAN;
    double longestStallRunningPercent = NAN;
    qint64 appends = 0;
    qint64 held = 0;
    double cpuShare = NAN; // CPU time of the window's process over the run's wall time
    double cpuMsPerMB = NAN;
};

class Bench
{
public:
    // Port 1 resolves to the pty's slave; any other port has no path.
    Bench(FarEndProcess &far, const QString &slavePath)
        : m_far(far),
          m_form(
              m_boxes, [slavePath](int port) { return port == 1 ? slavePath : QString(); },
              termiosFactory()),
          m_watcher(m_form.Text2)
    {
    }

    bool open() { return showAndOpen(m_form); }

    // Empties the receive box the way the user does: a click, which also sends a CR.
    void clearBox()
    {
        // The CR this click sends is thrown away by the far end before its next request.
        m_form.Command1->click();
        settle(200ms);
    }

    // The stream of the benchmark's lines that fill `bytes` in UTF-8, sent in `encoding` (UTF-8
    // or Shift_JIS), the window set to it.
    Receive receive(qint64 bytes, bool keepText = false, LineEncoding encoding = LineEncoding::Utf8)
    {
        m_form.MSComm1->setEncoding(encoding);
        clearBox();
        const QList<benchtext::Mark> marks = benchtext::megabyteMarks(bytes);
        QList<qint64> counts;
        // marks[0] stands for the stream's start, so its count is not watched. The i-th count
        // reached means marks[i+1]'s share has shown.
        for (qsizetype i = 1; i < marks.size(); ++i)
            counts.append(marks[i].shownChars);
        m_watcher.expect(counts);
        // Cleared so that first() below is this stream's reply.
        m_far.replies.clear();
        m_stall.start();
        const double cpuBefore = cpuMs();
        m_far.request(
            {encoding == LineEncoding::ShiftJis ? FarRequest::StreamShiftJis : FarRequest::Stream,
             0, bytes});
        Receive r;
        r.complete
            = waitUntil([&] { return m_watcher.reachedAll() && !m_far.replies.isEmpty(); }, 300s);
        m_stall.stop();
        const double cpuUsed = cpuMs() - cpuBefore;
        r.longestStallMs = m_stall.longestMs();
        r.longestStallRunningPercent = m_stall.longestRunningPercent();
        r.appends = m_watcher.changes();
        // An incomplete run returns with only the stall figures and the change count.
        if (!r.complete)
            return r;
        const FarReply written = m_far.replies.first();
        r.bytes = written.bytes;
        const QList<qint64> &at = m_watcher.reachedNs();
        // Bytes as written, so a Shift_JIS run counts its encoded bytes. Time runs from the first
        // write to the last mark being reached. For example, 10,000,000 bytes in 0.5 s gives 20
        // MB/s.
        r.mbPerS = double(r.bytes) / kMB / (double(at.last() - written.firstNs) / 1e9);
        r.cpuShare = cpuUsed / ms(at.last() - written.firstNs);
        r.cpuMsPerMB = cpuUsed / (double(r.bytes) / kMB);
        for (qsizetype i = 0; i < at.size(); ++i) {
            // Each segment's time starts at the previous mark (the first at the first write) and
            // is divided by the segment's own size. A last segment of 0.5 MB taking 20 ms gives 40
            // ms/MB.
            const qint64 from = i == 0 ? written.firstNs : at[i - 1];
            const double mb = double(marks[i + 1].bytes - marks[i].bytes) / kMB;
            r.msPerMB.append(ms(at[i] - from) / mb);
        }
        // Lets any late changes land before the held count is read.
        settle(300ms);
        r.held = m_watcher.held();
        // With keepText the comparison is skipped. measureAll reads the resident set first and
        // compares through verify afterwards.
        if (keepText)
            return r;
        r.textMatches = m_form.Text2->toPlainText() == benchtext::shown(bytes);
        return r;
    }

    bool verify(qint64 bytes) const
    {
        return m_form.Text2->toPlainText() == benchtext::shown(bytes);
    }

    struct Latency
    {
        double medianMs = NAN;
        double p99Ms = NAN;
        double maxMs = NAN;
        bool complete = false;
    };

    // `writes` 16-byte lines, each written `gap` after the previous one showed in the box.
    Latency latency(int writes, std::chrono::milliseconds gap)
    {
        clearBox();
        QList<qint64> samples;
        for (int i = 0; i < writes; ++i) {
            // The mark is relative to what the box already holds, so each ping adds 15 to the
            // running count.
            m_watcher.expect({m_watcher.held() + 15}); // 14 characters and one line break
            m_far.replies.clear();
            m_far.request({FarRequest::Ping, i, 0});
            if (!waitUntil([&] { return m_watcher.reachedAll() && !m_far.replies.isEmpty(); }, 10s))
                return {};
            // From the child's first write to the watcher's stamp, both on the same clock.
            samples.append(m_watcher.reachedNs().first() - m_far.replies.first().firstNs);
            // The gap runs from the moment a line showed, not on a fixed schedule.
            settle(gap);
        }
        Latency l;
        // For example, 1000 writes must leave exactly 15000 characters in the box.
        l.complete = m_watcher.held() == qint64(writes) * 15;
        l.medianMs = percentile(samples, 0.5);
        l.p99Ms = percentile(samples, 0.99);
        l.maxMs = percentile(samples, 1.0);
        return l;
    }

    struct Send
    {
        bool whole = false;
        double seconds = NAN;
        double longestStallMs = NAN;
        double longestStallRunningPercent = NAN;
        qsizetype boxes = 0;
    };

    Send send(qint64 bytes)
    {
        m_form.Text1->setPlainText(benchtext::sendText(bytes));
        settle(300ms);
        m_far.replies.clear();
        // Drain goes first. The click below comes only after the child has answered Ready and is
        // about to read.
        m_far.request({FarRequest::Drain, 0, bytes});
        Send s;
        if (!waitUntil([&] { return !m_far.replies.isEmpty(); }, 10s))
            return s;
        // Counted from here, so only boxes shown during this send are reported.
        const qsizetype boxesBefore = m_boxes.shown.size();
        m_stall.start();
        const qint64 startNs = steadyNs();
        // Queued, so the click runs inside the event loop that waitUntil spins, where the stall
        // meter's ticks are handled.
        QTimer::singleShot(0, m_form.Command1, &QPushButton::click);
        // Two replies: Ready and the drain's own.
        const bool drained = waitUntil([&] { return m_far.replies.size() >= 2; }, 120s);
        settle(100ms);
        m_stall.stop();
        s.longestStallMs = m_stall.longestMs();
        s.longestStallRunningPercent = m_stall.longestRunningPercent();
        s.boxes = m_boxes.shown.size() - boxesBefore;
        if (!drained)
            return s;
        const FarReply &done = m_far.replies[1];
        s.whole = done.ok;
        // From just before the click to the child's last read, on the shared clock.
        s.seconds = double(done.lastNs - startNs) / 1e9;
        return s;
    }

    struct BoxOpen
    {
        bool complete
            = false; // the far end wrote everything and the box held it, the box still open
        bool textMatches = false;
        double longestWaitMs = NAN;
        double mbPerS = NAN;
        QString box;
    };

    // `bytes` streamed while a message box stands open. The box is "send buffer full": a large
    // send that the far end does not read (it reads only between requests) stops the line.
    BoxOpen receiveWhileBoxOpen(qint64 bytes)
    {
        clearBox();
        m_watcher.expect({benchtext::megabyteMarks(bytes).constLast().shownChars});
        BoxOpen r;
        bool shown = false;
        // The lambda notes that it ran, starts the stream and waits for it to show. It counts as
        // complete only if a box is still open at the end.
        m_boxes.whileShown = [&] {
            shown = true;
            m_far.replies.clear();
            m_far.request({FarRequest::Stream, 0, bytes});
            r.complete
                = waitUntil([&] { return m_watcher.reachedAll() && !m_far.replies.isEmpty(); },
                            300s)
                && m_boxes.open > 0;
        };
        const qsizetype boxesBefore = m_boxes.shown.size();
        m_form.Text1->setPlainText(QString(200'000, QLatin1Char('s')));
        QTimer::singleShot(0, m_form.Command1, &QPushButton::click);
        // Waits until the lambda has run and no box remains open.
        waitUntil([&] { return shown && m_boxes.open == 0; }, 300s);
        // Reset so that boxes shown later do not start another stream.
        m_boxes.whileShown = nullptr;
        if (m_boxes.shown.size() > boxesBefore)
            r.box = m_boxes.shown[boxesBefore];
        if (!r.complete)
            return r;
        const FarReply written = m_far.replies.first();
        r.longestWaitMs = ms(written.longestWaitNs);
        // The time runs to the moment the box reached its single mark, the stream's last.
        r.mbPerS = double(written.bytes) / kMB
            / (double(m_watcher.reachedNs().first() - written.firstNs) / 1e9);
        settle(100ms);
        r.textMatches = m_form.Text2->toPlainText() == benchtext::shown(bytes);
        return r;
    }

    void close() { m_form.close(); }
    const QStringList &boxesShown() const { return m_boxes.shown; }

private:
    // Initialised in declaration order. m_boxes must precede m_form, which takes it by reference,
    // and m_form must precede m_watcher, which takes its Text2.
    FarEndProcess &m_far;
    RecordingBoxes m_boxes;
    Form1 m_form;
    BoxWatcher m_watcher;
    StallMeter m_stall;
};

// --receive-only: one 10 MB run, one line of figures.
int receiveOnlyMode(Bench &bench)
{
    const Receive r = bench.receive(10 * kMB);
    std::printf("10 MB: %.1f MB/s, %lld changes, busy %.0f %%, %.1f ms CPU per MB, text %s\n",
                r.mbPerS, static_cast<long long>(r.appends), r.cpuShare * 100, r.cpuMsPerMB,
                r.textMatches ? "matches" : "DIFFERS");
    bench.close();
    // The exit status follows only the text comparison.
    return r.textMatches ? 0 : 1;
}

// --box-open: 5 MB received while a message box stands open, one line of figures.
// UTF-8, the same lines in Shift_JIS, UTF-8 again.
int shiftJisOnlyMode(Bench &bench)
{
    // UTF-8 runs come before and after, so the Shift_JIS run can be set against both.
    for (const LineEncoding e : {LineEncoding::Utf8, LineEncoding::ShiftJis, LineEncoding::Utf8}) {
        const Receive r = bench.receive(10 * kMB, false, e);
        std::printf("%s: %.2f MB, %.1f MB/s, %.0f ms CPU, text %s\n",
                    e == LineEncoding::Utf8 ? "utf-8" : "shift_jis", double(r.bytes) / kMB,
                    r.mbPerS, r.cpuMsPerMB * double(r.bytes) / kMB,
                    r.textMatches ? "matches" : "DIFFERS");
    }
    bench.close();
    return 0;
}

int boxOpenOnlyMode(Bench &bench)
{
    const Bench::BoxOpen r = bench.receiveWhileBoxOpen(5 * kMB);
    std::printf("5 MB with \"%s\" open: far end blocked at most %.1f ms, %.1f MB/s, text %s\n",
                qPrintable(r.box), r.longestWaitMs, r.mbPerS,
                r.complete && r.textMatches ? "matches" : "DIFFERS");
    bench.close();
    return r.complete && r.textMatches ? 0 : 1;
}

// Everything the whole run measures, in the order it measures it.
struct Measured
{
    Startup startup;
    double idleMB = NAN;
    Receive big;
    double heldMB = NAN;
    bool bigMatches = false;
    Receive small;
    Receive shiftJis; // the same lines as big's, in Shift_JIS
    Receive again;    // big's again, after the Shift_JIS run
    Bench::Latency latency;
    Bench::Latency busyLatency;
    Bench::Send send;
    Bench::BoxOpen boxOpen;

    bool ran() const
    {
        // True only when every run completed and every compared text matched. Start-up is not part
        // of it, and neither is any table target.
        return big.complete && bigMatches && small.complete && small.textMatches
            && shiftJis.complete && shiftJis.textMatches && again.complete && again.textMatches
            && latency.complete && busyLatency.complete && send.whole && boxOpen.complete
            && boxOpen.textMatches;
    }
};

Measured measureAll(Bench &bench, const Startup &startup)
{
    Measured m;
    m.startup = startup;
    // Read before the 10 MB run. heldMB is read after it, while the text is still in the box.
    m.idleMB = megabytes(residentKiB());
    m.big = bench.receive(10 * kMB, true);
    m.heldMB = megabytes(residentKiB());
    // Compared only after the resident set has been read.
    m.bigMatches = m.big.complete && bench.verify(10 * kMB);
    m.small = bench.receive(1 * kMB);
    // The same lines in Shift_JIS, in turn with UTF-8 again, so both meet the same machine.
    m.shiftJis = bench.receive(10 * kMB, false, LineEncoding::ShiftJis);
    m.again = bench.receive(10 * kMB);
    // An idle line: each write comes after 20 ms of silence (twice the box's batch interval; at
    // the tool's 9600 baud a 16-byte line alone takes 17 ms). A busy one: 2 ms between writes.
    m.latency = bench.latency(1000, 20ms);
    m.busyLatency = bench.latency(1000, 2ms);
    m.send = bench.send(1 * kMB);
    m.boxOpen = bench.receiveWhileBoxOpen(5 * kMB);
    bench.close();
    return m;
}

// The table's rows on the Shift_JIS run against UTF-8's (the mean of its runs before and after).
void encodingRows(const Measured &m, QList<Row> &rows)
{
    const Receive &sj = m.shiftJis;
    // Mean of the UTF-8 runs before and after. The time ratio divides bytes by rate on both sides,
    // so units cancel. For example, 10e6 bytes at a mean of 25 MB/s against 7e6 bytes at 14 MB/s
    // gives 500000 / 400000 = 1.25×.
    const double utf8Rate = (m.big.mbPerS + m.again.mbPerS) / 2;
    const double utf8Time = double(m.big.bytes) / utf8Rate;
    const double utf8CpuMs
        = (m.big.cpuMsPerMB + m.again.cpuMsPerMB) / 2 * double(m.big.bytes) / kMB;
    const double sjCpuMs = sj.cpuMsPerMB * double(sj.bytes) / kMB;
    rows.append(
        {QString::asprintf("throughput, the same lines in Shift_JIS (%.2f MB), text in box %s; "
                           "UTF-8 again after it",
                           double(sj.bytes) / kMB, sj.textMatches ? "matches" : "DIFFERS"),
         QString::asprintf("%.1f MB/s; %.1f MB/s", sj.mbPerS, m.again.mbPerS),
         QStringLiteral("≥ 0.8× UTF-8's"),
         yesNo(sj.complete && sj.textMatches && m.again.textMatches
               && sj.mbPerS >= 0.8 * utf8Rate)});
    rows.append(
        {QStringLiteral(
             "the same lines: time to take them in, Shift_JIS / UTF-8 (mean of the two runs)"),
         QString::asprintf("%.2f×", (double(sj.bytes) / sj.mbPerS) / utf8Time),
         {},
         {}});
    rows.append(
        {QStringLiteral(
             "the same lines: the window process's CPU for them, Shift_JIS / UTF-8 (mean of the two runs)"),
         QString::asprintf("%.2f× (%.0f / %.0f ms)", sjCpuMs / utf8CpuMs, sjCpuMs, utf8CpuMs),
         {},
         {}});
}

// The table's rows on receiving: throughput, append cost, latency.
void receiveRows(const Measured &m, QList<Row> &rows)
{
    // value() gives NaN for an empty list (an incomplete run), so the rows print nan instead of
    // reading out of range.
    const double firstMB = m.big.msPerMB.value(0, NAN);
    const double lastMB = m.big.msPerMB.value(m.big.msPerMB.size() - 1, NAN);
    const auto throughput = [&](const Receive &r, const char *name, bool matches, bool withTarget) {
        rows.append({QString::asprintf("throughput, %s stream (%.2f MB), text in box %s", name,
                                       double(r.bytes) / kMB, matches ? "matches" : "DIFFERS"),
                     QString::asprintf("%.1f MB/s", r.mbPerS),
                     withTarget ? QStringLiteral("≥ 16 MB/s") : QString(),
                     withTarget ? yesNo(r.complete && matches && r.mbPerS >= 16) : QString()});
    };
    throughput(m.small, "1 MB", m.small.textMatches, false);
    throughput(m.big, "10 MB", m.bigMatches, true);
    encodingRows(m, rows);
    rows.append({QStringLiteral("append cost: time per MB into the box, first MB of 10"),
                 QString::asprintf("%.1f ms/MB", firstMB),
                 {},
                 {}});
    rows.append({QStringLiteral("append cost: time per MB into the box, last MB of 10"),
                 QString::asprintf("%.1f ms/MB", lastMB),
                 {},
                 {}});
    // For example, a first MB of 40 ms and a last of 50 ms give 1.25×, which meets the target.
    rows.append({QStringLiteral("append cost, last / first"),
                 QString::asprintf("%.2f×", lastMB / firstMB), QStringLiteral("≤ 1.5×"),
                 yesNo(lastMB / firstMB <= 1.5)});
    rows.append({QStringLiteral("changes to the box during the 10 MB run"),
                 QString::number(m.big.appends),
                 {},
                 {}});
    rows.append(
        {QStringLiteral("window process during the 10 MB run: CPU per MB, busy (CPU / wall time)"),
         QString::asprintf("%.1f ms, %.0f %%", m.big.cpuMsPerMB, m.big.cpuShare * 100),
         {},
         {}});
    rows.append(
        {QStringLiteral("latency, 16-byte write to text in box, idle line (20 ms gaps), median"),
         QString::asprintf("%.2f ms", m.latency.medianMs),
         {},
         {}});
    rows.append({QStringLiteral("latency, idle line, p99 (max)"),
                 QString::asprintf("%.2f ms (%.2f)", m.latency.p99Ms, m.latency.maxMs),
                 QStringLiteral("≤ 5 ms"), yesNo(m.latency.complete && m.latency.p99Ms <= 5)});
    rows.append({QStringLiteral("latency, busy line (2 ms gaps), median / p99 (max)"),
                 QString::asprintf("%.2f / %.2f ms (%.2f)", m.busyLatency.medianMs,
                                   m.busyLatency.p99Ms, m.busyLatency.maxMs),
                 {},
                 {}});
}

// The table's rows on memory and start-up.
void memoryRows(const Measured &m, QList<Row> &rows)
{
    // Growth of this process's resident set while holding the text, per held character. Idle 30
    // MB, holding 70 MB and 10,000,000 characters give 4.0 bytes.
    const double perChar
        = m.big.held > 0 ? (m.heldMB - m.idleMB) * double(kMB) / double(m.big.held) : NAN;
    // This figure comes from the separate start-up children; the next row is this process's own.
    rows.append({QStringLiteral("resident set, fresh start, window shown"),
                 QString::asprintf("%.1f MB", m.startup.idleMB), QStringLiteral("≤ 40 MB"),
                 yesNo(m.startup.idleMB <= 40)});
    rows.append({QStringLiteral("resident set, idle with port open (benchmark process)"),
                 QString::asprintf("%.1f MB", m.idleMB),
                 {},
                 {}});
    rows.append({QString::asprintf("resident set holding 10 MB (%lld characters)",
                                   static_cast<long long>(m.big.held)),
                 QString::asprintf("%.1f MB", m.heldMB), QStringLiteral("≤ 120 MB"),
                 yesNo(m.heldMB <= 120)});
    rows.append(
        {QStringLiteral("bytes per held character"), QString::asprintf("%.1f", perChar), {}, {}});
    rows.append({QStringLiteral("start-up, exec to window shown (median of 5)"),
                 QString::asprintf("%.0f ms", m.startup.medianMs),
                 {},
                 {}});
}

// The table's rows on sending, the event loop's stalls and receiving with a box open.
void sendAndStallRows(const Measured &m, QList<Row> &rows)
{
    const Bench::Send &send = m.send;
    const Bench::BoxOpen &boxOpen = m.boxOpen;
    rows.append({QString::asprintf("sending 1 MB: reached the far end whole"),
                 send.whole ? QStringLiteral("yes") : QStringLiteral("**no**"),
                 {},
                 {}});
    rows.append({QStringLiteral("sending 1 MB: time to drain"),
                 QString::asprintf("%.2f s", send.seconds),
                 {},
                 {}});
    // Formats a stall cell as wall milliseconds followed by the share the thread ran.
    const auto stall = [](double wall, double running) {
        return QString::asprintf("%.1f ms (%.0f %%)", wall, running);
    };
    rows.append(
        {QStringLiteral("longest event-loop stall, sending 1 MB (share of it the thread ran)"),
         stall(send.longestStallMs, send.longestStallRunningPercent), QStringLiteral("≤ 50 ms"),
         yesNo(send.whole && send.longestStallMs <= 50)});
    rows.append(
        {QStringLiteral("longest event-loop stall, receiving 10 MB (share of it the thread ran)"),
         stall(m.big.longestStallMs, m.big.longestStallRunningPercent), QStringLiteral("≤ 50 ms"),
         yesNo(m.big.complete && m.big.longestStallMs <= 50)});
    rows.append(
        {QStringLiteral("longest event-loop stall, receiving 1 MB (share of it the thread ran)"),
         stall(m.small.longestStallMs, m.small.longestStallRunningPercent),
         {},
         {}});
    rows.append(
        {QString::asprintf(
             "receiving 5 MB while a message box stands open (%s): all in the box, in "
             "order, before the box closed",
             boxOpen.box.isEmpty() ? "no box" : qPrintable(boxOpen.box)),
         boxOpen.complete && boxOpen.textMatches ? QStringLiteral("yes") : QStringLiteral("**no**"),
         {},
         {}});
    rows.append(
        {QStringLiteral(
             "receiving 5 MB while a box stands open: longest the far end was blocked in write()"),
         QString::asprintf("%.1f ms", boxOpen.longestWaitMs), QStringLiteral("≤ 100 ms"),
         yesNo(boxOpen.complete && boxOpen.longestWaitMs <= 100)});
    rows.append({QStringLiteral("receiving 5 MB while a box stands open: throughput"),
                 QString::asprintf("%.1f MB/s", boxOpen.mbPerS),
                 {},
                 {}});
}

// What follows the table: the 10 MB run's cost per MB, and any box shown while sending.
void printDetails(const Measured &m, const Bench &bench)
{
    QStringList perMB;
    for (const double v : m.big.msPerMB)
        perMB.append(QString::number(v, 'f', 1));
    std::printf("\nms per MB through the 10 MB run: %s\n",
                qPrintable(perMB.join(QStringLiteral(", "))));
    if (m.send.boxes > 0)
        std::printf("message boxes while sending 1 MB: %lld (%s)\n",
                    static_cast<long long>(m.send.boxes),
                    qPrintable(bench.boxesShown().constLast()));
}

int benchMode(int argc, char **argv)
{
    // grantpt and unlockpt must succeed before the slave can be opened by path.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0) {
        std::fprintf(stderr, "receive_bench: no pty\n");
        return 2;
    }
    // The slave's path is read before the fork, while this process still holds the master.
    const QString slavePath = QString::fromLocal8Bit(::ptsname(master));
    FarEndProcess far(master); // before QApplication: the child must not inherit its threads
    if (!far.isValid()) {
        std::fprintf(stderr, "receive_bench: cannot start the far end\n");
        return 2;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    // Only after this are the far end's replies collected.
    far.watch();

    const bool receiveOnly = argc > 1 && qstrcmp(argv[1], "--receive-only") == 0;
    const bool shiftJisOnly = argc > 1 && qstrcmp(argv[1], "--shift-jis") == 0;
    const bool boxOpenOnly = argc > 1 && qstrcmp(argv[1], "--box-open") == 0;
    // Only the full run re-executes this binary with --startup; the single-run modes leave
    // start-up as NaN.
    const Startup startup = receiveOnly || boxOpenOnly || shiftJisOnly
        ? Startup{}
        : measureStartup(QCoreApplication::applicationFilePath());

    Bench bench(far, slavePath);
    // If the port does not open, the boxes shown meanwhile are printed as the cause.
    if (!bench.open()) {
        std::fprintf(stderr, "receive_bench: the port did not open: %s\n",
                     qPrintable(bench.boxesShown().join('\n')));
        return 2;
    }
    if (receiveOnly)
        return receiveOnlyMode(bench);
    if (shiftJisOnly)
        return shiftJisOnlyMode(bench);
    if (boxOpenOnly)
        return boxOpenOnlyMode(bench);

    const Measured measured = measureAll(bench, startup);
    QList<Row> rows;
    receiveRows(measured, rows);
    memoryRows(measured, rows);
    sendAndStallRows(measured, rows);
    printTable(rows);
    printDetails(measured, bench);
    // The exit status follows ran() alone, not whether the table's targets were met.
    return measured.ran() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The start-up child must branch off here, before benchMode opens a pty and forks a far end.
    if (argc > 1 && qstrcmp(argv[1], "--startup") == 0)
        return startupMode(argc, argv);
    return benchMode(argc, argv);
}
