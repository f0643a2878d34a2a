// How received characters show in the receive box, fed in pieces as reads deliver them.
#include "window/receive_display.h"

#include <QTest>

namespace {

// The characters as written (QString::fromUtf16 would take a leading U+FEFF for a byte order mark).
QString text(QStringView characters)
{
    // toString copies the view's code units exactly, so a leading U+FEFF or a lone surrogate half
    // stays in the test data.
    return characters.toString();
}

} // namespace

// The rows expect a CR or a high surrogate at the end of one read to combine with the start of the
// next, so each test run feeds its reads to one display and starts every run on a fresh one.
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

void TestReceiveDisplay::shows_data()
{
    QTest::addColumn<QStringList>("reads");
    QTest::addColumn<QString>("shown");

    QTest::newRow("plain") << QStringList{"abc"} << "abc";
    QTest::newRow("CR, LF and CR LF are one break each") << QStringList{"a\rb\nc\r\nd"} << "a\nb\nc\nd";
    // The CR that ends the first read must not give a second break when the LF opens the next
    // read.
    QTest::newRow("CR LF split across reads") << QStringList{"a\r", "\nb"} << "a\nb";
    QTest::newRow("LF CR is two breaks") << QStringList{"a\n\rb"} << "a\n\nb";
    // Trace: the first CR is one break, the second CR another, and the LF joins that second CR, so
    // the result is two breaks, not three.
    QTest::newRow("CR CR LF") << QStringList{"a\r", "\r", "\n"} << "a\n\n";
    // The explicit length 7 keeps the embedded NUL. Each C0 control shows as U+2400 plus its code
    // (0x1B as U+241B), and DEL shows as U+2421.
    QTest::newRow("NUL and controls visible, TAB kept") << QStringList{QString::fromLatin1("a\0b\x01\t\x1b\x7f", 7)}
                                                        << text(u"a\u2400b\u2401\t\u241b\u2421");
    // Markup and entities pass unescaped.
    QTest::newRow("Japanese and markup unchanged") << QStringList{"<b>通信</b>&amp;"} << "<b>通信</b>&amp;";

    // Characters the box would hide, break the line at or reorder the text around show as their
    // code, so that what arrived stays in view, in its place, and leaves its neighbours alone.
    QTest::newRow("C1 controls as codes, NEL is no break")
        << QStringList{text(u"a\u0080\u0085\u009Bb\u009F")}
        << text(u"a\u2039U+0080\u203A\u2039U+0085\u203A\u2039U+009B\u203Ab\u2039U+009F\u203A");
    // These are boundary cases: DEL becomes its control picture rather than a code, while U+00A0
    // and U+00FF, just past the C1 range, pass unchanged.
    QTest::newRow("first and last after the C1 controls pass: no-break space, DEL")
        << QStringList{text(u"\u007F\u00A0\u00FF")} << text(u"\u2421\u00A0\u00FF");
    QTest::newRow("line and paragraph separators as codes, no break")
        << QStringList{text(u"a\u2028b\u2029c")}
        << text(u"a\u2039U+2028\u203Ab\u2039U+2029\u203Ac");
    QTest::newRow("frame markers U+FDD0, U+FDD1 as codes")
        << QStringList{text(u"a\uFDD0b\uFDD1c")}
        << text(u"a\u2039U+FDD0\u203Ab\u2039U+FDD1\u203Ac");
    // The hex code has at least four digits and as many more as needed, as U+1FFFE and U+10FFFF
    // show.
    QTest::newRow("other noncharacters as codes, 4 to 6 digits")
        << QStringList{text(u"\uFDEF\uFFFE\uFFFF\U0001FFFE\U0010FFFF")}
        << text(u"\u2039U+FDEF\u203A\u2039U+FFFE\u203A\u2039U+FFFF\u203A\u2039U+1FFFE\u203A"
                              u"\u2039U+10FFFF\u203A");
    QTest::newRow("next to the noncharacters: Arabic ligatures and U+FFFD pass")
        << QStringList{text(u"\uFDCF\uFDF0\uFFFD")} << text(u"\uFDCF\uFDF0\uFFFD");
    QTest::newRow("object replacement character as a code")
        << QStringList{text(u"a\uFFFCb")} << text(u"a\u2039U+FFFC\u203Ab");
    QTest::newRow("bidirectional embeddings and overrides as codes")
        << QStringList{text(u"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee")}
        << text(u"\u2039U+202A\u203Aa\u2039U+202B\u203Ab\u2039U+202C\u203Ac\u2039U+202D\u203Ad"
                              u"\u2039U+202E\u203Ae");
    QTest::newRow("bidirectional isolates as codes")
        << QStringList{text(u"\u2066a\u2067b\u2068c\u2069")}
        << text(u"\u2039U+2066\u203Aa\u2039U+2067\u203Ab\u2039U+2068\u203Ac\u2039U+2069\u203A");
    QTest::newRow("bidirectional marks as codes")
        << QStringList{text(u"a\u200Eb\u200Fc\u061Cd")}
        << text(u"a\u2039U+200E\u203Ab\u2039U+200F\u203Ac\u2039U+061C\u203Ad");
    QTest::newRow("invisible format characters as codes")
        << QStringList{text(u"\uFEFFa\u00ADb\u200Bc\u200Cd\u200De\u2060f\U000E0001")}
        << text(u"\u2039U+FEFF\u203Aa\u2039U+00AD\u203Ab\u2039U+200B\u203Ac\u2039U+200C\u203Ad"
                              u"\u2039U+200D\u203Ae\u2039U+2060\u203Af\u2039U+E0001\u203A");
    // U+2400 and U+2039, which the display itself emits, pass unchanged when they arrive as data.
    QTest::newRow("visible neighbours pass: variation selector, ideographic space, emoji, control picture")
        << QStringList{text(u"\u2764\uFE0F\u3000\U0001F600\u2400\u2039")}
        << text(u"\u2764\uFE0F\u3000\U0001F600\u2400\u2039");
    // The high half ending the first read is held and joined to the low half opening the next,
    // giving one emoji.
    QTest::newRow("surrogate pair split between reads")
        << QStringList{text(u"a\xD83D"), text(u"\xDE00" u"b")}
        << text(u"a\U0001F600b");
    // Only the two halves together make U+E0001, a format character, so the code appears only
    // after the second read.
    QTest::newRow("format character beyond U+FFFF split between reads")
        << QStringList{text(u"\xDB40"), text(u"\xDC01")}
        << text(u"\u2039U+E0001\u203A");
    // The held U+D800 is followed by 'a' rather than a low half, so it is emitted alone. U+DC00
    // has no high half before it, and the pair after it joins normally.
    QTest::newRow("lone halves pass as they are")
        << QStringList{text(u"\xD800"), text(u"a\xDC00\xD83D\xDE00")}
        << text(u"\xD800" u"a\xDC00\U0001F600");
}

void TestReceiveDisplay::shows()
{
    QFETCH(QStringList, reads);
    QFETCH(QString, shown);
    ReceiveDisplay display;
    QString out;
    // Joining the outputs of one display checks state carried across reads.
    for (const QString &r : reads)
        out += display.shown(r);
    QCOMPARE(out, shown);
}

void TestReceiveDisplay::sameHoweverCutIntoReads_data()
{
    QTest::addColumn<QString>("received");
    // The input holds LF CR and CR CR LF, so some cut falls between each pair of line-end
    // characters.
    QTest::newRow("line ends") << QStringLiteral("a\r\nb\rc\nd\n\re\r\r\n");
    // Every character here is turned into a picture, a code or a break. The pairs beyond U+FFFF
    // can also be cut between their halves.
    QTest::newRow("everything shown otherwise")
        << text(u"\0\x1b\x7f\r\u0085\u2028\u2029\uFDD0\uFEFF\u202E通\U0001F600\U000E0001\U0010FFFF\r\n");
}

void TestReceiveDisplay::sameHoweverCutIntoReads()
{
    QFETCH(QString, received);
    // The expected text is a single call over the whole input.
    const QString whole = ReceiveDisplay().shown(received);
    // cut runs from 0 to size inclusive, so an empty first or second read is tried too. Each cut
    // gets its own display, so no held CR or half leaks into the next.
    for (qsizetype cut = 0; cut <= received.size(); ++cut) {
        ReceiveDisplay display;
        QString shown = display.shown(received.left(cut));
        shown += display.shown(received.mid(cut));
        QVERIFY2(shown == whole, qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(shown.toHtmlEscaped())));
    }
    ReceiveDisplay display;
    QString oneByOne;
    // One QChar per read splits every CR LF and every surrogate pair.
    for (const QChar c : received)
        oneByOne += display.shown(QString(c));
    QCOMPARE(oneByOne, whole);
}

void TestReceiveDisplay::longLinePassesWhole()
{
    // No break is ever added: a line far longer than any read shows as one line, however it is
    // cut into reads, and a character beyond the BMP split between two reads stays whole.
    const QString face = QString::fromUtf16(u"\U0001F600");
    // The emoji sits after 12293 x's. With pieces of 1 its halves land in different reads, and the
    // other sizes cut the x's at varied offsets.
    const QString line = QString(3 * 4096 + 5, QLatin1Char('x')) + face + QStringLiteral("y");
    // line.size() is the whole line in one read.
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4095), qsizetype(4096), line.size()}) {
        ReceiveDisplay display;
        QString out;
        for (qsizetype at = 0; at < line.size(); at += piece)
            out += display.shown(line.mid(at, piece));
        QCOMPARE(out, line);
    }
}

// The slots run under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestReceiveDisplay)
#include "test_receive_display.moc"
