// Line settings strings.
#include "serial/comm_error.h"
#include "serial/line_settings.h"

#include <QTest>

class TestLineSettings : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void transmitTime();
};

void TestLineSettings::parse_data()
{
    // normalised is the expected toString() of an accepted text. It is unused for refused rows,
    // which expect a CommError instead.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("normalised");

    // The form is baud, parity letter, data bits, stop bits. toString writes it back without
    // spaces and with a lower-case parity letter.
    QTest::newRow("default") << "9600,n,8,1" << true << "9600,n,8,1";
    QTest::newRow("upper case parity") << "19200,E,7,2" << true << "19200,e,7,2";
    // Five data bits is the smallest accepted, as the refused 4 and 9 rows show.
    QTest::newRow("odd 5 bits") << "300,o,5,1" << true << "300,o,5,1";
    QTest::newRow("mark") << "115200,m,8,1" << true << "115200,m,8,1";
    QTest::newRow("space") << "4000000,s,6,2" << true << "4000000,s,6,2";
    QTest::newRow("spaces around fields") << " 9600 , n , 8 , 1 " << true << "9600,n,8,1";
    // Only 1 or 2 stop bits are taken: 1.5 and 3 are both refused.
    QTest::newRow("1.5 stop bits") << "9600,n,8,1.5" << false << "";
    QTest::newRow("3 stop bits") << "9600,n,8,3" << false << "";
    QTest::newRow("9 data bits") << "9600,n,9,1" << false << "";
    QTest::newRow("4 data bits") << "9600,n,4,1" << false << "";
    // The parity letters accepted here are n, e, o, m and s, in either case.
    QTest::newRow("unknown parity") << "9600,x,8,1" << false << "";
    // Any rate a driver might make is taken here; whether the device can is for its open to say.
    QTest::newRow("non-standard baud") << "9601,n,8,1" << true << "9601,n,8,1";
    QTest::newRow("3D printer rate") << "250000,n,8,1" << true << "250000,n,8,1";
    QTest::newRow("MIDI rate") << "31250,n,8,1" << true << "31250,n,8,1";
    QTest::newRow("one baud") << "1,n,8,1" << true << "1,n,8,1";
    QTest::newRow("highest rate") << "20000000,n,8,1" << true << "20000000,n,8,1";
    // Baud must lie in 1..20000000. One above the top and nine digits are refused although both
    // fit in an int.
    QTest::newRow("above the highest rate") << "20000001,n,8,1" << false << "";
    QTest::newRow("nine digits beyond the bound") << "999999999,n,8,1" << false << "";
    QTest::newRow("zero baud") << "0,n,8,1" << false << "";
    QTest::newRow("negative baud") << "-9600,n,8,1" << false << "";
    // Exactly four comma-separated fields are needed.
    QTest::newRow("three fields") << "9600,n,8" << false << "";
    QTest::newRow("five fields") << "9600,n,8,1,1" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("words") << "fast,n,8,1" << false << "";
    // One rule for every number: decimal digits, no sign, no leading zero.
    QTest::newRow("spaces around stop bits") << "9600,n,8, 2 " << true << "9600,n,8,2";
    QTest::newRow("plus sign on baud") << "+9600,n,8,1" << false << "";
    // Leading zeros are refused even though the value would read as 9600, so every accepted text
    // has one spelling.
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
    // Only ASCII decimal digits count. Full-width digits are refused.
    QTest::newRow("full-width digits") << "\uFF19\uFF16\uFF10\uFF10,n,8,1" << false << "";
    // A value too large for int must be refused, not wrapped into range.
    QTest::newRow("baud beyond int") << "99999999999,n,8,1" << false << "";
    // An empty field is refused rather than read as zero.
    QTest::newRow("empty baud") << ",n,8,1" << false << "";
    QTest::newRow("empty data bits") << "9600,n,,1" << false << "";
    QTest::newRow("empty stop bits") << "9600,n,8," << false << "";
}

void TestLineSettings::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QString, normalised);
    // parse reports a refusal by throwing CommError, so each row runs down exactly one of the two
    // branches.
    try {
        const LineSettings s = LineSettings::parse(text);
        // Reaching here means parse returned. A row expecting refusal fails on this line.
        QVERIFY2(accepted, "a value that must be refused was taken");
        QCOMPARE(s.toString(), normalised);
    } catch (const CommError &e) {
        QVERIFY2(!accepted, qPrintable(e.description()));
        QCOMPARE(e.code(), CommError::InvalidSettings);
        // A refused text must show up in the error description, so the user can see which value
        // was rejected.
        QVERIFY2(e.description().contains(text), "the message names the refused value");
    }
}

void TestLineSettings::transmitTime()
{
    // 8N1 is ten bits a character: 960 characters take one second at 9600 baud.
    QCOMPARE(LineSettings::parse("9600,n,8,1").transmitTime(960),
             std::chrono::microseconds(1'000'000));
    // 9600,e,8,2 is 1 start + 8 data + 1 parity + 2 stop = 12 bits per character.
    QCOMPARE(LineSettings::parse("9600,e,8,2").bitsPerCharacter(), 12);
}

QTEST_GUILESS_MAIN(TestLineSettings)
#include "test_line_settings.moc"
