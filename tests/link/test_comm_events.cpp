// Communication events: the handler's codes and texts, and how the control delivers events.
#include "link/comm_event_handler.h"
#include "serial/comm_event.h"
#include "serial/serial_control.h"
#include "support/fake_texts.h"
#include "support/manual_clock.h"
#include "support/scripted_device.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace std::chrono_literals;

namespace {

// Stands in for the control where only CommEvent and Input matter.
struct FakeComm
{
    short event = 0;
    QString input;
    int eventReads = 0;
    int inputReads = 0;
    short CommEvent()
    {
        ++eventReads;
        return event;
    }
    QString Input()
    {
        ++inputReads;
        return std::exchange(input, QString());
    }
};

const QString kOther = QStringLiteral("その他の通信エラー");

// A system error of a read that does not mean the line has gone.
#ifdef Q_OS_WIN
constexpr int kReadError = ERROR_CRC;
#else
constexpr int kReadError = EINVAL;
#endif

// A scripted control opened as the window opens it, with the window's handler on OnComm.
struct Wired
{
    std::shared_ptr<ScriptedLine> line = std::make_shared<ScriptedLine>();
    std::unique_ptr<SerialControl> comm = scriptedControl(line);
    FakeTexts texts;
    FakeBoxes boxes;
    QList<short> delivered;
    QList<CommError> failures;
    int depth = 0;
    int deepest = 0;
    QList<short> running; // codes of the handlers running, outermost first
    QStringList
        wronglyNested; // a handler raised inside a receive handler, or any other event inside a handler

    Wired()
    {
        comm->setRThreshold(1);
        comm->setSThreshold(1);
        QObject::connect(comm.get(), &SerialControl::OnComm, [this] {
            const short code = comm->CommEvent();
            if (!running.isEmpty()
                && (code != comm::EvReceive || running.contains(comm::EvReceive))) {
                QStringList inside;
                for (const short c : std::as_const(running))
                    inside << QString::number(c);
                wronglyNested
                    << QStringLiteral("%1 inside %2").arg(code).arg(inside.join(QLatin1Char('/')));
            }
            ++depth;
            deepest = qMax(deepest, depth);
            running << code;
            delivered << code;
            handleCommEvent(*comm, texts, boxes);
            running.removeLast();
            --depth;
        });
        QObject::connect(comm.get(), &SerialControl::Failed,
                         [this](const CommError &e) { failures << e; });
        comm->setPortOpen(true);
    }

    QStringList boxTexts() const
    {
        QStringList out;
        for (const ShownBox &b : boxes.shown)
            out << b.prompt;
        return out;
    }
};

} // namespace

class TestCommEvents : public QObject
{
    Q_OBJECT
private slots:
    void handlerActsOnEachCode_data();
    void handlerActsOnEachCode();
    void receiveAppendsOnlyWhatIsNew();
    void scriptedErrorsReachTheHandler_data();
    void scriptedErrorsReachTheHandler();
    void errorsWaitWhileABoxIsOpenTextGoesOn();
    void fullReceiveBufferLeavesRestWithKernel();
    void noReceiveEventsWithoutThreshold();
    void sendBufferFullOnlyWhenTheLineStops();
    void hangUpFollowsDataAlreadyReceived();
    void readFailureIsReportedOnce();
};

void TestCommEvents::handlerActsOnEachCode_data()
{
    QTest::addColumn<short>("code");
    QTest::addColumn<QString>("message"); // empty: no box

    for (short quiet : {1, 3, 4, 5, 6, 7})
        QTest::addRow("notification %d", quiet) << quiet << QString();
    const QList<std::pair<short, QString>> errors{
        {1001, QStringLiteral("中断信号を受信")},
        {1002, QStringLiteral("CTSタイムアウト")},
        {1003, QStringLiteral("DSRタイムアウト")},
        {1004, QStringLiteral("フレーム エラー")},
        {1006, QStringLiteral("ポート オーバーラン")},
        {1007, QStringLiteral("CDタイムアウト")},
        {1008, QStringLiteral("受信バッファ オーバーフロー")},
        {1009, QStringLiteral("パリティ エラー")},
        {1010, QStringLiteral("送信バッファがいっぱい")},
        {1011, QStringLiteral("予期しないDCBエラー")},
    };
    for (const auto &[code, text] : errors)
        QTest::addRow("error %d", code) << code << text;
    for (short unlisted : {short(1005), short(0), short(8), short(1000), short(1012), short(32767),
                           short(-1), short(-32768)})
        QTest::addRow("unlisted %d", unlisted) << unlisted << kOther;
}

void TestCommEvents::handlerActsOnEachCode()
{
    QFETCH(short, code);
    QFETCH(QString, message);
    FakeComm comm{code, QStringLiteral("waiting")};
    FakeTexts texts;
    texts.receive = QStringLiteral("kept");
    FakeBoxes boxes;
    handleCommEvent(comm, texts, boxes);

    QCOMPARE(comm.eventReads, 1);
    QCOMPARE(comm.inputReads, 0);
    QCOMPARE(texts.receive, QStringLiteral("kept"));
    if (message.isEmpty()) {
        QVERIFY(boxes.shown.isEmpty());
    } else {
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].prompt, message);
        QCOMPARE(boxes.shown[0].style, 16);        // critical icon, OK button
        QCOMPARE(boxes.shown[0].title, QString()); // the application's title
    }
    // The ordinary spaces inside the texts are U+0020.
    QVERIFY(!message.contains(QChar(0x3000)));
}

void TestCommEvents::receiveAppendsOnlyWhatIsNew()
{
    FakeComm comm{comm::EvReceive, QStringLiteral("ab")};
    FakeTexts texts;
    texts.receive = QStringLiteral("x");
    FakeBoxes boxes;
    handleCommEvent(comm, texts, boxes);
    comm.input = QStringLiteral("c\r\n");
    handleCommEvent(comm, texts, boxes);
    QCOMPARE(texts.receive, QStringLiteral("xabc\r\n"));
    QCOMPARE(comm.inputReads, 2);
    QVERIFY(boxes.shown.isEmpty());
}

void TestCommEvents::scriptedErrorsReachTheHandler_data()
{
    using C = std::optional<ErrorCounters>;
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<C>("counters");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("messages");

    const C none;
    QTest::newRow("framing error from the mark")
        << QByteArray("ab\xff\x00"
                      "cd",
                      6)
        << none << QStringLiteral("ab?d") << QStringList{QStringLiteral("フレーム エラー")};
    QTest::newRow("break from the mark")
        << QByteArray("ab\xff\x00\x00"
                      "cd",
                      7)
        << none << QStringLiteral("abcd") << QStringList{QStringLiteral("中断信号を受信")};
    QTest::newRow("parity error from the counters")
        << QByteArray("x\xff\x00"
                      "y",
                      4)
        << C(ErrorCounters{0, 1, 0, 0, 0}) << QStringLiteral("x?")
        << QStringList{QStringLiteral("パリティ エラー")};
    QTest::newRow("overrun from the counters")
        << QByteArray("xyz") << C(ErrorCounters{0, 0, 0, 1, 0}) << QStringLiteral("xyz")
        << QStringList{QStringLiteral("ポート オーバーラン")};
    QTest::newRow("buffer overflow from the counters")
        << QByteArray("xyz") << C(ErrorCounters{0, 0, 0, 0, 3}) << QStringLiteral("xyz")
        << QStringList{QStringLiteral("受信バッファ オーバーフロー")};
    QTest::newRow("0xFF data is not an error")
        << QByteArray("\xff\xff") << none << QStringLiteral("\uFFFD") << QStringList{};
}

void TestCommEvents::scriptedErrorsReachTheHandler()
{
    using C = std::optional<ErrorCounters>;
    QFETCH(QByteArray, stream);
    QFETCH(C, counters);
    QFETCH(QString, text);
    QFETCH(QStringList, messages);

    Wired w;
    if (counters)
        w.line->counters = ErrorCounters{}; // the snapshot at open was taken before: take a new one
    w.comm->setPortOpen(false);
    w.comm->setPortOpen(true);
    // Feed the stream one byte a read: marks cut at every place still come out whole.
    for (const char c : stream)
        w.line->pushData(QByteArray(1, c));
    if (counters)
        w.line->counters = counters;
    QTRY_COMPARE(w.texts.receive, text);
    QTRY_COMPARE(w.boxTexts(), messages);
    QTest::qWait(20);
    QCOMPARE(w.boxTexts(), messages); // once each
    for (const ShownBox &b : w.boxes.shown)
        QCOMPARE(b.style, 16);
}

void TestCommEvents::errorsWaitWhileABoxIsOpenTextGoesOn()
{
    Wired w;
    bool first = true;
    w.boxes.whileShown = [&] {
        if (!std::exchange(first, false))
            return;
        // While the first box is open: more data, and three more framing errors in separate reads.
        for (int i = 0; i < 3; ++i) {
            w.line->pushData(QByteArray("\xff\x00X", 3));
            w.line->pushWouldBlock();
            w.line->pushData("more");
        }
        // The box's own event loop runs: the text reaches the receive text meanwhile, the errors wait.
        QTRY_COMPARE(w.texts.receive,
                     QStringLiteral("start?") + QStringLiteral("?more").repeated(3));
        QTest::qWait(50);
        QCOMPARE(w.boxes.shown.size(), 1);
        QCOMPARE(w.comm->CommEvent(), short(comm::Frame)); // still the code of this box's event
    };
    w.line->pushData(QByteArray("start\xff\x00Z", 8));
    QTRY_COMPARE(w.boxes.shown.size(), 2);
    QTest::qWait(50);
    QCOMPARE(w.texts.receive, QStringLiteral("start?") + QStringLiteral("?more").repeated(3));
    QCOMPARE(w.boxes.shown.size(), 2); // the three waiting framing errors merged into one
    QCOMPARE(w.deepest, 2);            // text went on inside the box's handler
    QVERIFY2(w.wronglyNested.isEmpty(), qPrintable(w.wronglyNested.join(QLatin1Char(' '))));
    QVERIFY(w.failures.isEmpty());
}

void TestCommEvents::fullReceiveBufferLeavesRestWithKernel()
{
    Wired w;
    w.comm->setRThreshold(0); // no receive events: nobody reads Input
    const QByteArray bulk(3000, 'a');
    w.line->pushData(bulk);
    // The control stops at its buffer size; the rest stays with the device until Input is read.
    QTRY_COMPARE(w.line->steps.front().data.size(), bulk.size() - SerialControl::InBufferSize);
    QTest::qWait(50);
    QCOMPARE(w.line->steps.front().data.size(), bulk.size() - SerialControl::InBufferSize);
    QString taken = w.comm->Input();
    QCOMPARE(taken.size(), SerialControl::InBufferSize);
    QTRY_COMPARE(w.line->steps.front().data.size(), bulk.size() - 2 * SerialControl::InBufferSize);
    taken += w.comm->Input();
    QTRY_VERIFY(w.line->steps.empty());
    taken += w.comm->Input();
    QCOMPARE(taken, QString::fromLatin1(bulk));
    QVERIFY(!w.delivered.contains(comm::EvReceive));
}

void TestCommEvents::noReceiveEventsWithoutThreshold()
{
    Wired w;
    w.comm->setRThreshold(0);
    w.line->pushData("quiet");
    QTRY_VERIFY(w.line->steps.empty());
    QTest::qWait(20);
    QVERIFY(!w.delivered.contains(comm::EvReceive));
    QCOMPARE(w.comm->Input(), QStringLiteral("quiet"));
}

void TestCommEvents::sendBufferFullOnlyWhenTheLineStops()
{
    // The stall is timed by a clock the test moves, so the line's pace is the test's alone, not
    // what a busy machine makes of a timer.
    ManualClock clock; // outlives the control
    Wired w;
    w.comm->setPortOpen(false);
    w.comm->setSendClock(&clock);
    w.comm->setPortOpen(true);

    // A slow line that keeps taking a little is not full, however much waits and however long it
    // all takes: 25 bytes every 100 ms, 4 s in all, twice the stall limit.
    w.line->writeRoom = 0;
    const QString slow(1000, QLatin1Char('s'));
    w.comm->setOutput(slow);
    for (qsizetype taken = 25; taken <= slow.size(); taken += 25) {
        clock.advance(100ms);
        w.line->writeRoom += 25;
        QTRY_COMPARE_WITH_TIMEOUT(w.line->written.size(), taken, 10000);
    }
    QTRY_VERIFY(w.delivered.contains(comm::EvSend)); // ignored by the handler
    QVERIFY(!w.delivered.contains(comm::TxFull));
    QVERIFY(w.boxes.shown.isEmpty());

    // A line that takes nothing while more than the buffer waits: one report once the limit has
    // passed, nothing lost.
    w.line->writeRoom = 100;
    w.line->written.clear();
    const QString stuck(2000, QLatin1Char('t'));
    w.comm->setOutput(stuck);
    QCOMPARE(w.comm->outputQueued(), 1900);
    clock.advance(SerialControl::SendStallLimit - 1ms);
    QVERIFY2(clock.alarmSet(), "the spell ended before the limit");
    clock.advance(1ms);
    QTRY_COMPARE_WITH_TIMEOUT(w.boxTexts(), QStringList{QStringLiteral("送信バッファがいっぱい")},
                              10000);
    w.line->writeRoom = -1; // the line moves again
    QTRY_COMPARE(w.line->written, stuck.toUtf8());
    QCOMPARE(w.boxes.shown.size(), 1);
}

void TestCommEvents::hangUpFollowsDataAlreadyReceived()
{
    Wired w;
    w.line->pushData("last words");
    w.line->pushHangUp();
    QTRY_COMPARE(w.failures.size(), 1);
    QCOMPARE(w.texts.receive, QStringLiteral("last words"));
    QCOMPARE(w.failures[0].code(), CommError::HungUp);
    QVERIFY(!w.comm->PortOpen());
    QCOMPARE(w.line->closes, 1);
    QTest::qWait(20);
    QCOMPARE(w.failures.size(), 1);

    // The next open starts afresh.
    w.comm->setPortOpen(true);
    QCOMPARE(w.line->opens, 2);
    w.line->pushData("again");
    QTRY_COMPARE(w.texts.receive, QStringLiteral("last wordsagain"));
}

void TestCommEvents::readFailureIsReportedOnce()
{
    Wired w;
    w.line->pushFailure(kReadError);
    QTRY_COMPARE(w.failures.size(), 1);
    QCOMPARE(w.failures[0].code(), CommError::IoFailure);
    QVERIFY(w.failures[0].description().contains(QStringLiteral("/dev/scripted0")));
    QVERIFY(!w.comm->PortOpen());
}

QTEST_GUILESS_MAIN(TestCommEvents)
#include "test_comm_events.moc"
