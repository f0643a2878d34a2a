// Line settings strings.
#include "serial/comm_error.h"
#include "serial/line_settings.h"

#include <QTest>

// Checks line settings text: what parse() takes or refuses and how it normalises, what applyTo()
// sets in termios c_cflag, and the timing it derives.
class TestLineSettings : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void applyAndReadBack_data();
    void applyAndReadBack();
    void transmitTime();
};

// Each row gives the text, whether parse() takes it, and the toString() it must then give; refused
// rows leave the last column empty.
void TestLineSettings::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("normalised");

    QTest::newRow("default") << "9600,n,8,1" << true << "9600,n,8,1";
    // Parity letters may be given in either case; toString() writes them in lower case.
    QTest::newRow("upper case parity") << "19200,E,7,2" << true << "19200,e,7,2";
    QTest::newRow("odd 5 bits") << "300,o,5,1" << true << "300,o,5,1";
    QTest::newRow("mark") << "115200,m,8,1" << true << "115200,m,8,1";
    QTest::newRow("space") << "4000000,s,6,2" << true << "4000000,s,6,2";
    // Blanks around each field are dropped, and the rest is compared in the normalised form.
    QTest::newRow("spaces around fields") << " 9600 , n , 8 , 1 " << true << "9600,n,8,1";
    // Stop bits may only be 1 or 2, and data bits only 5 to 8.
    QTest::newRow("1.5 stop bits") << "9600,n,8,1.5" << false << "";
    QTest::newRow("3 stop bits") << "9600,n,8,3" << false << "";
    QTest::newRow("9 data bits") << "9600,n,9,1" << false << "";
    QTest::newRow("4 data bits") << "9600,n,4,1" << false << "";
    QTest::newRow("unknown parity") << "9600,x,8,1" << false << "";
    // Baud must be one of the standard rates; 9601 is a valid number but no such rate.
    QTest::newRow("non-standard baud") << "9601,n,8,1" << false << "";
    QTest::newRow("zero baud") << "0,n,8,1" << false << "";
    QTest::newRow("negative baud") << "-9600,n,8,1" << false << "";
    QTest::newRow("three fields") << "9600,n,8" << false << "";
    QTest::newRow("five fields") << "9600,n,8,1,1" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("words") << "fast,n,8,1" << false << "";
    // One rule for every number: decimal digits, no sign, no leading zero.
    QTest::newRow("spaces around stop bits") << "9600,n,8, 2 " << true << "9600,n,8,2";
    QTest::newRow("plus sign on baud") << "+9600,n,8,1" << false << "";
    QTest::newRow("leading zero on baud") << "09600,n,8,1" << false << "";
    QTest::newRow("many leading zeros on baud") << "0000009600,n,8,1" << false << "";
    QTest::newRow("plus sign on data bits") << "9600,n,+8,1" << false << "";
    QTest::newRow("leading zero on data bits") << "9600,n,08,1" << false << "";
    QTest::newRow("minus sign on data bits") << "9600,n,-8,1" << false << "";
    QTest::newRow("plus sign on stop bits") << "9600,n,8,+1" << false << "";
    QTest::newRow("leading zero on stop bits") << "9600,n,8,01" << false << "";
    QTest::newRow("leading zero on 2 stop bits") << "9600,n,8,02" << false << "";
    QTest::newRow("hexadecimal baud") << "0x2580,n,8,1" << false << "";
    QTest::newRow("decimal point in baud") << "9600.0,n,8,1" << false << "";
    QTest::newRow("space inside baud") << "96 00,n,8,1" << false << "";
    // Only ASCII digits count as digits, even where Unicode calls other characters digits.
    QTest::newRow("full-width digits") << "\uFF19\uFF16\uFF10\uFF10,n,8,1" << false << "";
    // A number too big for an int is refused, not wrapped round.
    QTest::newRow("baud beyond int") << "99999999999,n,8,1" << false << "";
    QTest::newRow("empty baud") << ",n,8,1" << false << "";
    QTest::newRow("empty data bits") << "9600,n,,1" << false << "";
    QTest::newRow("empty stop bits") << "9600,n,8," << false << "";
}

void TestLineSettings::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, normalised);
    // Either parse() returns and the row must be one it takes, or it throws CommError and the row
    // must be one it refuses; a surprise throw fails with the error's own description.
    try {
        const LineSettings s = LineSettings::parse(text);
        QVERIFY2(accepted, "a value that must be refused was taken");
        QCOMPARE(s.toString(), normalised);
    } catch (const CommError &e) {
        QVERIFY2(!accepted, qPrintable(e.description()));
        QCOMPARE(e.code(), CommError::InvalidSettings);
        // The message must quote the refused text as given, e.g. with its blanks.
        QVERIFY2(e.description().contains(text), "the message names the refused value");
    }
}

// Each row gives the parse() text and the c_cflag bits and output speed applyTo() must leave.
void TestLineSettings::applyAndReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<tcflag_t>("size");
    QTest::addColumn<tcflag_t>("parity");
    QTest::addColumn<bool>("twoStop");
    QTest::addColumn<speed_t>("speed");

    QTest::newRow("8n1") << "9600,n,8,1" << tcflag_t(CS8) << tcflag_t(0) << false << speed_t(B9600);
    QTest::newRow("7e2") << "19200,e,7,2" << tcflag_t(CS7) << tcflag_t(PARENB) << true << speed_t(B19200);
    QTest::newRow("5o1") << "300,o,5,1" << tcflag_t(CS5) << tcflag_t(PARENB | PARODD) << false << speed_t(B300);
    // Mark parity is PARENB, PARODD and CMSPAR together; space parity is PARENB and CMSPAR without
    // PARODD.
    QTest::newRow("6m1") << "115200,m,6,1" << tcflag_t(CS6) << tcflag_t(PARENB | PARODD | CMSPAR) << false << speed_t(B115200);
    QTest::newRow("8s1") << "57600,s,8,1" << tcflag_t(CS8) << tcflag_t(PARENB | CMSPAR) << false << speed_t(B57600);
}

void TestLineSettings::applyAndReadBack()
{
    QFETCH(QString, text);
    QFETCH(tcflag_t, size);
    QFETCH(tcflag_t, parity);
    QFETCH(bool, twoStop);
    QFETCH(speed_t, speed);

    termios t{};
    // All of size, parity and stop bits start set, so each row also proves applyTo() clears what
    // its settings do not use; CREAD must survive.
    t.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CREAD; // leftovers must be cleared
    const LineSettings s = LineSettings::parse(text);
    s.applyTo(t);
    QCOMPARE(t.c_cflag & CSIZE, size);
    QCOMPARE(t.c_cflag & (PARENB | PARODD | CMSPAR), parity);
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStop);
    QCOMPARE(cfgetospeed(&t), speed);
    QVERIFY(t.c_cflag & CREAD);
    // takenBy() must accept a termios exactly as applyTo() left it.
    QVERIFY(s.takenBy(t));

    // Changing only the output speed or only the stop bits must each make takenBy() fail.
    termios other = t;
    cfsetospeed(&other, B1200);
    QVERIFY(!s.takenBy(other));
    other = t;
    other.c_cflag ^= CSTOPB;
    QVERIFY(!s.takenBy(other));
}

void TestLineSettings::transmitTime()
{
    // 8N1 is ten bits a character: 960 characters take one second at 9600 baud.
    QCOMPARE(LineSettings::parse("9600,n,8,1").transmitTime(960), std::chrono::microseconds(1'000'000));
    // One start bit, 8 data bits, 1 parity bit and 2 stop bits make 12.
    QCOMPARE(LineSettings::parse("9600,e,8,2").bitsPerCharacter(), 12);
}

// No widgets, so the test runs without a display.
QTEST_GUILESS_MAIN(TestLineSettings)
#include "test_line_settings.moc"
