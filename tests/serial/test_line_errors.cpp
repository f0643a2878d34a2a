// Error marks in the received stream, and how marks and counters become line-error codes.
#include "serial/comm_event.h"
#include "serial/line_error_classifier.h"
#include "serial/mark_decoder.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using Codes = std::vector<comm::EventCode>;
// Lets the vector of event codes be a column in classifies_data.
Q_DECLARE_METATYPE(Codes)

class TestLineErrors : public QObject
{
    Q_OBJECT
private slots:
    void decodesMarks_data();
    void decodesMarks();
    void anySplitGivesTheSameResult();
    void endOfStreamCutsAMark_data();
    void endOfStreamCutsAMark();
    void classifies_data();
    void classifies();
    void countedErrorIsNotReportedAgainByItsLateMark();
};

void TestLineErrors::decodesMarks_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("errorBytes");
    QTest::addColumn<int>("zeroMarks");

    QTest::newRow("plain") << QByteArray("abc") << QByteArray("abc") << 0 << 0;
    // The literal is split so the hex escape \xff stops before the 'b', which is itself a hex
    // digit and would otherwise be swallowed into the escape.
    QTest::newRow("doubled 0xFF is one data byte") << QByteArray("a\xff\xff"
                                                                 "b")
                                                   << QByteArray("a\xff"
                                                                 "b")
                                                   << 0 << 0;
    // FF 00 starts a marked byte: the X after it is the byte received in error. It becomes one '?'
    // and is counted in errorBytes. The explicit length 5 keeps the embedded NUL.
    QTest::newRow("byte in error becomes ?")
        << QByteArray("a\xff\x00Xb", 5) << QByteArray("a?b") << 1 << 0;
    // The byte after FF 00 is taken whole, so a marked 0xFF does not start another mark.
    QTest::newRow("0xFF in error") << QByteArray("\xff\x00\xff", 3) << QByteArray("?") << 1 << 0;
    // FF 00 00 is a zero mark. It adds no output byte and is counted in zeroMarks, not errorBytes.
    QTest::newRow("break adds nothing") << QByteArray("a\xff\x00\x00"
                                                      "b",
                                                      5)
                                        << QByteArray("ab") << 0 << 1;
    // A NUL with no FF 00 before it is ordinary data.
    QTest::newRow("plain NUL is data") << QByteArray("a\x00"
                                                     "b",
                                                     3)
                                       << QByteArray("a\x00"
                                                     "b",
                                                     3)
                                       << 0 << 0;
    // Traced: FF 00 00 is a zero mark, FF 00 A gives '?', FF FF gives 0xFF, and FF 00 B gives '?'.
    // That makes "?\xff?" with 2 error bytes and 1 zero mark.
    QTest::newRow("marks back to back") << QByteArray("\xff\x00\x00\xff\x00"
                                                      "A\xff\xff\xff\x00"
                                                      "B",
                                                      11)
                                        << QByteArray("?\xff?") << 2 << 1;
    // An FF followed by anything other than FF or 00 passes through as both bytes.
    QTest::newRow("lone 0xFF before other byte kept") << QByteArray("\xff"
                                                                    "A")
                                                      << QByteArray("\xff"
                                                                    "A")
                                                      << 0 << 0;
}

void TestLineErrors::decodesMarks()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    QFETCH(int, errorBytes);
    QFETCH(int, zeroMarks);
    MarkDecoder decoder;
    QByteArray out;
    const MarkCounts counts = decoder.feed(stream, out);
    QCOMPARE(out, data);
    QCOMPARE(counts.errorBytes, errorBytes);
    QCOMPARE(counts.zeroMarks, zeroMarks);
    // A stream made only of complete tokens must not leave the decoder waiting for the rest of a
    // mark.
    QVERIFY(!decoder.midMark());
}

void TestLineErrors::endOfStreamCutsAMark_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QByteArray>("data");
    // finish closes the stream. A trailing lone FF is emitted as data, a cut FF 00 is dropped, and
    // a complete stream gains nothing.
    QTest::newRow("lone 0xFF at the end is data") << QByteArray("a\xff") << QByteArray("a\xff");
    QTest::newRow("mark cut after FF 00 adds nothing")
        << QByteArray("a\xff\x00", 3) << QByteArray("a");
    QTest::newRow("whole stream") << QByteArray("a\xff\xff") << QByteArray("a\xff");
}

void TestLineErrors::endOfStreamCutsAMark()
{
    QFETCH(QByteArray, stream);
    QFETCH(QByteArray, data);
    MarkDecoder decoder;
    QByteArray out;
    decoder.feed(stream, out);
    decoder.finish(out);
    QCOMPARE(out, data);
    QVERIFY(!decoder.midMark());
    // finish cleared any partial mark, so this 'b' is plain data and does not complete an old
    // mark.
    decoder.feed("b", out); // the next stream starts afresh
    QCOMPARE(out, data + 'b');
}

// A random stream made of what the kernel writes: data bytes, doubled 0xFF, marked bytes, breaks.
void TestLineErrors::anySplitGivesTheSameResult()
{
    // Fixed seeds make every failure reproducible, and each failure message names its seed.
    for (quint32 seed = 1; seed <= 200; ++seed) {
        QRandomGenerator rng(seed);
        QByteArray stream;
        QByteArray expected;
        MarkCounts expectedCounts;
        const int tokens = rng.bounded(1, 60);
        for (int i = 0; i < tokens; ++i) {
            switch (rng.bounded(4)) {
            case 0: {
                // The upper bound is exclusive, so c is 0..254. A lone 0xFF would start a mark and
                // break the expected output.
                char c = char(rng.bounded(0, 255)); // never 0xFF alone
                stream.append(c);
                expected.append(c);
                break;
            }
            case 1:
                stream.append("\xff\xff", 2);
                expected.append('\xff');
                break;
            case 2: {
                // The range 1..255 avoids 0, which would turn this into the FF 00 00 zero mark.
                const char c = char(rng.bounded(1, 256));
                stream.append("\xff\x00", 2).append(c);
                expected.append('?');
                ++expectedCounts.errorBytes;
                break;
            }
            default:
                stream.append("\xff\x00\x00", 3);
                ++expectedCounts.zeroMarks;
                break;
            }
        }
        // Cut the stream at random places, including right after 0xFF and after "\377 \0".
        MarkDecoder decoder;
        QByteArray out;
        MarkCounts counts;
        // Chunks of 1 to 4 bytes split the three-byte marks at every point. This exercises the
        // state the decoder keeps between feed calls.
        for (qsizetype at = 0; at < stream.size();) {
            // qMin keeps the last chunk inside the stream.
            const qsizetype n = qMin<qsizetype>(stream.size() - at, rng.bounded(1, 5));
            // feed returns counts per call, which are summed, and it appends to out. So the
            // chunked results must match the unsplit ones.
            counts += decoder.feed(QByteArrayView(stream).sliced(at, n), out);
            at += n;
        }
        QVERIFY2(out == expected, qPrintable(QStringLiteral("seed %1").arg(seed)));
        QVERIFY2(counts == expectedCounts, qPrintable(QStringLiteral("seed %1").arg(seed)));
        QVERIFY(!decoder.midMark());
    }
}

void TestLineErrors::classifies_data()
{
    using C = std::optional<ErrorCounters>;
    QTest::addColumn<bool>("parity");
    QTest::addColumn<C>("baseline");
    QTest::addColumn<int>("errorBytes");
    QTest::addColumn<int>("zeroMarks");
    QTest::addColumn<C>("now");
    QTest::addColumn<Codes>("codes");

    // none means no counter snapshot exists, so only the marks and the parity setting can name an
    // error. zero is a baseline with every counter at 0.
    const C none;
    const C zero = ErrorCounters{};
    QTest::newRow("nothing") << false << none << 0 << 0 << none << Codes{};
    // Without counters, a marked byte is framing when parity is off and parity when it is on.
    // Three marked bytes still give a single code.
    QTest::newRow("no counters: marked byte, parity off, is framing")
        << false << none << 1 << 0 << none << Codes{comm::Frame};
    QTest::newRow("no counters: marked byte, parity on, is parity")
        << true << none << 3 << 0 << none << Codes{comm::RxParity};
    QTest::newRow("no counters: zero mark is a break")
        << false << none << 0 << 1 << none << Codes{comm::Break};
    // Each kind appears once, however many marks there were, and Break comes before Frame.
    QTest::newRow("no counters: both")
        << false << none << 2 << 2 << none << Codes{comm::Break, comm::Frame};
    QTest::newRow("counters: framing")
        << false << zero << 1 << 0 << C(ErrorCounters{1, 0, 0, 0, 0}) << Codes{comm::Frame};
    QTest::newRow("counters name parity even with parity off")
        << false << zero << 1 << 0 << C(ErrorCounters{0, 1, 0, 0, 0}) << Codes{comm::RxParity};
    QTest::newRow("counters: break with its mark")
        << false << zero << 0 << 1 << C(ErrorCounters{0, 0, 1, 0, 0}) << Codes{comm::Break};
    // With counters, the counters name the kind. A zero mark while the frame counter moved is a
    // framing error on a received NUL, not a break.
    QTest::newRow("counters: framing error on a NUL byte")
        << false << zero << 0 << 1 << C(ErrorCounters{1, 0, 0, 0, 0}) << Codes{comm::Frame};
    // Overrun and buffer overflow leave no mark in the stream, so only the counters report them.
    QTest::newRow("counters: overrun has no mark")
        << false << zero << 0 << 0 << C(ErrorCounters{0, 0, 0, 2, 0}) << Codes{comm::Overrun};
    QTest::newRow("counters: buffer overflow")
        << false << zero << 0 << 0 << C(ErrorCounters{0, 0, 0, 0, 9}) << Codes{comm::RxOver};
    // The expected order is fixed as Break, Frame, Overrun, RxOver, RxParity.
    QTest::newRow("counters: everything at once")
        << true << zero << 0 << 0 << C(ErrorCounters{1, 1, 1, 1, 1})
        << Codes{comm::Break, comm::Frame, comm::Overrun, comm::RxOver, comm::RxParity};
    // Counters that are present but have not moved since the baseline do not hide a mark. The mark
    // then falls back to the parity setting.
    QTest::newRow("counters that do not count: the mark decides")
        << false << zero << 1 << 0 << zero << Codes{comm::Frame};
}

void TestLineErrors::classifies()
{
    using C = std::optional<ErrorCounters>;
    QFETCH(bool, parity);
    QFETCH(C, baseline);
    QFETCH(int, errorBytes);
    QFETCH(int, zeroMarks);
    QFETCH(C, now);
    QFETCH(Codes, codes);
    LineErrorClassifier classifier;
    // reset sets the baseline snapshot and the parity mode before any classify call.
    classifier.reset(baseline, parity);
    QCOMPARE(classifier.classify({errorBytes, zeroMarks}, now), codes);
}

void TestLineErrors::countedErrorIsNotReportedAgainByItsLateMark()
{
    LineErrorClassifier classifier;
    classifier.reset(ErrorCounters{}, false);
    // The counter moves in one pass, the byte's mark is read in the next.
    QCOMPARE(classifier.classify({}, ErrorCounters{1, 0, 1, 0, 0}),
             Codes({comm::Break, comm::Frame}));
    // The frame and break counted in the previous pass now meet their late marks. The expected
    // result is that the marks use up that count and report nothing.
    QCOMPARE(classifier.classify({1, 1}, ErrorCounters{1, 0, 1, 0, 0}), Codes{});
    // A further mark with no counter behind it is an error of its own.
    QCOMPARE(classifier.classify({1, 0}, ErrorCounters{1, 0, 1, 0, 0}), Codes{comm::Frame});
}

QTEST_GUILESS_MAIN(TestLineErrors)
#include "test_line_errors.moc"
