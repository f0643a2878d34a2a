// The receive pipeline driven directly: bytes in, text and event codes out, over any cut of a
// stream into reads and passes.
#include "serial/comm_event.h"
#include "serial/mark_decoder.h"
#include "serial/receive_pipeline.h"
#include "support/utf8_streams.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <set>
#include <vector>

using Codes = std::vector<comm::EventCode>;
// Registers the list of event codes with Qt's meta-type system so it can be a data-table column,
// alone and inside the QList<Codes> column of passes_data.
Q_DECLARE_METATYPE(Codes)
Q_DECLARE_METATYPE(LineEncoding)

namespace {

// Text capacity for the table-driven rows: no row decodes nearly this much, so room never limits
// what a pass may add.
constexpr qsizetype kCapacity = 1024;

} // namespace

// Qt Test class: each private slot is a test, and a slot ending in _data fills the rows that the
// slot of the same name without the suffix then runs once each.
class TestReceivePipeline : public QObject
{
    Q_OBJECT
private slots:
    void passes_data();
    void passes();
    void anyCutOfMarkedBytesGivesTheOneShotText();
    void errorsCountFromTheBaseline();
    void restartDropsHeldBytesKeepsText();
    void roomStopsAtTheCapacity();
    void everyEncodingKeepsTheContract_data();
    void everyEncodingKeepsTheContract();
};

// Each row's codes hold one entry per "/"-separated pass, then one for finish(). For example,
// "6162/63" with threshold 3: the first pass leaves two characters waiting, below 3, so {}; the
// second brings three, so {rx}; finish adds nothing, so {}.
void TestReceivePipeline::passes_data()
{
    // Expected wherever an unfinished or invalid character ends up in the text.
    const QString bad(QChar::ReplacementCharacter);
    const comm::EventCode rx = comm::EvReceive;
    // Bytes in hex: "|" ends a read, "/" ends a pass. Every row ends the stream with finish(),
    // whose codes come last in `codes`.
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<bool>("parity");
    QTest::addColumn<short>("threshold");
    QTest::addColumn<QList<Codes>>("codes");
    QTest::addColumn<QString>("text");

    QTest::newRow("text raises the receive code")
        << "6162" << false << short(1) << QList<Codes>{{rx}, {}} << QStringLiteral("ab");
    QTest::newRow("no receive code without a threshold")
        << "6162" << false << short(0) << QList<Codes>{{}, {}} << QStringLiteral("ab");
    QTest::newRow("below the threshold, then at it")
        << "6162/63" << false << short(3) << QList<Codes>{{}, {rx}, {}} << QStringLiteral("abc");
    QTest::newRow("a pass that adds nothing raises nothing")
        << "61/" << false << short(1) << QList<Codes>{{rx}, {}, {}} << QStringLiteral("a");
    // Whether the flagged byte reports as framing or parity depends only on the parity flag. In
    // both rows it becomes the '?' given to the constructor, so the text is "A?".
    QTest::newRow("byte in error, parity off: framing")
        << "41FF0058" << false << short(1) << QList<Codes>{{rx, comm::Frame}, {}}
        << QStringLiteral("A?");
    QTest::newRow("byte in error, parity on: parity")
        << "41FF0058" << true << short(1) << QList<Codes>{{rx, comm::RxParity}, {}}
        << QStringLiteral("A?");
    // Only Break is raised, and no receive code, because the pass added no text.
    QTest::newRow("a break adds no text")
        << "FF0000" << false << short(1) << QList<Codes>{{comm::Break}, {}} << QString();
    // Four reads in one pass: the receive code comes first, then the other kinds in ascending
    // order, with the two breaks merged into one Break.
    QTest::newRow("kinds merge within a pass, ascending")
        << "FF0041|FF0000|FF0042|FF0000" << false << short(1)
        << QList<Codes>{{rx, comm::Break, comm::Frame}, {}} << QStringLiteral("??");
    // The first pass adds "A" but holds the cut mark. The second completes it, adding '?' and
    // raising framing together with receive.
    QTest::newRow("a mark cut across passes")
        << "41FF/0058" << false << short(1) << QList<Codes>{{rx}, {rx, comm::Frame}, {}}
        << QStringLiteral("A?");
    QTest::newRow("a mark cut across reads")
        << "41FF|00|58" << false << short(1) << QList<Codes>{{rx, comm::Frame}, {}}
        << QStringLiteral("A?");
    // The first pass adds nothing: its last byte is held until the next pass shows what it starts.
    // The two halves together stand for one data byte.
    QTest::newRow("doubled 0xFF cut across passes is one byte")
        << "C3FF/FF" << false << short(1) << QList<Codes>{{}, {rx}, {}} << bad + bad;
    QTest::newRow("a character cut across passes")
        << "41E3/8182" << false << short(1) << QList<Codes>{{rx}, {rx}, {}}
        << QStringLiteral("Aあ");
    QTest::newRow("held character alone adds nothing yet")
        << "E381/82" << false << short(1) << QList<Codes>{{}, {rx}, {}} << QStringLiteral("あ");
    // finish() turns a held, unfinished character into a replacement character, and raises receive
    // in its own entry.
    QTest::newRow("end: an unfinished character shows")
        << "41E381" << false << short(1) << QList<Codes>{{rx}, {rx}} << "A" + bad;
    QTest::newRow("end: unfinished character alone")
        << "E381" << false << short(1) << QList<Codes>{{}, {rx}} << bad;
    QTest::newRow("end: a lone 0xFF is data")
        << "41FF" << false << short(1) << QList<Codes>{{rx}, {rx}} << "A" + bad;
    // A mark cut short at the end of the stream is dropped: finish() adds no text and raises
    // nothing.
    QTest::newRow("end: a mark cut after FF 00 adds nothing")
        << "41FF00" << false << short(1) << QList<Codes>{{rx}, {}} << QStringLiteral("A");
    // The whole text is two characters, below 3, so no pass and not finish() raises receive, and
    // waiting() stays false.
    QTest::newRow("end: below the threshold")
        << "41E381" << false << short(3) << QList<Codes>{{}, {}} << "A" + bad;
}

void TestReceivePipeline::passes()
{
    QFETCH(QString, bytes);
    QFETCH(bool, parity);
    QFETCH(short, threshold);
    QFETCH(QList<Codes>, codes);
    QFETCH(QString, text);

    // '?' is put in the text for each byte received in error, as the rows whose text holds "?"
    // show.
    ReceivePipeline pipeline(kCapacity, '?');
    // With no counters only the marks decide the line errors. parity chooses whether a byte in
    // error is reported as RxParity or as Frame.
    pipeline.restart(std::nullopt, parity);
    pipeline.setThreshold(threshold);
    QList<Codes> got;
    // split() keeps empty parts, so "61/" gives a second, empty pass with no reads. That is the {}
    // after {rx} in its row.
    for (const QString &pass : bytes.split(QLatin1Char('/'))) {
        for (const QByteArray &read : reads(pass))
            pipeline.feed(read);
        // Each pass's codes are appended in order, so got lines up entry by entry with the row's
        // codes.
        got << pipeline.endPass(std::nullopt);
    }
    got << pipeline.finish();
    QCOMPARE(got, codes);
    // waiting() is true exactly when a threshold is set and the whole text reaches it. With
    // threshold 3, "abc" gives true and "A" plus a replacement (two characters) gives false.
    QCOMPARE(pipeline.waiting(), threshold > 0 && text.size() >= threshold);
    QCOMPARE(pipeline.take(), text);
    // Taking the text also ends the waiting state.
    QVERIFY(!pipeline.waiting());
}

// Reads and passes cut anywhere, the text taken after some passes: the text is the stream's, a
// pass raises the receive code exactly when it added text, and the line errors are the stream's.
void TestReceivePipeline::anyCutOfMarkedBytesGivesTheOneShotText()
{
    // Each seed gives a reproducible stream, and the seed is named in any failure.
    for (quint32 seed = 1; seed <= 2000; ++seed) {
        QRandomGenerator rng(seed);
        const QByteArray raw = randomMarkedStream(rng);
        const bool parity = rng.bounded(2);

        // The reference: marks removed in one go, the data decoded whole, and the expected set of
        // line errors derived from the mark counts.
        MarkDecoder marks;
        QByteArray data;
        const MarkCounts counts = marks.feed(raw, data);
        const QString oneShot = referenceDecode(data);
        std::set<short> errors;
        if (counts.errorBytes)
            errors.insert(parity ? comm::RxParity : comm::Frame);
        if (counts.zeroMarks)
            errors.insert(comm::Break);

        // Three different cuts of the same stream. rng keeps running, so each split cuts
        // differently and takes text at other times.
        for (int split = 0; split < 3; ++split) {
            const QString where = QStringLiteral("seed %1, split %2: %3")
                                      .arg(seed)
                                      .arg(split)
                                      .arg(QString::fromLatin1(raw.toHex(' ')));
            // A capacity never reached, so that room() tells how much text waits.
            ReceivePipeline pipeline(1 << 20, '?');
            pipeline.restart(std::nullopt, parity);
            // Threshold 1, so every pass that adds any text should raise receive.
            pipeline.setThreshold(1);
            QString text;
            std::set<short> raised;
            // Because the capacity is never reached, a drop in room between passes is how the
            // lambda tells that a pass added text.
            qsizetype roomBefore = pipeline.room();
            // Sometimes takes the waiting text; says what is wrong with the pass's codes, if anything.
            const auto endPass = [&](const Codes &codes) -> QString {
                // Computed before any take(), since take() gives all the room back.
                const bool added = pipeline.room() < roomBefore;
                if (rng.bounded(2))
                    text += pipeline.take();
                // The baseline is reset after the optional take, so the next pass is measured
                // against what is left.
                roomBefore = pipeline.room();
                // The receive code may only come first. The codes after it are line errors, and
                // they are gathered into raised.
                const bool receive = !codes.empty() && codes.front() == comm::EvReceive;
                raised.insert(codes.begin() + (receive ? 1 : 0), codes.end());
                if (receive != added)
                    return QStringLiteral("receive code and added text disagree");
                if (!std::is_sorted(codes.begin() + (receive ? 1 : 0), codes.end()))
                    return QStringLiteral("codes out of order");
                return {};
            };
            QString wrong;
            // About one read in three ends a pass. Once something is wrong, feeding goes on but no
            // further pass is checked.
            for (const QByteArray &read : randomCuts(raw, rng)) {
                pipeline.feed(read);
                if (wrong.isEmpty() && rng.bounded(3) == 0)
                    wrong = endPass(pipeline.endPass(std::nullopt));
            }
            // A final pass, then finish(), each checked like any other pass.
            if (wrong.isEmpty())
                wrong = endPass(pipeline.endPass(std::nullopt));
            if (wrong.isEmpty())
                wrong = endPass(pipeline.finish());
            if (!wrong.isEmpty())
                QFAIL(qPrintable(where + QStringLiteral(": ") + wrong));
            // Text still waiting is added before comparing. raised is a set, so a kind raised in
            // several passes counts once.
            text += pipeline.take();
            if (text != oneShot)
                QFAIL(qPrintable(where + QStringLiteral(": decodes differently when cut")));
            if (raised != errors)
                QFAIL(qPrintable(where + QStringLiteral(": other line errors when cut")));
        }
    }
}

void TestReceivePipeline::errorsCountFromTheBaseline()
{
    ReceivePipeline pipeline(kCapacity, '?');
    pipeline.setThreshold(1);
    // The counters given here are the baseline that later passes are compared against.
    pipeline.restart(ErrorCounters{7, 7, 7, 7, 7}, false);
    pipeline.feed("x");
    // Only the fourth counter rose, 7 to 8, and the pass raises Overrun after receive.
    QCOMPARE(pipeline.endPass(ErrorCounters{7, 7, 7, 8, 7}),
             Codes({comm::EvReceive, comm::Overrun}));
    // The same values again raise nothing: each pass compares against the last counters seen, not
    // the first.
    QCOMPARE(pipeline.endPass(ErrorCounters{7, 7, 7, 8, 7}), Codes{});

    // New settings: what the counters say from now on counts, nothing before.
    pipeline.countErrorsFrom(ErrorCounters{9, 9, 9, 9, 9}, true);
    // The new baseline makes 9s count as no change, although they are above the earlier 7s.
    QCOMPARE(pipeline.endPass(ErrorCounters{9, 9, 9, 9, 9}), Codes{});
    // A byte marked in error with parity on: it raises RxParity and adds '?'. The "x" fed before
    // countErrorsFrom is still waiting.
    pipeline.feed(QByteArray("\xff\x00y", 3));
    QCOMPARE(pipeline.endPass(ErrorCounters{9, 9, 9, 9, 9}),
             Codes({comm::EvReceive, comm::RxParity}));
    QCOMPARE(pipeline.take(), QStringLiteral("x?"));

    // A device without counters: the marks alone decide.
    pipeline.countErrorsFrom(std::nullopt, false);
    pipeline.feed(QByteArray("\xff\x00z", 3));
    // With no counters and parity off, the same kind of mark raises Frame.
    QCOMPARE(pipeline.endPass(std::nullopt), Codes({comm::EvReceive, comm::Frame}));
}

void TestReceivePipeline::restartDropsHeldBytesKeepsText()
{
    ReceivePipeline pipeline(kCapacity, '?');
    pipeline.setThreshold(1);
    pipeline.restart(std::nullopt, false);
    // "x" is decoded, and the two bytes of an unfinished character are held.
    pipeline.feed("x\xe3\x81");
    pipeline.endPass(std::nullopt);
    // The line was closed and opened again: its half character is gone, the text not read stays.
    pipeline.restart(std::nullopt, false);
    // The byte that would have ended the dropped character now stands alone and becomes a
    // replacement character, followed by "A".
    pipeline.feed("\x82"
                  "A");
    QCOMPARE(pipeline.endPass(std::nullopt), Codes{comm::EvReceive});
    QCOMPARE(pipeline.finish(), Codes{});
    // "x" survived the restart, between the passes that produced the rest.
    QCOMPARE(pipeline.take(), QStringLiteral("x\uFFFDA"));

    pipeline.feed("\xff");
    pipeline.restart(std::nullopt, false); // a held 0xFF goes too: no mark is made of what follows
    pipeline.feed(QByteArray("\x00"
                             "B",
                             2));
    // feed() decodes at once, so take() returns text without a pass being ended.
    QCOMPARE(pipeline.take(), QString(QChar(0)) + QStringLiteral("B"));

    pipeline.feed("z");
    // clearText() discards text waiting, just as take() would, but returns nothing.
    pipeline.clearText();
    QCOMPARE(pipeline.take(), QString());
}

void TestReceivePipeline::roomStopsAtTheCapacity()
{
    // room() is the capacity minus the text waiting, and take() gives it all back.
    ReceivePipeline pipeline(4, '?');
    pipeline.restart(std::nullopt, false);
    QCOMPARE(pipeline.room(), qsizetype(4));
    pipeline.feed("abc");
    QCOMPARE(pipeline.room(), qsizetype(1));
    QVERIFY(!pipeline.isFull());
    pipeline.feed("d");
    QCOMPARE(pipeline.room(), qsizetype(0));
    QVERIFY(pipeline.isFull());
    QCOMPARE(pipeline.take(), QStringLiteral("abcd"));
    QCOMPARE(pipeline.room(), qsizetype(4));

    // A character held over from the last read may go past the capacity; room() stays 0.
    pipeline.feed("abc\xf0\x9f\x98");
    // Three characters are waiting and three bytes are held. Held bytes do not count against room
    // until their character is complete.
    QCOMPARE(pipeline.room(), qsizetype(1));
    pipeline.feed("\x80");
    // The completed character is two UTF-16 units, so the text is 5 units against a capacity of 4.
    QCOMPARE(pipeline.room(), qsizetype(0));
    QVERIFY(pipeline.isFull());
    QCOMPARE(pipeline.take(), QStringLiteral("abc😀"));
}

void TestReceivePipeline::everyEncodingKeepsTheContract_data()
{
    // Bytes in hex: "|" ends a read, "/" ends a pass, then the stream ends. A byte received in
    // error (FF 00 x) is "?" and ends a character it cuts short, in any encoding and shift state;
    // a break (FF 00 00) adds nothing.
    QTest::addColumn<LineEncoding>("encoding");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("text");
    const QString bad(QChar::ReplacementCharacter);
    // A two-byte character whose halves fall in different passes still decodes as one.
    QTest::newRow("sjis: a character cut across passes") << LineEncoding::ShiftJis << "4183/65|8140"
                                                         << "Aテ\u3000";
    // The lead byte cut short becomes a replacement character, the byte in error becomes '?', and
    // the byte after them is decoded on its own.
    QTest::newRow("sjis: a byte in error after a lead byte")
        << LineEncoding::ShiftJis << "83FF0058|65" << bad + "?e";
    // The break neither adds text nor cuts the character around it, so one character comes out.
    QTest::newRow("sjis: a break inside a character") << LineEncoding::ShiftJis << "83FF00|00/65"
                                                      << "テ";
    QTest::newRow("euc-jp: a byte in error inside JIS X 0212")
        << LineEncoding::EucJp << "8FB0FF0041A1A2" << bad + "?、";
    QTest::newRow("jis: in JIS X 0208, a byte in error stands apart")
        << LineEncoding::Iso2022Jp << "1B2442FF0058|3021"
        << "?亜";
    QTest::newRow("jis: a byte in error after a first byte")
        << LineEncoding::Iso2022Jp << "1B244230FF0058/3021" << bad + "?亜";
    // The shift sequence is cut across passes with a break inside the shifted text, and the shift
    // state still holds for the bytes after.
    QTest::newRow("jis: the shift state across passes, a break between")
        << LineEncoding::Iso2022Jp << "1B24/42FF0000/30/21"
        << "亜";
    // The shifted text ends mid-character, and finish() shows it as one replacement character.
    QTest::newRow("jis: unfinished at the end") << LineEncoding::Iso2022Jp << "1B244230" << bad;
    // UTF-8 keeps the same rule: the byte in error ends the character it cut short, and the
    // continuation bytes after it are each replaced.
    QTest::newRow("utf-8 as before")
        << LineEncoding::Utf8 << "E3FF005881|82" << bad + "?" + bad + bad;
}

void TestReceivePipeline::everyEncodingKeepsTheContract()
{
    QFETCH(LineEncoding, encoding);
    QFETCH(QString, bytes);
    QFETCH(QString, text);
    ReceivePipeline pipeline(kCapacity, '?');
    // The encoding is set before restart(), so the line starts in it.
    pipeline.setEncoding(encoding);
    pipeline.restart(std::nullopt, false);
    for (const QString &pass : bytes.split(QLatin1Char('/'))) {
        for (const QByteArray &read : reads(pass))
            pipeline.feed(read);
        // Codes are not checked here: these rows check only the text.
        pipeline.endPass(std::nullopt);
    }
    pipeline.finish();
    QCOMPARE(pipeline.take(), text);
}

// Builds main() so the slots run without a GUI application object.
QTEST_GUILESS_MAIN(TestReceivePipeline)
#include "test_receive_pipeline.moc"
