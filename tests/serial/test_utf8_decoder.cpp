// The incremental UTF-8 decoder over any cut of a stream.
#include "serial/utf8_decoder.h"
#include "support/utf8_streams.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// Every ill-formed piece of input decodes to this one character, U+FFFD.
const QChar kBad(QChar::ReplacementCharacter);

// Feeds the chunks in order to one decoder, as reads from a port would arrive, then calls
// finish(), which turns a sequence still unfinished at the end into one U+FFFD (see the "truncated
// at the end" rows).
QString decodeReads(const QList<QByteArray> &chunks)
{
    Utf8Decoder decoder;
    QString out;
    for (const QByteArray &chunk : chunks)
        decoder.decode(chunk, out);
    decoder.finish(out);
    return out;
}

} // namespace

class TestUtf8Decoder : public QObject
{
    Q_OBJECT
private slots:
    void decodes_data();
    void decodes();
    void everyCharacterKeepsItself();
    void anyCutGivesTheOneShotText();
};

void TestUtf8Decoder::decodes_data()
{
    // Bytes in hex; "|" is where one read ends and the next begins.
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("text");
    const QString bad(kBad);

    // C3 opens a two-byte sequence, but 41 is no continuation byte, so C3 alone becomes U+FFFD and
    // the A is decoded in its own right, not swallowed.
    QTest::newRow("C3|41: the A stays") << "C3|41" << bad + "A";
    QTest::newRow("E3 81|41") << "E381|41" << bad + "A";
    QTest::newRow("F0 9F|41 42") << "F09F|4142" << bad + "AB";
    QTest::newRow("E3|0D 41: the CR stays") << "E3|0D41" << bad + "\rA";
    QTest::newRow("C3|E3 81 82: the あ stays") << "C3|E38182" << bad + "あ";
    // E3 81 is cut short by the next E3, so those two bytes give a single U+FFFD and E3 81 82 then
    // decodes to あ.
    QTest::newRow("unfinished then a whole character, one read") << "E381E38182" << bad + "あ";
    // Worked through: F1 80 80, E1 80 and C2 are three cut-short sequences, giving three U+FFFD
    // before "b"; the lone 80 gives one before "c"; 80 and BF give one each before "d".
    QTest::newRow("the Unicode standard's example")
        << "61F18080E180C2628063"
           "80BF64"
        << "a" + bad.repeated(3) + "b" + bad + "c" + bad.repeated(2) + "d";

    // After ED only 80 to 9F may follow, so A0 ends the sequence and each of the three bytes
    // becomes its own U+FFFD.
    QTest::newRow("surrogate ED A0 80") << "EDA080" << bad.repeated(3);
    QTest::newRow("surrogate ED BF BF, cut") << "ED|BF|BF" << bad.repeated(3);
    QTest::newRow("last before surrogates ED 9F BF") << "ED|9FBF" << QString(QChar(0xD7FF));
    // C0 and C1 can never start a sequence, so each byte here is replaced on its own.
    QTest::newRow("overlong C0 80") << "C080" << bad.repeated(2);
    QTest::newRow("overlong C1 BF") << "C1BF" << bad.repeated(2);
    QTest::newRow("overlong E0 80 80") << "E08080" << bad.repeated(3);
    QTest::newRow("overlong E0 9F BF") << "E09FBF" << bad.repeated(3);
    QTest::newRow("shortest three bytes E0 A0 80") << "E0|A0|80" << QString(QChar(0x0800));
    QTest::newRow("overlong F0 8F BF BF") << "F08FBFBF" << bad.repeated(4);
    // After F4 only 80 to 8F may follow, which keeps results at or below U+10FFFF.
    QTest::newRow("beyond U+10FFFF: F4 90 80 80") << "F4908080" << bad.repeated(4);
    QTest::newRow("U+10FFFF, cut everywhere")
        << "F4|8F|BF|BF" << QStringView(QChar::fromUcs4(0x10FFFF)).toString();
    QTest::newRow("F5 80 80 80") << "F5808080" << bad.repeated(4);
    QTest::newRow("F8, FE, FF") << "F8FEFF" << bad.repeated(3);
    QTest::newRow("lone continuation bytes") << "80|BF41" << bad.repeated(2) + "A";
    QTest::newRow("emoji cut everywhere") << "F0|9F|98|80" << QStringLiteral("😀");

    QTest::newRow("truncated at the end, two of three") << "41E381"
                                                        << "A" + bad;
    QTest::newRow("truncated at the end, three of four") << "F09F|98" << bad;
    QTest::newRow("truncated at the end after a cut") << "41|C3"
                                                      << "A" + bad;

    // A byte order mark is not stripped, at the start or anywhere else.
    QTest::newRow("a BOM is data") << "EFBBBF41" << QStringLiteral("\uFEFFA");
    QTest::newRow("a BOM cut in three, then another")
        << "EF|BB|BFEFBBBF" << QStringLiteral("\uFEFF\uFEFF");
    QTest::newRow("NUL and controls")
        << "0001|7F0D0A" << QString(QChar(0)) + QStringLiteral("\x01\x7f\r\n");
    QTest::newRow("nothing") << ""
                             << "";
    QTest::newRow("the issue's window case, a byte a read")
        << "C4|70|66|65|6C|0D|0A|41|E3|81|42|43|0D|0A" << bad + "pfel\r\nA" + bad + "BC\r\n";
}

// Each row is checked three ways: as cut into reads, as a single read, and against
// referenceDecode, so the table cannot agree with a mistake in the decoder alone.
void TestUtf8Decoder::decodes()
{
    QFETCH(QString, bytes);
    QFETCH(QString, text);
    // The hex string becomes one chunk per piece between "|" marks.
    const QList<QByteArray> cut = reads(bytes);
    QCOMPARE(decodeReads(cut), text);
    QCOMPARE(decodeReads({cut.join()}), text); // the same in one read
    QCOMPARE(referenceDecode(cut.join()), text);
}

void TestUtf8Decoder::everyCharacterKeepsItself()
{
    // Every scalar value, one after another, cut at random places.
    QString text;
    // Surrogates are skipped because they have no UTF-8 form.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (!QChar::isSurrogate(c))
            appendCharacter(text, c);
    }
    const QByteArray bytes = text.toUtf8();
    // A fixed seed gives the same cuts on every run.
    QRandomGenerator rng(7);
    Utf8Decoder decoder;
    QString out;
    for (qsizetype at = 0; at < bytes.size();) {
        // Each read is 1 to 4095 bytes, since the upper bound is exclusive, and is capped at what
        // remains.
        const qsizetype n = qMin<qsizetype>(bytes.size() - at, rng.bounded(1, 4096));
        decoder.decode(QByteArrayView(bytes).sliced(at, n), out);
        at += n;
    }
    // finish() is never called here, so the last byte must leave nothing held and out must already
    // be whole.
    QVERIFY(!decoder.holding());
    QVERIFY(out == text);
}

void TestUtf8Decoder::anyCutGivesTheOneShotText()
{
    for (quint32 seed = 1; seed <= 4000; ++seed) {
        QRandomGenerator rng(seed);
        const QByteArray stream = randomStream(rng);
        const QString oneShot = decodeReads({stream});
        // The one-shot text is first held to the reference rule, and then each cutting is held to
        // it.
        if (oneShot != referenceDecode(stream))
            QFAIL(qPrintable(QStringLiteral("seed %1: %2 decodes differently from the rule")
                                 .arg(seed)
                                 .arg(QString::fromLatin1(stream.toHex(' ')))));
        // Three independent cuttings of the same stream.
        for (int split = 0; split < 3; ++split) {
            const QList<QByteArray> cut = randomCuts(stream, rng);
            if (decodeReads(cut) != oneShot)
                QFAIL(qPrintable(QStringLiteral("seed %1: %2 cut as %3 decodes differently")
                                     .arg(seed)
                                     .arg(QString::fromLatin1(stream.toHex(' ')),
                                          QString::fromLatin1(cut.join('|').toHex(' ')))));
        }
    }
}

QTEST_GUILESS_MAIN(TestUtf8Decoder)
#include "test_utf8_decoder.moc"
