// The serial control and the link control on a pseudo-terminal standing in for port 1.
#include "link/link_control.h"
#include "serial/comm_error.h"
#include "serial/comm_event.h"
#include "serial/serial_control.h"
#include "serial/termios_device.h"
#include "support/counting_device.h"
#include "support/fake_texts.h"
#include "support/manual_clock.h"
#include "support/pty_pair.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A control whose port 1 is the pty's slave, configured as the window configures it, with its
// receive events appended to `texts` as the window's handler does.
struct Rig
{
    PtyPair pty;
    int devicesMade = 0; // one for every open
    qint64 bytesRead = 0;
    SerialControl comm{[this](int port) { return port == 1 ? pty.slavePath() : QString(); },
                       [this] {
                           ++devicesMade;
                           return std::make_unique<CountingDevice<TermiosDevice>>(bytesRead);
                       }};
    FakeTexts texts;
    QList<CommError> failures;

    Rig()
    {
        LinkControl::configure(comm);
        QObject::connect(&comm, &SerialControl::OnComm, [this] {
            if (comm.CommEvent() == comm::EvReceive)
                texts.appendReceiveText(comm.Input());
        });
        QObject::connect(&comm, &SerialControl::Failed,
                         [this](const CommError &e) { failures << e; });
    }
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

class TestSerialControl : public QObject
{
    Q_OBJECT
private slots:
    void configureDoesNotOpen();
    void sendOpensOnceAndAppendsCr_data();
    void sendOpensOnceAndAppendsCr();
    void secondSendDoesNotReopen();
    void receiveTextEmptiedBeforeSending();
    void closeLeavesNeverOpenedPortAlone();
    void appliesRawModeAndRestoresOnClose();
    void heldPortIsRefused();
    void missingPortIsRefused();
    void receivesEveryByteValue();
    void keepsSplitCharacterWhole_data();
    void keepsSplitCharacterWhole();
    void invalidBytesBecomeReplacementCharacter();
    void byteAtATimeArrivesExactly();
    void aTrickleIsReadInGatherings();
    void largeOutputArrivesWholeWithoutBlocking();
    void hangUpIsReportedOnceWithoutSpinning();
    void unfinishedCharacterShowsBeforeTheLoss();
    void settingsRefusedKeepOldValue();
    void shiftStateCarriesAcrossReadsAndStartsAfreshAtOpen();
    void unwritableTextSendsNothing();
};

void TestSerialControl::configureDoesNotOpen()
{
    Rig rig;
    QCOMPARE(rig.comm.CommPort(), short(1));
    QCOMPARE(rig.comm.Settings(), QStringLiteral("9600,n,8,1"));
    QCOMPARE(rig.comm.RThreshold(), short(1));
    QCOMPARE(rig.comm.SThreshold(), short(1));
    QVERIFY(!rig.comm.PortOpen());
}

void TestSerialControl::sendOpensOnceAndAppendsCr_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty text sends a lone CR") << QString() << QByteArray("\r");
    QTest::newRow("three letters") << QStringLiteral("abc") << QByteArray("abc\r");
    QTest::newRow("several lines unchanged")
        << QStringLiteral("one\ntwo\r\nthree\n") << QByteArray("one\ntwo\r\nthree\n\r");
    QTest::newRow("Japanese as UTF-8")
        << QStringLiteral("通信") << QByteArray("\xe9\x80\x9a\xe4\xbf\xa1\r");
}

void TestSerialControl::sendOpensOnceAndAppendsCr()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    Rig rig;
    rig.texts.send = text;
    LinkControl::send(rig.comm, rig.texts);
    QVERIFY(rig.comm.PortOpen());
    QTRY_COMPARE(rig.pty.received(), line);
}

void TestSerialControl::secondSendDoesNotReopen()
{
    Rig rig;
    rig.texts.send = QStringLiteral("first");
    LinkControl::send(rig.comm, rig.texts);
    QTRY_COMPARE(rig.pty.received(), QByteArray("first\r"));

    rig.pty.write("answer");
    QTRY_COMPARE(rig.texts.receive, QStringLiteral("answer"));
    rig.texts.send = QStringLiteral("second");
    LinkControl::send(rig.comm, rig.texts);
    QCOMPARE(rig.texts.receive, QString()); // emptied again
    QTRY_COMPARE(rig.pty.received(), QByteArray("first\rsecond\r"));
    QCOMPARE(rig.devicesMade, 1); // opened once, by the first send
    QVERIFY(rig.comm.PortOpen());
}

void TestSerialControl::receiveTextEmptiedBeforeSending()
{
    Rig rig;
    QStringList journal;
    rig.texts.journal = &journal;
    rig.texts.receive = QStringLiteral("old answer");
    rig.texts.send = QStringLiteral("ping");
    LinkControl::send(rig.comm, rig.texts);
    QCOMPARE(journal,
             QStringList({QStringLiteral("set receive:"), QStringLiteral("read send text")}));
    rig.pty.write("pong");
    QTRY_COMPARE(rig.texts.receive, QStringLiteral("pong"));
}

void TestSerialControl::closeLeavesNeverOpenedPortAlone()
{
    Rig rig;
    // Someone else holds the device; a close that touched it would not be refused, but an open
    // would. Closing a never-opened port must not try to open it.
    LinkControl::close(rig.comm);
    QVERIFY(!rig.comm.PortOpen());

    rig.texts.send = QStringLiteral("x");
    LinkControl::send(rig.comm, rig.texts);
    QVERIFY(rig.comm.PortOpen());
    LinkControl::close(rig.comm);
    QVERIFY(!rig.comm.PortOpen());
    QTRY_COMPARE(rig.pty.received(), QByteArray("x\r"));
}

void TestSerialControl::appliesRawModeAndRestoresOnClose()
{
    Rig rig;
    const QByteArray slave = rig.pty.slavePath().toLocal8Bit();
    const int probe = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(probe >= 0);
    termios before{};
    QVERIFY(::tcgetattr(probe, &before) == 0);

    rig.comm.setPortOpen(true);
    termios open{};
    QVERIFY(::tcgetattr(probe, &open) == 0);
    QCOMPARE(open.c_iflag & (INPCK | PARMRK), tcflag_t(INPCK | PARMRK));
    QCOMPARE(open.c_iflag & (BRKINT | IGNBRK | IGNPAR | ISTRIP | IXON | IXOFF | ICRNL),
             tcflag_t(0));
    QCOMPARE(open.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(open.c_oflag & OPOST, tcflag_t(0));
    QCOMPARE(open.c_cflag & (CLOCAL | CREAD | HUPCL), tcflag_t(CLOCAL | CREAD | HUPCL));
    QCOMPARE(open.c_cflag & CRTSCTS, tcflag_t(0));
    QCOMPARE(cfgetospeed(&open), speed_t(B9600));
    QCOMPARE(int(open.c_cc[VMIN]), 1);
    QCOMPARE(int(open.c_cc[VTIME]), 0);

    // While open, the port is held: another cooperative program's lock is refused.
    QCOMPARE(::flock(probe, LOCK_EX | LOCK_NB), -1);

    rig.comm.setPortOpen(false);
    termios after{};
    QVERIFY(::tcgetattr(probe, &after) == 0);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(::flock(probe, LOCK_EX | LOCK_NB), 0); // released
    ::close(probe);
}

void TestSerialControl::heldPortIsRefused()
{
    Rig rig;
    const QByteArray slave = rig.pty.slavePath().toLocal8Bit();
    const int holder = ::open(slave.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    QVERIFY(holder >= 0);
    QVERIFY(::flock(holder, LOCK_EX | LOCK_NB) == 0);

    rig.texts.send = QStringLiteral("must not go out");
    rig.texts.receive = QStringLiteral("kept");
    try {
        LinkControl::send(rig.comm, rig.texts);
        QFAIL("the open of a held port was not refused");
    } catch (const CommError &e) {
        QCOMPARE(e.code(), CommError::PortBusy);
        QVERIFY2(e.description().contains(rig.pty.slavePath()), qPrintable(e.description()));
    }
    QVERIFY(!rig.comm.PortOpen());
    QCOMPARE(rig.texts.receive, QStringLiteral("kept"));
    QTest::qWait(50);
    QCOMPARE(rig.pty.received(), QByteArray());

    // Once the other program lets go, the next press works.
    ::close(holder);
    LinkControl::send(rig.comm, rig.texts);
    QTRY_COMPARE(rig.pty.received(), QByteArray("must not go out\r"));
}

void TestSerialControl::missingPortIsRefused()
{
    SerialControl none([](int) { return QString(); },
                       [] { return std::make_unique<TermiosDevice>(); });
    LinkControl::configure(none);
    try {
        none.setPortOpen(true);
        QFAIL("opened a port that is not there");
    } catch (const CommError &e) {
        QCOMPARE(e.code(), CommError::NoSuchPort);
        QVERIFY(e.description().contains(QStringLiteral("ポート 1")));
    }
    QVERIFY(!none.PortOpen());

    SerialControl gone([](int) { return QStringLiteral("/nonexistent/ttyS0"); },
                       [] { return std::make_unique<TermiosDevice>(); });
    try {
        gone.setPortOpen(true);
        QFAIL("opened a device node that is not there");
    } catch (const CommError &e) {
        QCOMPARE(e.code(), CommError::DeviceMissing);
        QVERIFY(e.description().contains(QStringLiteral("/nonexistent/ttyS0")));
    }
    QVERIFY(!gone.PortOpen());
}

void TestSerialControl::receivesEveryByteValue()
{
    Rig rig;
    rig.comm.setPortOpen(true);
    // 0xFF is doubled by the kernel's marking and must come out once; NUL and controls are data.
    const QByteArray bytes("A\xff"
                           "B\x00"
                           "C\xff\xff"
                           "\x01\x7f\r\n",
                           11);
    rig.pty.write(bytes);
    const QString expected = QString(QChar(u'A')) + QChar(0xFFFD) + QStringLiteral("B") + QChar(0)
        + QStringLiteral("C") + QChar(0xFFFD) + QChar(0xFFFD) + QStringLiteral("\x01\x7f\r\n");
    QTRY_COMPARE(rig.texts.receive, expected);
}

void TestSerialControl::keepsSplitCharacterWhole_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("two bytes é") << QByteArray("\xc3\xa9");
    QTest::newRow("three bytes 通") << QByteArray("\xe9\x80\x9a");
    QTest::newRow("four bytes 😀") << QByteArray("\xf0\x9f\x98\x80");
}

void TestSerialControl::keepsSplitCharacterWhole()
{
    QFETCH(QByteArray, bytes);
    const QString character = QString::fromUtf8(bytes);
    for (int cut = 1; cut < bytes.size(); ++cut) {
        Rig rig;
        rig.comm.setPortOpen(true);
        rig.pty.write(QByteArray("<") + bytes.left(cut));
        QTRY_COMPARE(rig.texts.receive, QStringLiteral("<"));
        rig.pty.write(bytes.mid(cut) + ">");
        QTRY_COMPARE(rig.texts.receive, QStringLiteral("<") + character + QStringLiteral(">"));
        QVERIFY2(rig.texts.appends >= 2, "the two halves must arrive in separate reads");
    }
}

void TestSerialControl::invalidBytesBecomeReplacementCharacter()
{
    Rig rig;
    rig.comm.setPortOpen(true);
    rig.pty.write("a\x80"
                  "b\xc3"
                  "c\xef\xbb\xbf"
                  "d");
    QTRY_COMPARE(rig.texts.receive, QStringLiteral("a\uFFFDb\uFFFDc\uFEFFd"));
}

void TestSerialControl::byteAtATimeArrivesExactly()
{
    // "Äpfel" in Latin-1, then an unfinished あ: whatever cannot continue a character is read
    // afresh, so only the broken sequences become U+FFFD.
    Rig rig;
    rig.comm.setPortOpen(true);
    const QByteArray bytes = QByteArray::fromHex("C470 6665 6C0D 0A41 E381 4243 0D0A");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        QVERIFY(rig.pty.write(bytes.mid(i, 1)));
        QTRY_COMPARE(rig.bytesRead, i + 1); // every byte in a read of its own
    }
    const QString bad(QChar::ReplacementCharacter);
    QTRY_COMPARE(rig.texts.receive,
                 bad + QStringLiteral("pfel\r\nA") + bad + QStringLiteral("BC\r\n"));
}

void TestSerialControl::aTrickleIsReadInGatherings()
{
    // Short lines 2 ms apart by a clock the test moves: after the first two, each read leaves the
    // line to gather, so the lines come in fewer receive events than they were written, whole and
    // in order. Each step waits until the line is read or is waiting in the kernel while a
    // gathering runs, so the count depends on the times set, not on the machine's speed.
    ManualClock clock; // outlives the control
    Rig rig;
    rig.comm.setReadClock(&clock);
    rig.comm.setPortOpen(true);
    int receives = 0;
    QObject::connect(&rig.comm, &SerialControl::OnComm,
                     [&] { receives += rig.comm.CommEvent() == comm::EvReceive; });
    constexpr int kLines = 40;
    constexpr auto kGap = 2ms;
    QString expected;
    for (int i = 0; i < kLines; ++i) {
        clock.advance(kGap);
        // A gathering that ended with this step is read, all of it in one pass.
        QTRY_VERIFY2_WITH_TIMEOUT(clock.alarmSet() || rig.texts.receive == expected,
                                  qPrintable(rig.texts.receive), 30000);
        const QByteArray line = "trickle " + QByteArray::number(i) + "\r\n";
        QVERIFY(rig.pty.write(line));
        expected += QString::fromLatin1(line);
        // Read at once, or left whole in the kernel while the line gathers (ASCII: a byte a character).
        QTRY_VERIFY2_WITH_TIMEOUT(
            rig.texts.receive == expected
                || (clock.alarmSet()
                    && rig.pty.unread() == expected.size() - rig.texts.receive.size()),
            qPrintable(QStringLiteral("line %1: %2 unread").arg(i).arg(rig.pty.unread())), 30000);
    }
    clock.advance(ReadPacer::Gather);
    QTRY_COMPARE_WITH_TIMEOUT(rig.texts.receive, expected, 30000);
    // The first two lines read as they come, then a pass for each gathering: Gather / kGap lines.
    constexpr int perGathering = int(ReadPacer::Gather / kGap);
    QCOMPARE(receives, 2 + (kLines - 2 + perGathering - 1) / perGathering);
}

void TestSerialControl::largeOutputArrivesWholeWithoutBlocking()
{
    Rig rig;
    QString text;
    text.reserve(1 << 20);
    for (int i = 0; text.size() < (1 << 20); ++i)
        text += QStringLiteral("line %1 行 %2\n").arg(i).arg(i % 97);
    const QByteArray expected = text.toUtf8() + '\r';

    rig.texts.send = text;
    QElapsedTimer call;
    call.start();
    LinkControl::send(rig.comm, rig.texts);
    // The call returned with the bulk still queued: the event loop does the rest.
    QVERIFY(rig.comm.outputQueued() > 0);

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    QTRY_COMPARE_WITH_TIMEOUT(rig.pty.received().size(), expected.size(), 20000);
    QVERIFY(rig.pty.received() == expected);
    QCOMPARE(rig.comm.outputQueued(), 0);
    QVERIFY2(ticks > 0, "the event loop kept running while the text drained");
}

void TestSerialControl::hangUpIsReportedOnceWithoutSpinning()
{
    Rig rig;
    rig.comm.setPortOpen(true);
    rig.pty.write("before");
    QTRY_COMPARE(rig.texts.receive, QStringLiteral("before"));

    const QString path = rig.pty.slavePath();
    rig.pty.hangUp();
    QTRY_COMPARE(rig.failures.size(), 1);
    QCOMPARE(rig.failures.first().code(), CommError::HungUp);
    QVERIFY(rig.failures.first().description().contains(path));
    QVERIFY(!rig.comm.PortOpen());
    QCOMPARE(rig.texts.receive, QStringLiteral("before"));

    // Nothing is left watching the dead line: the process idles.
    const double cpu = cpuSeconds();
    QTest::qWait(500);
    QVERIFY2(cpuSeconds() - cpu < 0.2, "the process spins after a hang-up");
    QCOMPARE(rig.failures.size(), 1);
}

void TestSerialControl::unfinishedCharacterShowsBeforeTheLoss()
{
    Rig rig;
    QStringList journal;
    rig.texts.journal = &journal;
    QObject::connect(&rig.comm, &SerialControl::Failed,
                     [&] { journal << QStringLiteral("failed"); });
    rig.comm.setPortOpen(true);
    QVERIFY(rig.pty.write("abc\xe3\x81"));
    QTRY_COMPARE(rig.bytesRead, 5);
    QTRY_COMPARE(rig.texts.receive, QStringLiteral("abc"));

    rig.pty.hangUp();
    QTRY_COMPARE(rig.failures.size(), 1);
    QCOMPARE(rig.texts.receive, QStringLiteral("abc\uFFFD"));
    QCOMPARE(journal,
             QStringList({QStringLiteral("append receive:abc"),
                          QStringLiteral("append receive:\uFFFD"), QStringLiteral("failed")}));
}

void TestSerialControl::settingsRefusedKeepOldValue()
{
    Rig rig;
    QVERIFY_THROWS_EXCEPTION(CommError, rig.comm.setSettings(QStringLiteral("9600,n,8,1.5")));
    QCOMPARE(rig.comm.Settings(), QStringLiteral("9600,n,8,1"));

    rig.comm.setPortOpen(true);
    rig.comm.setSettings(QStringLiteral("115200,n,8,2"));
    QCOMPARE(rig.comm.Settings(), QStringLiteral("115200,n,8,2"));
    QVERIFY_THROWS_EXCEPTION(CommError, rig.comm.setSettings(QStringLiteral("bogus")));
    QCOMPARE(rig.comm.Settings(), QStringLiteral("115200,n,8,2"));
}

// ISO-2022-JP both ways through the link control: the text and its CR back in ASCII; what
// arrives keeps its shift state across reads, and a new open starts in ASCII.
void TestSerialControl::shiftStateCarriesAcrossReadsAndStartsAfreshAtOpen()
{
    Rig rig;
    LinkControl::configure(rig.comm, QStringLiteral("9600,n,8,1"), LineEncoding::Iso2022Jp);
    QCOMPARE(rig.comm.Encoding(), LineEncoding::Iso2022Jp);
    rig.texts.send = QStringLiteral("亜A");
    LinkControl::send(rig.comm, rig.texts);
    QTRY_COMPARE(rig.pty.received(), QByteArray("\x1b$B0!\x1b(BA\r"));

    rig.pty.write("<\x1b$");
    QTRY_COMPARE(rig.texts.receive, QStringLiteral("<"));
    rig.pty.write("B0"); // read on its own: the escape's end and half a character
    QTRY_COMPARE(rig.bytesRead, qint64(5));
    rig.pty.write("!0");
    QTRY_COMPARE(rig.texts.receive, QStringLiteral("<亜"));
    rig.pty.write("!");
    QTRY_COMPARE(rig.texts.receive, QStringLiteral("<亜亜"));

    // Still in JIS X 0208 when the line closes; the next open reads "0!" as ASCII.
    rig.comm.setPortOpen(false);
    rig.comm.setPortOpen(true);
    rig.texts.receive.clear();
    rig.pty.write("0!");
    QTRY_COMPARE(rig.texts.receive, QStringLiteral("0!"));
}

void TestSerialControl::unwritableTextSendsNothing()
{
    Rig rig;
    LinkControl::configure(rig.comm, QStringLiteral("9600,n,8,1"), LineEncoding::ShiftJis);
    rig.texts.send = QStringLiteral("テスト😀です");
    try {
        LinkControl::send(rig.comm, rig.texts);
        QFAIL("the send was not refused");
    } catch (const CommError &e) {
        QCOMPARE(e.code(), CommError::Unwritable);
        QCOMPARE(e.description(),
                 QStringLiteral("送信できません: 送信文字の 4 文字目の「😀」 (U+1F600) は shift_jis "
                                "では書けない文字です。何も送信していません。"));
    }
    QVERIFY(rig.comm.PortOpen());
    QCOMPARE(rig.comm.outputQueued(), qsizetype(0));
    // What the line carries next is the next send alone.
    rig.texts.send = QStringLiteral("テスト");
    LinkControl::send(rig.comm, rig.texts);
    QTRY_COMPARE(rig.pty.received(), QByteArray("\x83\x65\x83\x58\x83\x67\r"));
}

QTEST_GUILESS_MAIN(TestSerialControl)
#include "test_serial_control.moc"
