// End to end against a peer: Quillet and CuteCom (Debian's general serial terminal) each take
// in the same stream on a private X display, in the same run, alternately. Each program's port
// is a pty bound over /dev/ttyS0 in a private mount namespace (run as root, or where user
// namespaces are allowed), so no real device is opened. MB are 10^6 bytes.
//
//   peer_bench [--mb N] [--runs R] [--trickle-runs T] [--peer PROGRAM]
//
// A run writes N MB of 64-byte numbered lines as fast as the pty takes them; it ends when the
// program's main thread has been idle for a second after the last byte was read. Its time runs
// from the first byte written to the last moment the main thread used the CPU, so it covers
// taking the text in and showing it. Quillet's box is then copied and checked to hold exactly
// the stream.
//
// A trickle run writes an 80-byte line every 7 ms (about what 115200 baud carries) for 10 s, as
// a device that logs does, and notes what the program's process (all its threads) used meanwhile:
// CPU time (/proc/<pid>/stat) and wake-ups, counted as the voluntary context switches of all its
// threads (/proc/<pid>/task/*/status: each is a sleep that a wake-up ends), also of its main
// thread alone. --mb 0 or --runs 0 leaves the stream runs out, --trickle-runs 0 the trickle.
#include "desktop.h"
#include "port_pty.h"
#include "port_namespace.h"
#include "procfs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMB = 1'000'000;
constexpr QPoint kText2{32 + 249 / 2, 176 + 57 / 2};
constexpr QPoint kCommand1{152 + 137 / 2, 256 + 25 / 2};
constexpr QPoint kPeerOpen{50, 43}; // the peer's "Open" button in its default layout

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether the process holds a descriptor on the port (the pty bound over it).
bool holdsPort(qint64 pid)
{
    for (const QString &target : procfs::openFiles(pid)) {
        if (target == QLatin1String(PortNamespace::PortNode)
            || target.startsWith(QLatin1String("/dev/pts/")))
            return true;
    }
    return false;
}

bool waitFor(const std::function<bool()> &done, std::chrono::milliseconds limit)
{
    const qint64 until = nowNs() + std::chrono::nanoseconds(limit).count();
    while (!done()) {
        if (nowNs() > until)
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    return true;
}

QByteArray stream(qint64 bytes)
{
    QByteArray out;
    out.reserve(bytes);
    for (qint64 n = 0; out.size() + 64 <= bytes; ++n) {
        QByteArray line = QByteArray::number(n).rightJustified(7, '0') + ' ';
        while (line.size() < 63)
            line += char('a' + (n + line.size()) % 26);
        out += line + '\n';
    }
    return out;
}

// Line n of the trickle: 80 bytes, CR LF at its end.
QByteArray trickleLine(qint64 n)
{
    QByteArray line = QByteArray::number(n).rightJustified(7, '0') + " t=";
    while (line.size() < 78)
        line += char('A' + (n + line.size()) % 26);
    return line + "\r\n";
}

struct Result
{
    bool ok = false;
    double mbPerS = 0;
    QString note;
    // A trickle run: per second of it, the process's CPU ms and wake-ups; lines written.
    double cpuMsPerS = 0;
    double wakeupsPerS = 0;
    double mainWakeupsPerS = 0;
    qint64 lines = 0;
};

class Runner
{
public:
    Runner(Desktop &desktop, QString quillet, QString peer)
        : m_desktop(desktop),
          m_quillet(quillet),
          m_peer(peer)
    {
        // The peer's settings: one session on the port at the tool's speed, in a home of its own.
        const QString config = m_home.filePath(QStringLiteral(".config/CuteCom"));
        QDir().mkpath(config);
        QFile conf(config + QStringLiteral("/CuteCom5.conf"));
        if (conf.open(QIODevice::WriteOnly))
            conf.write(
                "[CuteCom]\nsession=bench\n\n[sessions]\n1\\BaudRate=9600\n1\\DataBits=8\n1\\Device="
                + QByteArray(PortNamespace::PortNode)
                + "\n1\\FlowControl=0\n1\\OpenMode=3\n1\\Parity=0\n1\\StopBits=1\n1\\autoReconnect=false\n"
                  "1\\name=bench\n1\\showCtrlCharacters=false\n1\\showTimestamp=false\nsize=1\n");
    }

    // text empty: a trickle run.
    Result run(bool peer, const QByteArray &text)
    {
        Result r;
        PortPty far(PortNamespace::PortNode);
        if (!far.valid()) {
            r.note = far.why();
            return r;
        }
        QProcess program;
        QProcessEnvironment env = m_desktop.environment();
        if (peer) {
            env.insert(QStringLiteral("HOME"), m_home.path());
            env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_home.filePath(QStringLiteral(".config")));
        }
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        dieWithParent(program);
        program.start(peer ? m_peer : m_quillet,
                      peer ? QStringList{QStringLiteral("-s"), QStringLiteral("bench")}
                           : QStringList{});
        const auto stop = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(10000);
        });
        QStringList windows;
        const QString title = peer ? QStringLiteral("CuteCom - bench") : QStringLiteral("Form1");
        if (!program.waitForStarted(30000)
            || !waitFor(
                [&] {
                    return !(windows = m_desktop.windows(program.processId(), title)).isEmpty();
                },
                30s)) {
            r.note = QStringLiteral("no window");
            return r;
        }
        const QString window = windows.first();
        const qint64 pid = program.processId();
        if (!m_desktop.focus(window) || !m_desktop.click(window, peer ? kPeerOpen : kCommand1)
            || !waitFor([&] { return holdsPort(pid); }, 30s)) {
            r.note = QStringLiteral("the port did not open: ") + m_desktop.lastError();
            return r;
        }
        // Idle before the stream starts.
        qint64 cpu = procfs::mainThreadCpuNs(pid);
        qint64 changed = nowNs();
        const auto idleFor = [&](qint64 ns) {
            const qint64 c = procfs::mainThreadCpuNs(pid);
            if (c != cpu) {
                cpu = c;
                changed = nowNs();
            }
            return nowNs() - changed > ns;
        };
        waitFor([&] { return idleFor(300'000'000); }, 30s);

        if (text.isEmpty())
            return trickle(pid, far);

        qsizetype offset = 0;
        const qint64 startNs = nowNs();
        far.startWriting([&] {
            const QByteArray chunk = text.mid(offset, 64 * 1024);
            offset += chunk.size();
            return chunk;
        });
        if (!waitFor(
                [&] {
                    return (idleFor(1'000'000'000) && !far.writing() && far.unread() == 0)
                        || far.writeFailed();
                },
                600s)
            || far.writeFailed()) {
            r.note = QStringLiteral("the stream did not go through");
            return r;
        }
        r.mbPerS = double(text.size()) / kMB / (double(changed - startNs) / 1e9);
        r.ok = true;
        if (!peer) {
            const QByteArray sentinel = "sentinel";
            std::optional<QByteArray> copy;
            r.ok = m_desktop.setClipboard(sentinel) && m_desktop.focus(window)
                && m_desktop.click(window, kText2)
                && m_desktop.keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")})
                && waitFor([&] { return (copy = m_desktop.clipboard()) && *copy != sentinel; }, 60s)
                && *copy == text;
            r.note = r.ok ? QStringLiteral("text in box exact")
                          : QStringLiteral("text in box DIFFERS");
        }
        return r;
    }

private:
    static constexpr auto kTrickleGap = 7ms;
    static constexpr auto kTrickleTime = 10s;

    // An 80-byte line every 7 ms, on a schedule (not 7 ms after each write), from a thread of its
    // own; the process's CPU time and wake-ups from the first line to 100 ms after the last.
    Result trickle(qint64 pid, PortPty &far)
    {
        Result r;
        const qint64 lines = kTrickleTime / kTrickleGap;
        std::atomic<bool> failed{false};
        const qint64 cpuBefore = procfs::cpuNs(pid);
        const procfs::Wakeups before = procfs::wakeups(pid);
        const qint64 startNs = nowNs();
        std::thread writer([&] {
            const auto start = std::chrono::steady_clock::now();
            for (qint64 n = 0; n < lines && !failed; ++n) {
                std::this_thread::sleep_until(start + n * kTrickleGap);
                if (!far.send(trickleLine(n)))
                    failed = true;
            }
        });
        writer.join();
        QThread::msleep(100);
        const qint64 cpuAfter = procfs::cpuNs(pid);
        const procfs::Wakeups after = procfs::wakeups(pid);
        const double seconds = double(nowNs() - startNs) / 1e9;
        if (failed || cpuBefore < 0 || cpuAfter < 0) {
            r.note = QStringLiteral("the trickle did not go through");
            return r;
        }
        r.ok = waitFor([&] { return far.unread() == 0; }, 10s);
        r.lines = lines;
        r.cpuMsPerS = double(cpuAfter - cpuBefore) / 1e6 / seconds;
        r.wakeupsPerS = double(after.all - before.all) / seconds;
        r.mainWakeupsPerS = double(after.main - before.main) / seconds;
        r.note = r.ok ? QStringLiteral("all read") : QStringLiteral("NOT all read");
        return r;
    }

    Desktop &m_desktop;
    QString m_quillet;
    QString m_peer;
    QTemporaryDir m_home;
};

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    PortNamespace ns = PortNamespace::enter(); // first of all: nothing may reach the real node
    QCoreApplication app(argc, argv);
    qint64 mb = 10;
    int runs = 3;
    int trickleRuns = 3;
    QString peer = QStringLiteral("cutecom");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--mb"))
            mb = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--trickle-runs"))
            trickleRuns = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--peer"))
            peer = args[i + 1];
    }
    if (!ns.ready()) {
        std::fprintf(stderr, "peer_bench: no private mount namespace for the port: %s\n",
                     qPrintable(ns.why()));
        return 2;
    }
    Desktop desktop;
    if (!desktop.start()) {
        std::fprintf(stderr, "peer_bench: no X display: %s\n", qPrintable(desktop.lastError()));
        return 2;
    }
    const QByteArray text = stream(mb * kMB);
    Runner runner(desktop, QStringLiteral(QUILLET_EXECUTABLE), peer);
    QList<double> ours, theirs;
    bool exact = true;
    for (int i = 0; i < runs && mb > 0; ++i) {
        for (const bool isPeer : {false, true}) {
            const Result r = runner.run(isPeer, text);
            std::fprintf(stderr, "run %d, %s: %s %.1f MB/s %s\n", i + 1,
                         isPeer ? "peer" : "quillet", r.ok ? "ok" : "FAILED", r.mbPerS,
                         qPrintable(r.note));
            if (!r.ok && !isPeer)
                exact = false;
            (isPeer ? theirs : ours).append(r.mbPerS);
        }
    }
    QList<double> ourCpu, theirCpu, ourWake, theirWake, ourMainWake, theirMainWake;
    qint64 lines = 0;
    bool trickled = true;
    for (int i = 0; i < trickleRuns; ++i) {
        for (const bool isPeer : {false, true}) {
            const Result r = runner.run(isPeer, QByteArray());
            std::fprintf(
                stderr, "trickle %d, %s: %s %.1f ms/s CPU, %.0f wake-ups/s (main thread %.0f) %s\n",
                i + 1, isPeer ? "peer" : "quillet", r.ok ? "ok" : "FAILED", r.cpuMsPerS,
                r.wakeupsPerS, r.mainWakeupsPerS, qPrintable(r.note));
            trickled = trickled && r.ok;
            lines = r.lines;
            (isPeer ? theirCpu : ourCpu).append(r.cpuMsPerS);
            (isPeer ? theirWake : ourWake).append(r.wakeupsPerS);
            (isPeer ? theirMainWake : ourMainWake).append(r.mainWakeupsPerS);
        }
    }
    std::printf("| measure | result | target | met |\n|---|---:|---|---|\n");
    if (runs > 0 && mb > 0) {
        const double q = median(ours);
        const double p = median(theirs);
        std::printf(
            "| %lld MB stream end to end under Xvfb, Quillet (median of %d), text in box %s | %.1f MB/s |  |  |\n",
            static_cast<long long>(mb), runs, exact ? "exact" : "DIFFERS", q);
        std::printf("| the same stream, %s in the same run (median of %d) | %.1f MB/s |  |  |\n",
                    qPrintable(peer), runs, p);
        std::printf("| Quillet / %s | %.1f× | ≥ 3× | %s |\n", qPrintable(peer), p > 0 ? q / p : 0.0,
                    p > 0 && q / p >= 3 && exact ? "yes" : "**no**");
    }
    if (trickleRuns > 0) {
        const double linesPerS
            = double(lines) / (double(std::chrono::milliseconds(10s).count()) / 1e3);
        const double qc = median(ourCpu), pc = median(theirCpu);
        const double qw = median(ourWake), pw = median(theirWake);
        std::printf(
            "| an 80-byte line every 7 ms for 10 s (%lld lines), Quillet's process (median of %d): CPU, wake-ups "
            "(main thread) | %.1f ms/s, %.0f/s (%.0f/s)%s |  |  |\n",
            static_cast<long long>(lines), trickleRuns, qc, qw, median(ourMainWake),
            trickled ? "" : " NOT ALL READ");
        std::printf("| the same trickle, %s in the same run | %.1f ms/s, %.0f/s (%.0f/s) |  |  |\n",
                    qPrintable(peer), pc, pw, median(theirMainWake));
        std::printf("| the trickle: Quillet's CPU / %s's | %.2f× | ≤ 0.4× | %s |\n",
                    qPrintable(peer), pc > 0 ? qc / pc : 0.0,
                    pc > 0 && qc / pc <= 0.4 ? "yes" : "**no**");
        std::printf(
            "| the trickle: Quillet's wake-ups per line (all threads; %s: %.2f) | %.2f | ≤ 1.5 | %s |\n",
            qPrintable(peer), pw / linesPerS, qw / linesPerS,
            qw / linesPerS <= 1.5 ? "yes" : "**no**");
        exact = exact && trickled;
    }
    return exact ? 0 : 1;
}
