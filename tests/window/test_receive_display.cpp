// How received characters show in the receive box, fed in pieces as reads deliver them.
#include "support/display_cases.h"
#include "window/receive_display.h"

#include <QTest>

namespace {

// The characters as written (QString::fromUtf16 would take a leading U+FEFF for a byte order mark).
QString text(QStringView characters)
{
    // QStringView::toString copies the UTF-16 units as they stand, so lone surrogates and a
    // leading U+FEFF stay in the test data.
    return characters.toString();
}

} // namespace

class TestReceiveDisplay : public QObject
{
    Q_OBJECT
private slots:
    void shows_data();
    void shows();
    void sameHoweverCutIntoReads_data();
    void sameHoweverCutIntoReads();
    void longLinePassesWhole();
};

// The expected outputs show ReceiveDisplay's state across calls. The CR at the end of one read and
// the LF opening the next make one break. CR CR LF makes two breaks.
void TestReceiveDisplay::shows_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QStringList{"abc"} << "abc";
    QTest::newRow("CR, LF and CR LF are one break each")
        << QStringList{"a\rb\nc\r\nd"} << "a\nb\nc\nd";
    QTest::newRow("CR LF split across reads") << QStringList{"a\r", "\nb"} << "a\nb";
    QTest::newRow("LF CR is two breaks") << QStringList{"a\n\rb"} << "a\n\nb";
    QTest::newRow("CR CR LF") << QStringList{"a\r", "\r", "\n"} << "a\n\n";
    for (const DisplayCase &c : displayCases())
        QTest::newRow(c.name) << QStringList{c.received} << c.shown;
    QTest::newRow("surrogate pair split between reads") << QStringList{text(u"a\xD83D"),
                                                                       text(u"\xDE00"
                                                                            u"b")}
                                                        << text(u"a\U0001F600b");
    // The halves of U+E0001 arrive in separate reads but are expected to show once, as its code
    // point between single angle quotation marks.
    QTest::newRow("format character beyond U+FFFF split between reads")
        << QStringList{text(u"\xDB40"), text(u"\xDC01")} << text(u"\u2039U+E0001\u203A");
    // Lone halves stay unchanged: U+D800 at the end of a read gets no partner from the next read's
    // 'a'.
    QTest::newRow("lone halves pass as they are")
        << QStringList{text(u"\xD800"), text(u"a\xDC00\xD83D\xDE00")}
        << text(u"\xD800"
                u"a\xDC00\U0001F600");
}

void TestReceiveDisplay::shows()
{
    QFETCH(QStringList, reads);
    QFETCH(QString, shown);
    // One display for all reads, so a CR or high surrogate left at the end of one read can join
    // the next.
    ReceiveDisplay display;
    QString out;
    for (const QString &r : reads)
        out += display.shown(r);
    QCOMPARE(out, shown);
}

void TestReceiveDisplay::sameHoweverCutIntoReads_data()
{
    QTest::addColumn<QString>("received");
    QTest::newRow("line ends") << QStringLiteral("a\r\nb\rc\nd\n\re\r\r\n");
    QTest::newRow("everything shown otherwise") << text(
        u"\0\x1b\x7f\r\u0085\u2028\u2029\uFDD0\uFEFF\u202E通\U0001F600\U000E0001\U0010FFFF\r\n");
}

void TestReceiveDisplay::sameHoweverCutIntoReads()
{
    QFETCH(QString, received);
    // The whole input through a fresh display is the reference every split must match.
    const QString whole = ReceiveDisplay().shown(received);
    // The cut runs from 0 to size inclusive, so an empty first or last read is tried too. In
    // "a\r\nb…", cut 2 parts the CR from its LF.
    for (qsizetype cut = 0; cut <= received.size(); ++cut) {
        ReceiveDisplay display;
        QString shown = display.shown(received.left(cut));
        shown += display.shown(received.mid(cut));
        QVERIFY2(shown == whole,
                 qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(shown.toHtmlEscaped())));
    }
    ReceiveDisplay display;
    QString oneByOne;
    // Each QChar is one UTF-16 unit, so every surrogate pair and every CR LF arrives split.
    for (const QChar c : received)
        oneByOne += display.shown(QString(c));
    QCOMPARE(oneByOne, whole);
}

void TestReceiveDisplay::longLinePassesWhole()
{
    // No break is ever added: a line far longer than any read shows as one line, however it is
    // cut into reads, and a character beyond the BMP split between two reads stays whole.
    const QString face = QString::fromUtf16(u"\U0001F600");
    // 12293 'x' put the face at units 12293 and 12294. With piece 1 its halves come in separate
    // reads; with piece line.size() everything comes in one read.
    const QString line = QString(3 * 4096 + 5, QLatin1Char('x')) + face + QStringLiteral("y");
    for (const qsizetype piece :
         {qsizetype(1), qsizetype(7), qsizetype(4095), qsizetype(4096), line.size()}) {
        ReceiveDisplay display;
        QString out;
        // mid stops at the end, so the last read may be shorter than piece.
        for (qsizetype at = 0; at < line.size(); at += piece)
            out += display.shown(line.mid(at, piece));
        QCOMPARE(out, line);
    }
}

// The tests need no GUI application, only a core event loop.
QTEST_GUILESS_MAIN(TestReceiveDisplay)
#include "test_receive_display.moc"
