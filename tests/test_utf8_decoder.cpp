// The incremental UTF-8 decoder, alone and behind the error-mark decoder, over any cut of a stream.
#include "serial/mark_decoder.h"
#include "serial/utf8_decoder.h"

#include <QRandomGenerator>
#include <QTest>


namespace {

const QChar kBad(QChar::ReplacementCharacter);

// One character as UTF-16 (QString::fromUcs4 would drop a leading byte-order mark).
void appendCharacter(QString &out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

// "C3 41|42" -> the reads {C3 41} and {42}.
QList<QByteArray> reads(const QString &hex)
{
    QList<QByteArray> out;
    for (const QString &read : hex.split(QLatin1Char('|')))
        out << QByteArray::fromHex(read.toLatin1());
    return out;
}

QString decodeReads(const QList<QByteArray> &chunks)
{
    Utf8Decoder decoder;
    QString out;
    for (const QByteArray &chunk : chunks)
        decoder.decode(chunk, out);
    decoder.finish(out);
    return out;
}

// The rule written another way, over the whole stream at once: at each byte, find how many of
// the following bytes continue a well-formed sequence (Unicode's table of well-formed byte
// sequences); a whole sequence is its character, an unfinished or impossible one is one U+FFFD
// and decoding goes on at the first byte that did not fit.
QString reference(QByteArrayView s)
{
    QString out;
    qsizetype i = 0;
    while (i < s.size()) {
        const uchar lead = uchar(s[i]);
        if (lead < 0x80) {
            out += QChar(lead);
            ++i;
            continue;
        }
        struct Form
        {
            uchar from, to;
            int length;
            uchar low, high; // the second byte's range; later ones are 80..BF
        };
        static constexpr Form forms[] = {
            {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
            {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
            {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
        };
        const Form *form = nullptr;
        for (const Form &f : forms) {
            if (lead >= f.from && lead <= f.to)
                form = &f;
        }
        if (!form) {
            out += kBad;
            ++i;
            continue;
        }
        int fitting = 1;
        while (fitting < form->length && i + fitting < s.size()) {
            const uchar b = uchar(s[i + fitting]);
            const uchar low = fitting == 1 ? form->low : 0x80;
            const uchar high = fitting == 1 ? form->high : 0xBF;
            if (b < low || b > high)
                break;
            ++fitting;
        }
        if (fitting == form->length) {
            char32_t c = lead & (0xFF >> (form->length + 1));
            for (int k = 1; k < form->length; ++k)
                c = (c << 6) | (uchar(s[i + k]) & 0x3F);
            appendCharacter(out, c);
        } else {
            out += kBad;
        }
        i += fitting;
    }
    return out;
}

// Cuts `stream` at random places (sometimes at every byte).
QList<QByteArray> randomCuts(const QByteArray &stream, QRandomGenerator &rng)
{
    QList<QByteArray> out;
    const bool everyByte = rng.bounded(8) == 0;
    qsizetype at = 0;
    while (at < stream.size()) {
        const qsizetype n = everyByte ? 1 : qMin<qsizetype>(stream.size() - at, rng.bounded(1, 9));
        out << stream.mid(at, n);
        at += n;
    }
    return out;
}

// Bytes a far end might send: characters of every length (a BOM among them), bytes that are
// never UTF-8, sequences cut short, and plain noise.
QByteArray randomStream(QRandomGenerator &rng)
{
    static const QByteArray characters[] = {
        "A", "\r", QByteArray(1, '\0'), "\xc3\xa9", "\xc2\x80", "\xdf\xbf", "\xe3\x81\x82", "\xef\xbb\xbf",
        "\xe0\xa0\x80", "\xed\x9f\xbf", "\xee\x80\x80", "\xef\xbf\xbf", "\xf0\x9f\x98\x80", "\xf0\x90\x80\x80",
        "\xf4\x8f\xbf\xbf", "\xf3\xbf\xbf\xbf",
    };
    static const QByteArray oddities[] = {
        "\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xed\xa0\x80", "\xed\xbf\xbf", "\xe0\x80\x80", "\xe0\x9f\xbf",
        "\xf0\x80\x80\x80", "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf8", "\xfe", "\xff",
    };
    QByteArray s;
    const int tokens = rng.bounded(0, 40);
    for (int t = 0; t < tokens; ++t) {
        switch (rng.bounded(5)) {
        case 0:
        case 1: s += characters[rng.bounded(int(std::size(characters)))]; break;
        case 2: s += oddities[rng.bounded(int(std::size(oddities)))]; break;
        case 3: {
            const QByteArray &c = characters[rng.bounded(int(std::size(characters)))];
            s += c.left(rng.bounded(qMax<qsizetype>(1, c.size()))); // cut short (or whole, if one byte)
            break;
        }
        default:
            for (int k = rng.bounded(1, 5); k > 0; --k)
                s += char(rng.bounded(256));
            break;
        }
    }
    return s;
}

// Raw bytes as the kernel hands them over with PARMRK: data (0xFF doubled), a byte received in
// error (FF 00 x), a break (FF 00 00).
QByteArray randomMarkedStream(QRandomGenerator &rng)
{
    const QByteArray data = randomStream(rng);
    QByteArray raw;
    for (const char c : data) {
        if (rng.bounded(10) == 0) {
            raw += QByteArray("\xff\x00", 2);
            raw += rng.bounded(2) ? '\0' : char(rng.bounded(1, 256)); // a break, or a byte in error
        }
        raw += c == '\xff' ? QByteArray("\xff\xff") : QByteArray(1, c);
    }
    return raw;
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
    void anyCutOfMarkedBytesGivesTheOneShotText();
};

void TestUtf8Decoder::decodes_data()
{
    // Bytes in hex; "|" is where one read ends and the next begins.
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("text");
    const QString bad(kBad);

    QTest::newRow("C3|41: the A stays") << "C3|41" << bad + "A";
    QTest::newRow("E3 81|41") << "E381|41" << bad + "A";
    QTest::newRow("F0 9F|41 42") << "F09F|4142" << bad + "AB";
    QTest::newRow("E3|0D 41: the CR stays") << "E3|0D41" << bad + "\rA";
    QTest::newRow("C3|E3 81 82: the あ stays") << "C3|E38182" << bad + "あ";
    QTest::newRow("unfinished then a whole character, one read") << "E381E38182" << bad + "あ";
    QTest::newRow("the Unicode standard's example")
        << "61F18080E180C2628063" "80BF64" << "a" + bad.repeated(3) + "b" + bad + "c" + bad.repeated(2) + "d";

    QTest::newRow("surrogate ED A0 80") << "EDA080" << bad.repeated(3);
    QTest::newRow("surrogate ED BF BF, cut") << "ED|BF|BF" << bad.repeated(3);
    QTest::newRow("last before surrogates ED 9F BF") << "ED|9FBF" << QString(QChar(0xD7FF));
    QTest::newRow("overlong C0 80") << "C080" << bad.repeated(2);
    QTest::newRow("overlong C1 BF") << "C1BF" << bad.repeated(2);
    QTest::newRow("overlong E0 80 80") << "E08080" << bad.repeated(3);
    QTest::newRow("overlong E0 9F BF") << "E09FBF" << bad.repeated(3);
    QTest::newRow("shortest three bytes E0 A0 80") << "E0|A0|80" << QString(QChar(0x0800));
    QTest::newRow("overlong F0 8F BF BF") << "F08FBFBF" << bad.repeated(4);
    QTest::newRow("beyond U+10FFFF: F4 90 80 80") << "F4908080" << bad.repeated(4);
    QTest::newRow("U+10FFFF, cut everywhere") << "F4|8F|BF|BF" << QStringView(QChar::fromUcs4(0x10FFFF)).toString();
    QTest::newRow("F5 80 80 80") << "F5808080" << bad.repeated(4);
    QTest::newRow("F8, FE, FF") << "F8FEFF" << bad.repeated(3);
    QTest::newRow("lone continuation bytes") << "80|BF41" << bad.repeated(2) + "A";
    QTest::newRow("emoji cut everywhere") << "F0|9F|98|80" << QStringLiteral("😀");

    QTest::newRow("truncated at the end, two of three") << "41E381" << "A" + bad;
    QTest::newRow("truncated at the end, three of four") << "F09F|98" << bad;
    QTest::newRow("truncated at the end after a cut") << "41|C3" << "A" + bad;

    QTest::newRow("a BOM is data") << "EFBBBF41" << QStringLiteral("\uFEFFA");
    QTest::newRow("a BOM cut in three, then another") << "EF|BB|BFEFBBBF" << QStringLiteral("\uFEFF\uFEFF");
    QTest::newRow("NUL and controls") << "0001|7F0D0A" << QString(QChar(0)) + QStringLiteral("\x01\x7f\r\n");
    QTest::newRow("nothing") << "" << "";
    QTest::newRow("the issue's window case, a byte a read")
        << "C4|70|66|65|6C|0D|0A|41|E3|81|42|43|0D|0A" << bad + "pfel\r\nA" + bad + "BC\r\n";
}

void TestUtf8Decoder::decodes()
{
    QFETCH(QString, bytes);
    QFETCH(QString, text);
    const QList<QByteArray> cut = reads(bytes);
    QCOMPARE(decodeReads(cut), text);
    QCOMPARE(decodeReads({cut.join()}), text); // the same in one read
    QCOMPARE(reference(cut.join()), text);
}

void TestUtf8Decoder::everyCharacterKeepsItself()
{
    // Every scalar value, one after another, cut at random places.
    QString text;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (!QChar::isSurrogate(c))
            appendCharacter(text, c);
    }
    const QByteArray bytes = text.toUtf8();
    QRandomGenerator rng(7);
    Utf8Decoder decoder;
    QString out;
    for (qsizetype at = 0; at < bytes.size();) {
        const qsizetype n = qMin<qsizetype>(bytes.size() - at, rng.bounded(1, 4096));
        decoder.decode(QByteArrayView(bytes).sliced(at, n), out);
        at += n;
    }
    QVERIFY(!decoder.holding());
    QVERIFY(out == text);
}

void TestUtf8Decoder::anyCutGivesTheOneShotText()
{
    for (quint32 seed = 1; seed <= 4000; ++seed) {
        QRandomGenerator rng(seed);
        const QByteArray stream = randomStream(rng);
        const QString oneShot = decodeReads({stream});
        if (oneShot != reference(stream))
            QFAIL(qPrintable(QStringLiteral("seed %1: %2 decodes differently from the rule")
                                 .arg(seed).arg(QString::fromLatin1(stream.toHex(' ')))));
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

// What the control does with each read: error marks out, then UTF-8 in.
void TestUtf8Decoder::anyCutOfMarkedBytesGivesTheOneShotText()
{
    for (quint32 seed = 1; seed <= 2000; ++seed) {
        QRandomGenerator rng(seed);
        const QByteArray raw = randomMarkedStream(rng);

        MarkDecoder marks;
        QByteArray data;
        marks.feed(raw, data);
        const QString oneShot = reference(data);

        for (int split = 0; split < 3; ++split) {
            MarkDecoder splitMarks;
            Utf8Decoder decoder;
            QString text;
            QByteArray unmarked;
            for (const QByteArray &chunk : randomCuts(raw, rng)) {
                unmarked.clear();
                splitMarks.feed(chunk, unmarked);
                decoder.decode(unmarked, text);
            }
            decoder.finish(text);
            if (text != oneShot)
                QFAIL(qPrintable(QStringLiteral("seed %1: %2 decodes differently when cut")
                                     .arg(seed).arg(QString::fromLatin1(raw.toHex(' ')))));
        }
    }
}

QTEST_GUILESS_MAIN(TestUtf8Decoder)
#include "test_utf8_decoder.moc"
