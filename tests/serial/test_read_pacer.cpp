// How a line is read at different rates: arrivals fed with made-up times, and the read passes,
// the longest wait of a byte and the largest gathering each costs.
#include "serial/read_pacer.h"

#include <QTest>

#include <algorithm>

namespace {

struct Tally
{
    int passes = 0;
    qint64 firstWait = -1;  // from the first arrival to the pass that read it
    qint64 longestWait = 0; // from an arrival to the pass that read it
    qint64 largestPass = 0; // bytes
};

// `count` arrivals of `bytes` every `gap` µs (the tallies count in µs too). The line is read as an arrival comes unless the
// pacer holds it; what arrives while held is read in one pass when the hold ends.
Tally line(qint64 gap, qint64 bytes, int count, qint64 start = 1'000'000)
{
    ReadPacer pacer;
    Tally t;
    qint64 pending = 0;
    qint64 oldest = -1;
    qint64 heldUntil = -1;
    const auto pass = [&](qint64 at) {
        ++t.passes;
        t.longestWait = std::max(t.longestWait, at - oldest);
        if (t.firstWait < 0)
            t.firstWait = at - oldest;
        t.largestPass = std::max(t.largestPass, pending);
        const qint64 hold = pacer.passEnded(std::chrono::microseconds(at), pending).count();
        heldUntil = hold > 0 ? at + hold : -1;
        pending = 0;
        oldest = -1;
    };
    for (int i = 0; i < count; ++i) {
        const qint64 now = start + i * gap;
        if (heldUntil >= 0 && heldUntil <= now) {
            if (pending > 0)
                pass(heldUntil);
            else
                heldUntil = -1;
        }
        pending += bytes;
        if (oldest < 0)
            oldest = now;
        if (heldUntil < 0 || heldUntil <= now)
            pass(now);
    }
    if (pending > 0)
        pass(heldUntil);
    return t;
}

} // namespace

class TestReadPacer : public QObject
{
    Q_OBJECT
private slots:
    void rates_data();
    void rates();
    void aPassThatTookNothingHoldsNothing();
};

void TestReadPacer::rates_data()
{
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("mostPasses");
    QTest::addColumn<qint64>("largestPass"); // at most

    constexpr qint64 g = ReadPacer::Gather.count();
    constexpr qint64 most = ReadPacer::GatherAtMost;
    // Replies far apart are each read as they come, and so is a line whose arrivals are further
    // apart than Soon.
    QTest::newRow("replies 100 ms apart")
        << qint64(100'000) << qint64(10) << 50 << 50 << qint64(10);
    QTest::newRow("16 bytes every 20 ms")
        << qint64(20'000) << qint64(16) << 100 << 100 << qint64(16);
    QTest::newRow("a line every 10 ms")
        << qint64(10'000) << qint64(80) << 1000 << 1000 * 10'000 / int(g) + 2 << most;
    // 9600 baud a byte at a time.
    QTest::newRow("a byte every ms")
        << qint64(1'000) << qint64(1) << 1000 << 1000 * 1'000 / int(g) + 2 << most;
    // About 115200 baud: a line every 7 ms, read a gathering at a time.
    QTest::newRow("80-byte lines every 7 ms")
        << qint64(7'000) << qint64(80) << 1000 << 1000 * 7'000 / int(g) + 2 << most;
    // About 230400 baud, just under the rate that gathers.
    QTest::newRow("23 bytes every ms")
        << qint64(1'000) << qint64(23) << 1000 << 1000 * 1'000 / int(g) + 2 << most;
    // Faster lines are read as fast as they come, never held: nothing piles up in the kernel.
    QTest::newRow("300 bytes every ms")
        << qint64(1'000) << qint64(300) << 1000 << 1000 << qint64(300);
    QTest::newRow("a pty at full speed, 64 bytes every 50 µs")
        << qint64(50) << qint64(64) << 1000 << 1000 << qint64(64);
}

void TestReadPacer::rates()
{
    QFETCH(qint64, gap);
    QFETCH(qint64, bytes);
    QFETCH(int, count);
    QFETCH(int, mostPasses);
    QFETCH(qint64, largestPass);
    const Tally t = line(gap, bytes, count);
    QCOMPARE(t.firstWait, 0); // the first arrival after a quiet spell is read at once
    QVERIFY2(t.longestWait <= ReadPacer::Gather.count(),
             qPrintable(QString::number(t.longestWait)));
    QVERIFY2(t.passes <= mostPasses, qPrintable(QString::number(t.passes)));
    QVERIFY2(t.largestPass <= largestPass, qPrintable(QString::number(t.largestPass)));
    if (bytes * ReadPacer::Gather.count() >= ReadPacer::GatherAtMost * gap
        || gap > ReadPacer::Soon.count())
        QCOMPARE(t.passes, count);
}

void TestReadPacer::aPassThatTookNothingHoldsNothing()
{
    using namespace std::chrono_literals;
    ReadPacer pacer;
    QCOMPARE(pacer.passEnded(1000ms, 10), 0us);
    QCOMPARE(pacer.passEnded(1001ms, 0), 0us);                // news of an error, a hang-up
    QCOMPARE(pacer.passEnded(1002ms, 10), ReadPacer::Gather); // still the same trickle
}

QTEST_GUILESS_MAIN(TestReadPacer)
#include "test_read_pacer.moc"
