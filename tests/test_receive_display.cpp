// How received characters show in the receive box, fed in pieces as reads deliver them.
#include "window/receive_display.h"

#include <QTest>

class TestReceiveDisplay : public QObject
{
    Q_OBJECT
private slots:
    void shows_data();
    void shows();
    void longLineGoesOnInANewLine();
    void longLineNeverSplitsASurrogatePair();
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

void TestReceiveDisplay::longLineGoesOnInANewLine()
{
    constexpr qsizetype L = ReceiveDisplay::LongestLine;
    const QString line(3 * L + 5, QLatin1Char('x'));
    // However the line is cut into reads, it shows as full lines of L and the rest.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), L - 1, L, L + 1, 3 * L + 5}) {
        ReceiveDisplay display;
        QString out;
        for (qsizetype at = 0; at < line.size(); at += piece)
            out += display.shown(line.mid(at, piece));
        const QStringList lines = out.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0].size(), L);
        QCOMPARE(lines[2].size(), L);
        QCOMPARE(lines[3].size(), 5);
        QCOMPARE(out.size(), line.size() + 3);
    }
    // A received break starts the count again; so does a new receive text.
    ReceiveDisplay display;
    QCOMPARE(display.shown(QString(L - 1, 'a') + "\n" + QString(L, 'b')).count('\n'), 1);
    display.reset();
    QCOMPARE(display.shown(QString(L, 'c')).count('\n'), 0);
}

void TestReceiveDisplay::longLineNeverSplitsASurrogatePair()
{
    constexpr qsizetype L = ReceiveDisplay::LongestLine;
    ReceiveDisplay display;
    const QString face = QString::fromUtf16(u"\U0001F600");
    const QString out = display.shown(QString(L - 1, 'x') + face + "y");
    const QStringList lines = out.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QString(L - 1, 'x') + face);
    QCOMPARE(lines[1], QStringLiteral("y"));
}

QTEST_GUILESS_MAIN(TestReceiveDisplay)
#include "test_receive_display.moc"
