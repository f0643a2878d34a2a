// The plain-POSIX stand-in of termios_native.h, as another POSIX system would run it: compiled
// under the POSIX core check (no CMSPAR, no rate above 230400, nothing of Linux's own) and run on a
// pty. A standard format and rate are written and read back; what this termios cannot say is left
// out and the read-back refuses it, naming the rate the line kept; the saved settings come back.
#include "serial/line_settings.h"
#include "serial/termios_native.h"

#include <QTest>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pty whose slave stands for the line.
struct Pty
{
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    int slave = -1;

    Pty()
    {
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
};

LineSettings settingsOf(int baud, LineSettings::Parity parity, int dataBits, int stopBits)
{
    LineSettings s;
    s.baud = baud;
    s.parity = parity;
    s.dataBits = dataBits;
    s.stopBits = stopBits;
    return s;
}

} // namespace

class TestTermiosStandin : public QObject
{
    Q_OBJECT
private slots:
    void writeAndReadBack_data();
    void writeAndReadBack();
    void nothingBeyondTermios();
};

void TestTermiosStandin::writeAndReadBack_data()
{
    using P = LineSettings::Parity;
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<unsigned>("rate"); // what the read-back reports: the line was at 1200 before

    // A pty keeps 8 data bits without parity whatever it is told: the formats here are those.
    QTest::newRow("9600 8n1, the default") << settingsOf(9600, P::None, 8, 1) << true << 9600u;
    QTest::newRow("19200 8n1") << settingsOf(19200, P::None, 8, 1) << true << 19200u;
    QTest::newRow("300 8n2") << settingsOf(300, P::None, 8, 2) << true << 300u;
    QTest::newRow("115200, a code most systems add")
        << settingsOf(115200, P::None, 8, 1) << true << 115200u;
    QTest::newRow("250000, no code") << settingsOf(250000, P::None, 8, 1) << false << 1200u;
    QTest::newRow("460800, Linux's code only")
        << settingsOf(460800, P::None, 8, 1) << false << 1200u;
    // Left out whole, the rate too, rather than written as odd or even parity.
    QTest::newRow("mark parity, no CMSPAR") << settingsOf(9600, P::Mark, 8, 1) << false << 1200u;
    QTest::newRow("space parity, no CMSPAR") << settingsOf(9600, P::Space, 8, 1) << false << 1200u;
}

void TestTermiosStandin::writeAndReadBack()
{
    QFETCH(LineSettings, settings);
    QFETCH(bool, taken);
    QFETCH(unsigned, rate);
    Pty pty;
    QVERIFY(pty.slave >= 0);
    TermiosNative::Saved saved;
    QVERIFY(TermiosNative::save(pty.slave, saved));
    termios before{};
    QVERIFY(::tcgetattr(pty.slave, &before) == 0);

    const LineSettings earlier = settingsOf(1200, LineSettings::Parity::None, 8, 2);
    QVERIFY(TermiosNative::write(pty.slave, earlier));
    QVERIFY(TermiosNative::write(pty.slave, settings));
    const std::optional<TermiosNative::ReadBack> back
        = TermiosNative::readBack(pty.slave, settings);
    QVERIFY(back);
    QCOMPARE(back->taken, taken);
    QCOMPARE(back->rate, rate);

    QVERIFY(TermiosNative::restore(pty.slave, saved));
    termios after{};
    QVERIFY(::tcgetattr(pty.slave, &after) == 0);
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(::cfgetospeed(&after), ::cfgetospeed(&before));
}

void TestTermiosStandin::nothingBeyondTermios()
{
    Pty pty;
    QVERIFY(pty.slave >= 0);
    errno = 0;
    QVERIFY(!TermiosNative::counters(pty.slave));
    QCOMPARE(errno, ENOTTY); // the device keeps none: the termios device stops asking
    QVERIFY(!TermiosNative::heldExclusively(pty.slave));
    QVERIFY(TermiosNative::mayBeTerminal(0));
    // A line that is gone: the system's error number comes back.
    TermiosNative::Saved saved;
    QVERIFY(!TermiosNative::save(-1, saved));
    QCOMPARE(errno, EBADF);
    QVERIFY(!TermiosNative::readBack(-1, LineSettings{}));
}

QTEST_GUILESS_MAIN(TestTermiosStandin)
#include "test_termios_standin.moc"
