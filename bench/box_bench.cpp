// The receive box holding a great deal: the real window and serial control offscreen, port 1 on
// a pty, a writer process at its far end. Prints one table (Markdown) against the box's targets.
// MB are 10^6 bytes.
//
//   box_bench                       1000 MB of 40-byte lines, then a line of 100 M characters
//   box_bench --mb N --line-mb M    other sizes (0 skips a run)
//
// With the big text held it also types one character at each of 1000 chunk starts (where the
// store's chunks began when the text arrived) and notes what that adds to the resident set and
// to the store's chunks; in the long line it asks the accessibility interface for the character,
// the word, the line and the sentence at the caret, as a screen reader does on each caret move.
//
// The big run is held in memory once: run it on a machine with a few GB to spare.
#include "far_end_process.h"
#include "probes.h"
#include "procfs.h"
#include "table.h"

#include "serial/termios_device.h"
#include "window/form1.h"
#include "textview/receive_box.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMB = 1'000'000;
constexpr int kLineBytes = 40; // 38 characters, CR LF

// Line n of the 40-byte stream, as sent (CR LF at its end).
void streamLine(qint64 n, char *out)
{
    char number[24];
    std::snprintf(number, sizeof number, "%010lld", static_cast<long long>(n % 10'000'000'000LL));
    std::memcpy(out, number, 10);
    for (int i = 10; i < kLineBytes - 2; ++i)
        out[i] = char('a' + (n + i) % 26);
    out[kLineBytes - 2] = '\r';
    out[kLineBytes - 1] = '\n';
}

struct Command
{
    qint32 kind = 0; // 0: 40-byte lines, 1: one long line of 'x' and CR LF, 2: quit
    qint64 bytes = 0;
};

// Writes all of it to the blocking master.
bool writeAll(int fd, const char *data, qint64 size)
{
    qint64 waitedNs = 0;
    return ::writeAll(fd, data, size, waitedNs);
}

// The writer: a plain process (forked before Qt starts) that writes what it is told to the master.
[[noreturn]] void writer(int master, int commands)
{
    char sink[4096];
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) & ~O_NONBLOCK);
    Command c;
    while (::read(commands, &c, sizeof c) == sizeof c && c.kind != 2) {
        // Throw away what the window sent meanwhile (a CR per click).
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        while (::read(master, sink, sizeof sink) > 0) {}
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) & ~O_NONBLOCK);
        QByteArray block(1 << 16, 'x');
        if (c.kind == 0) {
            for (qint64 line = 0; line * kLineBytes < c.bytes;) {
                qsizetype used = 0;
                for (; used + kLineBytes <= block.size() && line * kLineBytes < c.bytes;
                     used += kLineBytes)
                    streamLine(line++, block.data() + used);
                if (!writeAll(master, block.constData(), used))
                    ::_exit(1);
            }
        } else {
            for (qint64 left = c.bytes; left > 0; left -= block.size())
                if (!writeAll(master, block.constData(), std::min<qint64>(left, block.size())))
                    ::_exit(1);
            if (!writeAll(master, "\r\n", 2))
                ::_exit(1);
        }
    }
    ::_exit(0);
}

class Bench
{
public:
    Bench(const QString &slavePath, int commands)
        : m_commands(commands),
          m_form(
              m_boxes, [slavePath](int port) { return port == 1 ? slavePath : QString(); },
              [] { return std::make_unique<TermiosDevice>(); })
    {
        m_box = m_form.Text2;
    }

    bool open() { return showAndOpen(m_form); }

    // Sends the command and waits until the box holds `held` bytes; the times at which it held
    // each multiple of `step` bytes, from the first byte on.
    QList<qint64> receive(const Command &c, qint64 held, qint64 step, double *cpu)
    {
        m_form.Command1->click(); // empties the box
        settle(200ms);
        QList<qint64> at;
        qint64 next = step;
        QMetaObject::Connection watch
            = QObject::connect(m_box, &ReceiveBox::textChanged, m_box, [&] {
                  const qint64 size = m_box->store().size();
                  if (at.isEmpty() && size > 0)
                      at.append(steadyNs());
                  while (size >= next && next <= held) {
                      at.append(steadyNs());
                      next += step;
                  }
              });
        const double cpuBefore = cpuMs();
        (void)::write(m_commands, &c, sizeof c);
        waitUntil([&] { return m_box->store().size() >= held; }, 3600s);
        *cpu = cpuMs() - cpuBefore;
        QObject::disconnect(watch);
        settle(300ms);
        return at;
    }

    // The time one action and the repaint of the box that shows it take on the event loop.
    qint64 timed(const std::function<void()> &action)
    {
        QElapsedTimer t;
        t.start();
        action();
        m_box->viewport()->repaint();
        return t.nsecsElapsed();
    }

    ReceiveBox *box() const { return m_box; }
    Form1 &form() { return m_form; }

private:
    int m_commands;
    RecordingBoxes m_boxes;
    Form1 m_form;
    ReceiveBox *m_box;
};

// Whether the box holds exactly the 40-byte stream of `lines` lines as shown (CR LF as LF).
bool holdsStream(const TextStore &store, qint64 lines)
{
    if (store.size() != lines * (kLineBytes - 1))
        return false;
    char line[kLineBytes];
    qint64 pos = 0;
    for (qint64 n = 0; n < lines; ++n, pos += kLineBytes - 1) {
        streamLine(n, line);
        line[kLineBytes - 2] = '\n';
        const QByteArrayView span = store.span(pos);
        if (span.size() >= kLineBytes - 1
                ? std::memcmp(span.data(), line, kLineBytes - 1) != 0
                : store.bytes({pos, pos + kLineBytes - 1}) != QByteArrayView(line, kLineBytes - 1))
            return false;
    }
    return true;
}

// Whether the clipboard's text is the store's (ASCII) text, compared a megabyte at a time.
bool clipboardHolds(const TextStore &store)
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.size() != store.size())
        return false;
    for (qint64 pos = 0; pos < store.size(); pos += kMB) {
        const qint64 to = std::min(store.size(), pos + kMB);
        if (QStringView(text).sliced(pos, to - pos) != QLatin1StringView(store.bytes({pos, to})))
            return false;
    }
    return true;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// The sizes of the two runs, from the command line (0 skips a run).
struct Sizes
{
    qint64 streamMB = 1000;
    qint64 lineMB = 100;
};

Sizes readSizes(int argc, char **argv)
{
    Sizes sizes;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--mb") == 0)
            sizes.streamMB = QByteArray(argv[i + 1]).toLongLong();
        else if (qstrcmp(argv[i], "--line-mb") == 0)
            sizes.lineMB = QByteArray(argv[i + 1]).toLongLong();
    }
    return sizes;
}

// The writer process at the pty's far end, and how to reach it.
struct FarEnd
{
    pid_t child = -1;
    int commands = -1; // the pipe the writer takes its Commands from
    QString slavePath; // port 1
};

// Forks the writer on a new pty; nothing (after a message) if there is none.
std::optional<FarEnd> startFarEnd()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    int pipeFds[2];
    if (master < 0 || ::grantpt(master) < 0 || ::unlockpt(master) < 0 || ::pipe(pipeFds) < 0) {
        std::fprintf(stderr, "box_bench: no pty\n");
        return std::nullopt;
    }
    FarEnd end;
    end.slavePath = QString::fromLocal8Bit(::ptsname(master));
    end.child = ::fork();
    if (end.child == 0) {
        ::close(pipeFds[1]);
        writer(master, pipeFds[0]);
    }
    ::close(pipeFds[0]);
    ::close(master);
    end.commands = pipeFds[1];
    return end;
}

// The stream of 40-byte lines received: its rate, the peak memory per byte and the append cost.
// Whether it arrived whole and exact.
bool receiveStream(Bench &bench, qint64 lines, QList<Row> &rows)
{
    const qint64 received = lines * kLineBytes;
    const qint64 held = lines * (kLineBytes - 1);
    double cpu = 0;
    const QList<qint64> at = bench.receive({0, received}, held, held / 10, &cpu);
    const bool complete = at.size() == 11;
    const double peakMB = double(procfs::statusKiB(procfs::Self, "VmHWM:")) * 1024 / kMB;
    const double perByte = peakMB * kMB / double(received);
    const bool exact = complete && holdsStream(bench.box()->store(), lines);
    const double first = complete ? ms(at[1] - at[0]) : NAN;
    const double last = complete ? ms(at[10] - at[9]) : NAN;
    const double seconds = complete ? double(at[10] - at[0]) / 1e9 : NAN;
    rows.append(
        {QString::asprintf("%lld MB received in %d-byte lines: text in box %s",
                           static_cast<long long>(received / kMB), kLineBytes,
                           exact ? "exact" : "DIFFERS"),
         QString::asprintf("%.1f MB/s, %.1f s CPU", double(received) / kMB / seconds, cpu / 1e3),
         {},
         {}});
    rows.append(
        {QStringLiteral(
             "peak resident set of the whole process, start-up included, per received byte"),
         QString::asprintf("%.3f (%.0f MB)", perByte, peakMB), QStringLiteral("≤ 1.3"),
         yesNo(perByte <= 1.3)});
    rows.append({QStringLiteral("append cost: first / last tenth of the stream"),
                 QString::asprintf("%.0f / %.0f ms", first, last),
                 {},
                 {}});
    rows.append({QStringLiteral("append cost, last tenth / first tenth"),
                 QString::asprintf("%.2f×", last / first), QStringLiteral("≤ 1.2×"),
                 yesNo(last / first <= 1.2)});
    return complete && exact;
}

// One character typed at each of 1000 chunk starts (the starts as the text arrived, each moved on
// by the characters typed before it), before any other key. How many were typed.
qint64 typeAtChunkStarts(Bench &bench, qint64 held, QList<Row> &rows)
{
    ReceiveBox *box = bench.box();
    const qint64 chunksBefore = box->store().chunkCount();
    const double unusedBefore = double(box->store().capacity() - box->store().size()) / (1 << 20);
    const double rssBefore = double(procfs::statusKiB(procfs::Self, "VmRSS:")) / 1024;
    const qint64 typedAtStarts = std::min<qint64>(1000, held / TextStore::ChunkSize - 1);
    qint64 typeChunkStart = 0;
    for (qint64 k = 1; k <= typedAtStarts; ++k) {
        box->setSelection(k * TextStore::ChunkSize + k - 1, k * TextStore::ChunkSize + k - 1);
        typeChunkStart
            = std::max(typeChunkStart, bench.timed([&] { QTest::keyClick(box, Qt::Key_D); }));
    }
    const double rssAfter = double(procfs::statusKiB(procfs::Self, "VmRSS:")) / 1024;
    const qint64 chunksAfter = box->store().chunkCount();
    const double unusedAfter = double(box->store().capacity() - box->store().size()) / (1 << 20);
    rows.append(
        {QString::asprintf(
             "holding it: one character typed at each of %lld chunk starts: resident set "
             "added, chunks before / after, the store's unused room before / after, slowest key with its repaint",
             static_cast<long long>(typedAtStarts)),
         QString::asprintf("%.1f MiB, %lld / %lld, %.1f / %.1f MiB, %.2f ms", rssAfter - rssBefore,
                           static_cast<long long>(chunksBefore),
                           static_cast<long long>(chunksAfter), unusedBefore, unusedAfter,
                           ms(typeChunkStart)),
         QStringLiteral("≤ 4 MiB, ≤ 16 ms"),
         yesNo(rssAfter - rssBefore <= 4 && typeChunkStart <= 16'000'000)});
    return typedAtStarts;
}

// The slowest of 20 presses of `key` where the caret is, each with its repaint.
qint64 slowestOf20(Bench &bench, Qt::Key key)
{
    qint64 slowest = 0;
    for (int i = 0; i < 20; ++i)
        slowest = std::max(slowest, bench.timed([&] { QTest::keyClick(bench.box(), key); }));
    return slowest;
}

// With it all held: keys, ends of the text, a resize, each timed with the repaint it causes.
void keysWhileHeld(Bench &bench, qint64 received, qint64 held, QList<Row> &rows)
{
    ReceiveBox *box = bench.box();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    const qint64 typeEnd = slowestOf20(bench, Qt::Key_A);
    const qint64 home
        = bench.timed([&] { QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier); });
    QTest::keyClick(box, Qt::Key_PageDown);
    const qint64 typeStart = slowestOf20(bench, Qt::Key_B);
    box->setSelection(held / 2, held / 2);
    const qint64 typeMiddle = slowestOf20(bench, Qt::Key_C);
    const qint64 end = bench.timed([&] { QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier); });
    const qint64 resize = bench.timed([&] {
        bench.form().resize(640, 480);
        QCoreApplication::processEvents();
    });
    const qint64 boxResize
        = bench.timed([&] { box->resize(box->width() + 57, box->height() + 40); });
    const qint64 typed = std::max({typeEnd, typeStart, typeMiddle});
    rows.append(
        {QString::asprintf(
             "holding %lld MB: a key typed into the box, to its repaint (max of 20 at the "
             "start, the middle and the end)",
             static_cast<long long>(received / kMB)),
         QString::asprintf("%.2f / %.2f / %.2f ms", ms(typeStart), ms(typeMiddle), ms(typeEnd)),
         QStringLiteral("≤ 16 ms"), yesNo(typed <= 16'000'000)});
    rows.append(
        {QStringLiteral(
             "holding it: ctrl+Home, ctrl+End, window resize, box resize (event-loop time each)"),
         QString::asprintf("%.2f / %.2f / %.2f / %.2f ms", ms(home), ms(end), ms(resize),
                           ms(boxResize)),
         QStringLiteral("≤ 50 ms"), yesNo(std::max({home, end, resize, boxResize}) <= 50'000'000)});
}

// Select all and copy with it all held; whether the clipboard then holds the text exactly. Puts
// the window and the box back to their sizes.
bool copyAll(Bench &bench, qint64 expectedSize, QList<Row> &rows)
{
    ReceiveBox *box = bench.box();
    const double beforeCopyMB = double(procfs::statusKiB(procfs::Self, "VmHWM:")) * 1024 / kMB;
    QElapsedTimer copying;
    copying.start();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    const qint64 copyNs = copying.nsecsElapsed();
    const bool copied = box->store().size() == expectedSize && clipboardHolds(box->store());
    rows.append(
        {QStringLiteral("holding it: select all + copy completes, the clipboard holds it exactly"),
         QString::asprintf("%s, %.1f s (peak resident set %.0f MB before, %.0f MB after)",
                           copied ? "yes" : "NO", double(copyNs) / 1e9, beforeCopyMB,
                           double(procfs::statusKiB(procfs::Self, "VmHWM:")) * 1024 / kMB),
         QStringLiteral("completes, exact"), yesNo(copied)});
    QGuiApplication::clipboard()->clear();
    bench.form().resize(Form1::twips(4680), Form1::twips(4470));
    box->resize(Form1::twips(3735), Form1::twips(855));
    return copied;
}

// The run of `streamMB` MB in 40-byte lines and what is done with it all held; whether it held
// the text exactly.
bool streamRun(Bench &bench, qint64 streamMB, QList<Row> &rows)
{
    const qint64 lines = streamMB * kMB / kLineBytes;
    const qint64 held = lines * (kLineBytes - 1);
    bool ok = receiveStream(bench, lines, rows);
    const qint64 typedAtStarts = typeAtChunkStarts(bench, held, rows);
    keysWhileHeld(bench, lines * kLineBytes, held, rows);
    const qint64 typedBytes = 60 + typedAtStarts;
    ok = copyAll(bench, held + typedBytes, rows) && ok;
    return ok;
}

// The line of `chars` characters received: whole and exact, its append cost. Whether it is.
bool receiveLongLine(Bench &bench, qint64 chars, QList<Row> &rows)
{
    ReceiveBox *box = bench.box();
    double cpu = 0;
    const QList<qint64> at = bench.receive({1, chars}, chars + 1, chars / 10, &cpu);
    const bool complete = at.size() == 11;
    bool exact = complete && box->store().size() == chars + 1 && box->lineCount() == 2;
    for (qint64 pos = 0; exact && pos < chars; pos += kMB)
        exact = box->store().bytes({pos, std::min(chars, pos + kMB)})
            == QByteArray(int(std::min(kMB, chars - pos)), 'x');
    exact = exact && box->store().at(chars) == '\n';
    const double first = complete ? ms(at[1] - at[0]) : NAN;
    const double last = complete ? ms(at[10] - at[9]) : NAN;
    rows.append(
        {QString::asprintf("a line of %lld M characters without a break: shown whole, exact",
                           static_cast<long long>(chars / kMB)),
         exact ? QStringLiteral("yes, one line") : QStringLiteral("**no**"),
         QStringLiteral("whole, exact"), yesNo(exact)});
    rows.append({QStringLiteral("its append cost: first / last tenth, last / first"),
                 QString::asprintf("%.0f / %.0f ms, %.2f×", first, last, last / first),
                 QStringLiteral("flat"), yesNo(last / first <= 1.2)});
    return exact;
}

// Keys in the long line: Up at its end, the ends of the text, typing in its middle.
void keysInLongLine(Bench &bench, qint64 chars, QList<Row> &rows)
{
    ReceiveBox *box = bench.box();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    const qint64 up = bench.timed([&] { QTest::keyClick(box, Qt::Key_Up); });
    const qint64 home
        = bench.timed([&] { QTest::keyClick(box, Qt::Key_Home, Qt::ControlModifier); });
    const qint64 end = bench.timed([&] { QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier); });
    box->setSelection(chars / 2, chars / 2);
    const qint64 typed = slowestOf20(bench, Qt::Key_C);
    rows.append(
        {QStringLiteral(
             "in that line: Up at its end, ctrl+Home, ctrl+End, a key typed in its middle"),
         QString::asprintf("%.2f / %.2f / %.2f / %.2f ms", ms(up), ms(home), ms(end), ms(typed)),
         QStringLiteral("≤ 50 ms (a key ≤ 16 ms)"),
         yesNo(std::max({up, home, end}) <= 50'000'000 && typed <= 16'000'000)});
}

// A screen reader's questions at the caret, in the middle of the line.
void screenReaderAtCaret(ReceiveBox *box, QList<Row> &rows)
{
    QAccessibleTextInterface *text = QAccessible::queryAccessibleInterface(box)->textInterface();
    const int caret = text->cursorPosition();
    const double rssBefore = double(procfs::statusKiB(procfs::Self, "VmRSS:")) / 1024;
    QStringList answers;
    qint64 slowest = 0;
    for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary,
                            QAccessible::LineBoundary, QAccessible::SentenceBoundary}) {
        int from = 0, to = 0;
        qsizetype length = 0;
        QElapsedTimer t;
        t.start();
        length = text->textAtOffset(caret, type, &from, &to).size();
        const qint64 ns = t.nsecsElapsed();
        slowest = std::max(slowest, ns);
        answers << QString::asprintf("%.2f ms (%lld)", ms(ns), static_cast<long long>(length));
    }
    const double rssGrowth = double(procfs::statusKiB(procfs::Self, "VmRSS:")) / 1024 - rssBefore;
    rows.append({QStringLiteral(
                     "in that line: the accessible character, word, line and sentence at the caret "
                     "(characters answered), resident set added"),
                 answers.join(QStringLiteral(" / ")) + QString::asprintf(", %.1f MiB", rssGrowth),
                 QStringLiteral("≤ 1 ms each"), yesNo(slowest <= 1'000'000)});
}

// The run of one line of `lineMB` M characters; whether the box held it exactly.
bool longLineRun(Bench &bench, qint64 lineMB, QList<Row> &rows)
{
    const qint64 chars = lineMB * kMB;
    const bool ok = receiveLongLine(bench, chars, rows);
    keysInLongLine(bench, chars, rows);
    screenReaderAtCaret(bench.box(), rows);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const Sizes sizes = readSizes(argc, argv);
    const std::optional<FarEnd> farEnd = startFarEnd();
    if (!farEnd)
        return 2;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    Bench bench(farEnd->slavePath, farEnd->commands);
    if (!bench.open()) {
        std::fprintf(stderr, "box_bench: the port did not open\n");
        return 2;
    }
    QList<Row> rows;
    bool ok = true;
    if (sizes.streamMB > 0)
        ok = streamRun(bench, sizes.streamMB, rows) && ok;
    if (sizes.lineMB > 0)
        ok = longLineRun(bench, sizes.lineMB, rows) && ok;

    const Command quit{2, 0};
    (void)::write(farEnd->commands, &quit, sizeof quit);
    ::waitpid(farEnd->child, nullptr, 0);

    printTable(rows);
    return ok ? 0 : 1;
}
