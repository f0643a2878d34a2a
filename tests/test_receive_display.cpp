// How received characters show in the receive box, fed in pieces as reads deliver them.
#include "window/receive_display.h"

#include <QTest>

class TestReceiveDisplay : public QObject
{
    Q_OBJECT
private slots:
    void shows_data();
    void shows();
    void longLinePassesWhole();
};

void TestReceiveDisplay::shows_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QStringList{"abc"} << "abc";
    QTest::newRow("CR, LF and CR LF are one break each") << QStringList{"a\rb\nc\r\nd"} << "a\nb\nc\nd";
    QTest::newRow("CR LF split across reads") << QStringList{"a\r", "\nb"} << "a\nb";
    QTest::newRow("LF CR is two breaks") << QStringList{"a\n\rb"} << "a\n\nb";
    QTest::newRow("CR CR LF") << QStringList{"a\r", "\r", "\n"} << "a\n\n";
    QTest::newRow("NUL and controls visible, TAB kept") << QStringList{QString::fromLatin1("a\0b\x01\t\x1b\x7f", 7)}
                                                        << QString::fromUtf16(u"a\u2400b\u2401\t\u241b\u2421");
    QTest::newRow("Japanese and markup unchanged") << QStringList{"<b>通信</b>&amp;"} << "<b>通信</b>&amp;";
}

void TestReceiveDisplay::shows()
{
    QFETCH(QStringList, reads);
    QFETCH(QString, shown);
    ReceiveDisplay display;
    QString out;
    for (const QString &r : reads)
        out += display.shown(r);
    QCOMPARE(out, shown);
}

void TestReceiveDisplay::longLinePassesWhole()
{
    // No break is ever added: a line far longer than any read shows as one line, however it is
    // cut into reads, and a character beyond the BMP split between two reads stays whole.
    const QString face = QString::fromUtf16(u"\U0001F600");
    const QString line = QString(3 * 4096 + 5, QLatin1Char('x')) + face + QStringLiteral("y");
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4095), qsizetype(4096), line.size()}) {
        ReceiveDisplay display;
        QString out;
        for (qsizetype at = 0; at < line.size(); at += piece)
            out += display.shown(line.mid(at, piece));
        QCOMPARE(out, line);
    }
}

QTEST_GUILESS_MAIN(TestReceiveDisplay)
#include "test_receive_display.moc"
