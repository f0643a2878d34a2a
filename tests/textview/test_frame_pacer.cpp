// When arriving text is shown: streams at different rates, fed with made-up times, and the frames
// and timer wake-ups each costs.
#include "textview/frame_pacer.h"

#include <QTest>

namespace {

struct Tally
{
    int frames = 0;
    int timerFrames = 0;                  // frames the timer had to show
    qint64 longestWait = 0;               // from an arrival to the frame that showed it
    qint64 shortestFrame = 1'000'000'000; // between two frames while the stream ran
};

// Arrivals every `gap` µs, `count` of them (the tallies count in µs too); the timer fires where no
// arrival came first.
Tally stream(qint64 gap, int count, qint64 start = 1'000'000)
{
    FramePacer pacer;
    Tally t;
    qint64 lastFrame = -1;
    qint64 oldestWaiting = -1;
    qint64 timerAt = -1;
    const auto frame = [&](qint64 at, bool byTimer) {
        pacer.shown(std::chrono::microseconds(at));
        ++t.frames;
        t.timerFrames += byTimer;
        t.longestWait = std::max(t.longestWait, at - oldestWaiting);
        if (lastFrame >= 0)
            t.shortestFrame = std::min(t.shortestFrame, at - lastFrame);
        lastFrame = at;
        oldestWaiting = -1;
        timerAt = -1;
    };
    for (int i = 0; i < count; ++i) {
        const qint64 now = start + i * gap;
        if (timerAt >= 0 && timerAt <= now)
            frame(timerAt, true);
        if (oldestWaiting < 0)
            oldestWaiting = now;
        const FramePacer::Decision d = pacer.arrived(std::chrono::microseconds(now));
        if (d.showNow)
            frame(now, false);
        else
            timerAt = d.timerAt.count();
    }
    if (timerAt >= 0)
        frame(timerAt, true);
    return t;
}

} // namespace

class TestFramePacer : public QObject
{
    Q_OBJECT
private slots:
    void afterAQuietSpellAtOnce();
    void streams_data();
    void streams();
};

void TestFramePacer::afterAQuietSpellAtOnce()
{
    using namespace std::chrono_literals;
    FramePacer pacer;
    QVERIFY(pacer.arrived(1s).showNow);
    pacer.shown(1s);
    // The next arrival a while later (an echo of the next key) also at once.
    QVERIFY(pacer.arrived(1s + FramePacer::LongFrame).showNow);
}

void TestFramePacer::streams_data()
{
    QTest::addColumn<qint64>("gap");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("mostFramesPerArrival");
    // 115200 baud, an 80-byte line every 7 ms: shown with every eighth line, never by the timer
    // but for the last.
    QTest::newRow("trickle, 7 ms") << qint64(7'000) << 1500 << 1.0 / 7;
    QTest::newRow("trickle, 3 ms") << qint64(3'000) << 3000 << 1.0 / 8;
    QTest::newRow("slow, 30 ms") << qint64(30'000) << 300 << 0.5;
    QTest::newRow("stream, reads every 100 µs") << qint64(100) << 100'000 << 1.0 / 160;
}

void TestFramePacer::streams()
{
    QFETCH(qint64, gap);
    QFETCH(int, count);
    QFETCH(double, mostFramesPerArrival);
    const Tally t = stream(gap, count);
    QVERIFY2(t.frames <= count * mostFramesPerArrival + 2, qPrintable(QString::number(t.frames)));
    // The timer shows only the end of the stream (and what a slow trickle leaves waiting).
    if (gap < FramePacer::LongFrame.count() / FramePacer::ReadsPerFrame * 2)
        QCOMPARE(t.timerFrames, 1);
    // Never more often than a short frame, never holding text back more than a long frame and a half.
    QVERIFY(t.shortestFrame >= FramePacer::ShortFrame.count());
    QVERIFY2(t.longestWait <= FramePacer::LongFrame.count() * 3 / 2,
             qPrintable(QString::number(t.longestWait)));
}

QTEST_GUILESS_MAIN(TestFramePacer)
#include "test_frame_pacer.moc"
