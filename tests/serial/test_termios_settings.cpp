// Line settings in the kernel's termios2: the character format and any rate, written and read back.
#include "serial/line_settings.h"
#include "serial/termios2_linux.h"

#include <QTest>

class TestTermiosSettings : public QObject
{
    Q_OBJECT
private slots:
    void applyAndReadBack_data();
    void applyAndReadBack();
};

void TestTermiosSettings::applyAndReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("size");
    QTest::addColumn<unsigned>("parity");
    QTest::addColumn<bool>("twoStop");
    QTest::addColumn<unsigned>("code"); // the rate's code in c_cflag

    QTest::newRow("8n1, the default")
        << "9600,n,8,1" << unsigned(CS8) << 0u << false << unsigned(B9600);
    QTest::newRow("7e2") << "19200,e,7,2" << unsigned(CS7) << unsigned(PARENB) << true
                         << unsigned(B19200);
    QTest::newRow("5o1") << "300,o,5,1" << unsigned(CS5) << unsigned(PARENB | PARODD) << false
                         << unsigned(B300);
    QTest::newRow("6m1") << "115200,m,6,1" << unsigned(CS6) << unsigned(PARENB | PARODD | CMSPAR)
                         << false << unsigned(B115200);
    QTest::newRow("8s1") << "57600,s,8,1" << unsigned(CS8) << unsigned(PARENB | CMSPAR) << false
                         << unsigned(B57600);
    QTest::newRow("250000: no code, the number")
        << "250000,n,8,1" << unsigned(CS8) << 0u << false << unsigned(BOTHER);
    QTest::newRow("31250") << "31250,e,8,1" << unsigned(CS8) << unsigned(PARENB) << false
                           << unsigned(BOTHER);
    QTest::newRow("the highest") << "20000000,n,8,2" << unsigned(CS8) << 0u << true
                                 << unsigned(BOTHER);
}

void TestTermiosSettings::applyAndReadBack()
{
    QFETCH(QString, text);
    QFETCH(unsigned, size);
    QFETCH(unsigned, parity);
    QFETCH(bool, twoStop);
    QFETCH(unsigned, code);

    // Leftovers of another format and rate, in both the output's and the input's code, go; the
    // other flags stay.
    termios2 t{};
    t.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CREAD | BOTHER | (B1200 << IBSHIFT);
    t.c_ispeed = 1200;
    t.c_ospeed = 12345;
    const LineSettings s = LineSettings::parse(text);
    Termios2::apply(s, t);
    QCOMPARE(unsigned(t.c_cflag & CSIZE), size);
    QCOMPARE(unsigned(t.c_cflag & (PARENB | PARODD | CMSPAR)), parity);
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStop);
    QCOMPARE(unsigned(t.c_cflag & CBAUD), code);
    QCOMPARE(unsigned((t.c_cflag >> IBSHIFT) & CBAUD), 0u); // input as output
    QCOMPARE(Termios2::rateOf(t), unsigned(s.baud));
    QVERIFY(t.c_cflag & CREAD);
    QVERIFY(Termios2::takenBy(s, t));

    // What a driver may report back instead: another rate (by code or by number), another format.
    termios2 other = t;
    other.c_cflag = (other.c_cflag & ~CBAUD) | B1200;
    QVERIFY(!Termios2::takenBy(s, other));
    other = t;
    other.c_cflag = (other.c_cflag & ~CBAUD) | BOTHER;
    other.c_ospeed = unsigned(s.baud) + 1;
    QVERIFY(!Termios2::takenBy(s, other));
    other = t;
    other.c_cflag |= BOTHER << IBSHIFT;
    other.c_ispeed = unsigned(s.baud) - 1;
    QVERIFY(!Termios2::takenBy(s, other));
    other = t;
    other.c_cflag ^= CSTOPB;
    QVERIFY(!Termios2::takenBy(s, other));

    // The same rate reported as a number rather than its code is the same rate.
    other = t;
    other.c_cflag = (other.c_cflag & ~CBAUD) | BOTHER;
    other.c_ospeed = unsigned(s.baud);
    QVERIFY(Termios2::takenBy(s, other));
}

QTEST_GUILESS_MAIN(TestTermiosSettings)
#include "test_termios_settings.moc"
