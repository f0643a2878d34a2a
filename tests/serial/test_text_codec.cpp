// The line's encodings both ways, on the platform's own converters: one table of cases that
// every platform runs and must pass alike, and random Japanese text cut into random reads.
#include "serial/line_encoding.h"
#include "serial/text_decoder.h"
#include "serial/text_encoder.h"
#include "support/utf8_streams.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// The one U+FFFD that every decoder row expects in place of a byte or code it cannot read.
// Expected texts are built by repeating or joining it.
const QString kBad(QChar::ReplacementCharacter);

// Gives each chunk to one fresh decoder as its own read, then calls finish so that anything still
// pending goes into the same output. A list with a single chunk gives the one-shot decode that the
// cut decodes are compared with.
QString decodeReads(LineEncoding encoding, const QList<QByteArray> &chunks)
{
    const std::unique_ptr<TextDecoder> decoder = makeTextDecoder(encoding);
    QString out;
    for (const QByteArray &chunk : chunks)
        decoder->decode(chunk, out);
    // Without finish, a lead byte or an unfinished escape at the end of the stream would be lost
    // instead of giving U+FFFD. The "at the end" rows depend on this.
    decoder->finish(out);
    return out;
}

// Space-separated hex pairs, so a failed byte comparison prints readable bytes instead of raw
// binary.
QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' '));
}

// Which directions a cases row checks. DecodeOnly is for bytes that hold errors, or for bytes the
// encoder writes another way, because encoding the text would not give them back. cases() accepts
// EncodeOnly, but no row uses it.
enum Way { Both, DecodeOnly, EncodeOnly };

} // namespace

// Registers Way with Qt's metatype system so it can be a QTest data column.
Q_DECLARE_METATYPE(Way)

class TestTextCodec : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void cases_data();
    void cases();
    void unwritable_data();
    void unwritable();
    void anyCutGivesTheOneShotText_data();
    void anyCutGivesTheOneShotText();
    void interruptEndsWhatItCuts();
};

void TestTextCodec::names_data()
{
    QTest::addColumn<QString>("name");
    // An int rather than a LineEncoding, so a name that must be refused can be written as -1 in
    // the same column.
    QTest::addColumn<int>("encoding"); // -1: no such encoding
    const auto row = [](const char *name, int encoding) {
        QTest::newRow(name) << QString::fromUtf8(name) << encoding;
    };
    row("utf-8", int(LineEncoding::Utf8));
    row("UTF8", int(LineEncoding::Utf8));
    row("Shift_JIS", int(LineEncoding::ShiftJis));
    row("sjis", int(LineEncoding::ShiftJis));
    row("CP932", int(LineEncoding::ShiftJis));
    row("Windows-31J", int(LineEncoding::ShiftJis));
    row("EUC-JP", int(LineEncoding::EucJp));
    row("eucjp", int(LineEncoding::EucJp));
    row("ISO-2022-JP", int(LineEncoding::Iso2022Jp));
    // Surrounding spaces are accepted, but "shift-jis" with a hyphen is expected to fail, so
    // lookup is not a loose match.
    row(" jis ", int(LineEncoding::Iso2022Jp));
    row("latin1", -1);
    row("shift-jis", -1);
    row("", -1);
}

void TestTextCodec::names()
{
    QFETCH(QString, name);
    QFETCH(int, encoding);
    const std::optional<LineEncoding> got = lineencoding::fromName(name);
    QCOMPARE(got ? int(*got) : -1, encoding);
    // Every accepted alias must lead, through nameOf, to a name that fromName maps back to the
    // same encoding.
    if (got)
        QCOMPARE(lineencoding::fromName(lineencoding::nameOf(*got)), got);
}

void TestTextCodec::cases_data()
{
    // Bytes in hex; "|" is where one read ends and the next begins. Decoding the reads, and the
    // same bytes in one read, gives the text; encoding the text gives the bytes (see Way).
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<Way>("way");
    // way defaults to Both, so a row that names no direction is checked by decoding and by
    // encoding.
    const auto row = [](const char *name, const char *encoding, const char *bytes,
                        const QString &text, Way way = Both) {
        QTest::newRow(name) << QString::fromLatin1(encoding) << QString::fromLatin1(bytes) << text
                            << way;
    };

    // Shift_JIS is Windows-31J.
    row("sjis: the issue's line, cut inside characters", "sjis", "83|6583|58 8367|81|6087|40b6|c5",
        QStringLiteral("テスト～①ｶﾅ"));
    row("sjis: wave dash 81 60 is U+FF5E", "sjis", "8160", QStringLiteral("\uFF5E"));
    row("sjis: 81 61 is U+2225", "sjis", "8161", QStringLiteral("\u2225"));
    row("sjis: 81 7C is U+FF0D", "sjis", "817c", QStringLiteral("\uFF0D"));
    row("sjis: 81 91 81 92 81 CA are U+FFE0 U+FFE1 U+FFE2", "sjis", "8191819281ca",
        QStringLiteral("\uFFE0\uFFE1\uFFE2"));
    row("sjis: NEC row 13, ① and №", "sjis", "87408782", QStringLiteral("①№"));
    // The encoder writes ≒ as 81 E0, so encoding the text would not give back 87 90.
    row("sjis: NEC row 13's ≒ is written as 81 E0", "sjis", "8790", QStringLiteral("≒"),
        DecodeOnly);
    row("sjis: IBM extension FA 5C", "sjis", "fa5c", QStringLiteral("纊"));
    row("sjis: NEC-selected IBM extension ED 40 is written as FA 5C", "sjis", "ed40",
        QStringLiteral("纊"), DecodeOnly);
    row("sjis: half-width katakana", "sjis", "b1b6c5dd|df", QStringLiteral("ｱｶﾅﾝﾟ"));
    row("sjis: user-defined area F0 40 and F9 FC", "sjis", "f040|f9fc",
        QStringLiteral("\uE000\uE757"));
    row("sjis: backslash and tilde are ASCII", "sjis", "5c7e", QStringLiteral("\\~"));
    row("sjis: a lead byte at the end of a read", "sjis", "41 83|65 42", QStringLiteral("AテB"));
    row("sjis: trail bytes in the ASCII range", "sjis", "83|40 8340", QStringLiteral("ァァ"));
    // 0D cannot follow the lead byte 83, so 83 alone becomes U+FFFD and 0D is decoded on its own
    // as CR instead of being swallowed.
    row("sjis: a bad trail byte is read afresh", "sjis", "83|0d41", kBad + QStringLiteral("\rA"),
        DecodeOnly);
    row("sjis: B6 after a lead byte is its trail", "sjis", "83|b6", QStringLiteral("Ω"));
    // 85 40 is unassigned, giving U+FFFD, and 40 read afresh gives "@". 85 81 also gives U+FFFD,
    // but 81 read afresh is a lead byte that joins the 40 of the next read into U+3000.
    row("sjis: an unassigned pair, its trail read afresh", "sjis", "8540 8581|40",
        kBad + "@" + kBad + "\u3000", DecodeOnly);
    // Each of the five bytes that start no code gives its own U+FFFD, split across reads or not,
    // and the A after them is unharmed.
    row("sjis: bytes that start no code", "sjis", "80a0fd|fe|ff41", kBad.repeated(5) + "A",
        DecodeOnly);
    row("sjis: a lead byte at the end of the stream", "sjis", "4183", "A" + kBad, DecodeOnly);

    row("euc-jp: a1 c1 is U+301C", "euc-jp", "a1c1", QStringLiteral("\u301C"));
    row("euc-jp: kanji and kana cut", "euc-jp", "b0|a1a4|a2 a5|ab", QStringLiteral("亜あカ"));
    row("euc-jp: half-width katakana 8E", "euc-jp", "8e|b6 8ec5", QStringLiteral("ｶﾅ"));
    // Windows's EUC-JP has no JIS X 0212, so neither platform takes it: a whole code is one U+FFFD.
    row("euc-jp: JIS X 0212 is not taken, one U+FFFD a code", "euc-jp", "8f|b0|a1 8fa2af|41",
        kBad + kBad + "A", DecodeOnly);
    // Each code ends at the first byte that cannot continue it: 8F A1 stops at 41 and A4 stops at
    // 42. 8E takes no E0, and finish turns the lone E0 at the end into U+FFFD.
    row("euc-jp: a code cut short is one U+FFFD", "euc-jp", "8fa1|41 a4 42 8e e0",
        kBad + "A" + kBad + "B" + kBad + kBad, DecodeOnly);
    // A9 A1 gives U+FFFD. A1 read afresh is a lead byte that 41 cannot follow, so it gives a
    // second U+FFFD before the A.
    row("euc-jp: an unassigned code, its last byte read afresh", "euc-jp", "a9a1|41",
        kBad + kBad + "A", DecodeOnly);
    row("euc-jp: bytes that start no code", "euc-jp", "80 8d 90 a0 ff", kBad.repeated(5),
        DecodeOnly);

    // Checked both ways, so the encoder must switch back to ASCII before the A and write nothing
    // after it.
    row("jis: kanji and back to ASCII", "jis", "1b2442 3021 1b2842 41", QStringLiteral("亜A"));
    row("jis: the issue's line", "jis", "1b2442 2546 2539 2548 2141 1b2849 3645 1b2842",
        QStringLiteral("テスト〜ｶﾅ"));
    // Escapes and pairs are split one byte per read, so the decoder must keep a partial escape or
    // pair between decode calls.
    row("jis: an escape cut across reads", "jis", "1b|24|42 30|21 1b 28|42 41",
        QStringLiteral("亜A"), DecodeOnly);
    row("jis: the shift state goes on across reads", "jis", "1b2442|3021|30|21",
        QStringLiteral("亜亜"), DecodeOnly);
    row("jis: ESC $ @ is JIS X 0208 too", "jis", "1b2440 3021 1b2842", QStringLiteral("亜"),
        DecodeOnly);
    // Under ESC ( J, 5C and 7E read as yen and overline. After ESC ( B the same 5C is a backslash
    // again.
    row("jis: JIS X 0201 Roman", "jis", "1b284a 5c7e41 1b2842 5c", QStringLiteral("¥‾A\\"),
        DecodeOnly);
    // 41 cannot follow ESC $, so the escape gives U+FFFD and 41 is read afresh as A, then the next
    // 41 as another A. ESC then 78 does the same and gives U+FFFD followed by x.
    row("jis: an unknown escape, the byte that does not fit read afresh", "jis", "1b2441 41 1b|78",
        kBad + "AA" + kBad + "x", DecodeOnly);
    // The mode stays JIS X 0208 after the bad escape, so 30 21 after the CR still decodes as a
    // kanji.
    row("jis: an unknown escape keeps the shift state", "jis", "1b2442 1b0d 3021",
        kBad + QStringLiteral("\r亜"), DecodeOnly);
    // The lone first byte 30 becomes U+FFFD, and the CR passes through as a control even in
    // two-byte mode.
    row("jis: a first byte without its second", "jis", "1b2442 30 0d 3021",
        kBad + "\r" + QStringLiteral("亜"), DecodeOnly);
    row("jis: an unassigned pair is one U+FFFD", "jis", "1b2442 2921 3021",
        kBad + QStringLiteral("亜"), DecodeOnly);
    row("jis: controls and space in JIS X 0208", "jis", "1b2442 3021 0d0a 20 3021",
        QStringLiteral("亜\r\n 亜"), DecodeOnly);
    // Each byte above 7F is refused on its own, in ASCII and in JIS X 0208 mode alike, and it
    // leaves the pair that follows intact.
    row("jis: bytes above 7F", "jis", "41 b0 1b2442 a4 3021",
        "A" + kBad + kBad + QStringLiteral("亜"), DecodeOnly);
    row("jis: katakana mode refuses 60 and up", "jis", "1b2849 36 60", QStringLiteral("ｶ") + kBad,
        DecodeOnly);
    // finish turns the whole unfinished escape into a single U+FFFD.
    row("jis: an escape left unfinished at the end", "jis", "41 1b 24", "A" + kBad, DecodeOnly);

    row("utf-8: a character cut across reads", "utf-8", "e3|81|82", QStringLiteral("あ"));
    row("utf-8: an emoji", "utf-8", "f09f9880", QStringLiteral("😀"));
    // 41 is not a continuation byte, so C3 gives U+FFFD and 41 is read afresh as A.
    row("utf-8: C3 41", "utf-8", "c3|41", kBad + "A", DecodeOnly);
}

void TestTextCodec::cases()
{
    QFETCH(QString, encoding);
    QFETCH(QString, bytes);
    QFETCH(QString, text);
    QFETCH(Way, way);
    // The optional is dereferenced without a check, so every row's encoding name must be one that
    // fromName accepts.
    const LineEncoding e = *lineencoding::fromName(encoding);
    const QList<QByteArray> cut = reads(bytes.remove(QLatin1Char(' ')));
    if (way != EncodeOnly) {
        QCOMPARE(decodeReads(e, cut), text);
        // The same bytes in one read must give the same text, so where the reads are cut can never
        // change the output.
        QCOMPARE(decodeReads(e, {cut.join()}), text);
    }
    if (way != DecodeOnly) {
        TextEncoder encoder(e);
        // Starting with "x" checks that encode appends instead of replacing; the expected hex is
        // "x" followed by the bytes.
        QByteArray out("x"); // what is there stays
        const std::optional<TextEncoder::Unwritable> bad = encoder.encode(text, out);
        QVERIFY2(!bad, qPrintable(QStringLiteral("refused at %1").arg(bad ? bad->position : 0)));
        QCOMPARE(hex(out), hex("x" + cut.join()));
    }
}

void TestTextCodec::unwritable_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qsizetype>("position");
    QTest::addColumn<uint>("character");

    // position counts UTF-16 units from 1. The emoji starts at unit 3 counted from zero, so the
    // row expects 4, and character is the whole code point, not a surrogate.
    QTest::newRow("sjis: an emoji")
        << "shift_jis" << QStringLiteral("テスト😀です") << qsizetype(4) << 0x1F600u;
    QTest::newRow("sjis: U+301C, which only looks like 81 60")
        << "sjis" << QStringLiteral("a\u301C") << qsizetype(2) << 0x301Cu;
    QTest::newRow("sjis: the yen sign is no backslash")
        << "sjis" << QStringLiteral("¥") << qsizetype(1) << 0xA5u;
    // A high surrogate with nothing after it is reported as that surrogate's own value.
    QTest::newRow("sjis: a lone surrogate")
        << "sjis" << QStringLiteral("ab") + QChar(0xD83D) << qsizetype(3) << 0xD83Du;
    QTest::newRow("euc-jp: an emoji")
        << "euc-jp" << QStringLiteral("〜😀") << qsizetype(2) << 0x1F600u;
    QTest::newRow("euc-jp: U+0080")
        << "euc-jp" << QStringLiteral("A\u0080") << qsizetype(2) << 0x80u;
    QTest::newRow("euc-jp: JIS X 0212 is not written")
        << "euc-jp" << QStringLiteral("亜纊") << qsizetype(2) << 0x7E8Au;
    QTest::newRow("jis: JIS X 0212 has no place")
        << "jis" << QStringLiteral("亜纊") << qsizetype(2) << 0x7E8Au;
    QTest::newRow("jis: an emoji")
        << "iso-2022-jp" << QStringLiteral("😀") << qsizetype(1) << 0x1F600u;
}

void TestTextCodec::unwritable()
{
    QFETCH(QString, encoding);
    QFETCH(QString, text);
    QFETCH(qsizetype, position);
    QFETCH(uint, character);
    TextEncoder encoder(*lineencoding::fromName(encoding));
    QByteArray out("x");
    const std::optional<TextEncoder::Unwritable> bad = encoder.encode(text, out);
    QVERIFY(bad);
    QCOMPARE(bad->position, position);
    QCOMPARE(uint(bad->character), character);
    // A refused encode appends nothing, not even the characters before the refused one, so
    // encoding is all or nothing.
    QCOMPARE(out, QByteArray("x")); // nothing added
}

void TestTextCodec::anyCutGivesTheOneShotText_data()
{
    QTest::addColumn<QString>("encoding");
    // Every name from names() becomes a row, so each one must be accepted by fromName and is
    // fuzzed.
    for (const QString &name : lineencoding::names())
        QTest::newRow(qPrintable(name)) << name;
}

// Random Japanese text, encoded, with now and then a byte of noise, cut into random reads: the
// text is the whole stream's decoded at once, and without noise it is the text that was written.
void TestTextCodec::anyCutGivesTheOneShotText()
{
    QFETCH(QString, encoding);
    const LineEncoding e = *lineencoding::fromName(encoding);
    // Every character in the pool must be writable in every listed encoding, because the encode
    // below must not refuse.
    const QString pool = QStringLiteral(
        "あいうえおかがきぎゃっーアイウエオヴヵヶ亜唖娃阿哀愛挨姶逢葵茜穐悪握渥旭葦芦鯵梓圧斡"
        "日本語漢字熙鑑一二三、。「」・　ｱｲｳｴｵｶﾞﾟ｡｢ABCxyz0129 \r\n\t~");
    TextEncoder encoder(e);
    // Fixed seeds make every run the same, so a failing seed in the message can be replayed.
    for (quint32 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator rng(seed);
        QString text;
        const int length = rng.bounded(1, 60);
        for (int i = 0; i < length; ++i)
            text += pool[rng.bounded(int(pool.size()))];
        QByteArray bytes;
        QVERIFY2(!encoder.encode(text, bytes), qPrintable(text));
        QCOMPARE(decodeReads(e, randomCuts(bytes, rng)), text);

        QByteArray noisy = bytes;
        // Adds one to three random bytes; size + 1 places lets the noise land at the very end too.
        for (int n = rng.bounded(1, 4); n > 0; --n)
            noisy.insert(rng.bounded(int(noisy.size() + 1)), char(rng.bounded(256)));
        // Noisy bytes have no expected text, so the one-shot decode is the reference. Each seed
        // then checks four random cuts against it.
        const QString oneShot = decodeReads(e, {noisy});
        for (int split = 0; split < 4; ++split) {
            const QList<QByteArray> cut = randomCuts(noisy, rng);
            if (decodeReads(e, cut) != oneShot)
                QFAIL(qPrintable(QStringLiteral("seed %1: %2 cut as %3 decodes differently")
                                     .arg(seed)
                                     .arg(hex(noisy), hex(cut.join('|')))));
        }
    }
}

// A byte received in error ends the character it cuts short, keeps the shift state and takes no
// part in what follows.
void TestTextCodec::interruptEndsWhatItCuts()
{
    // '?' marks where interrupt fell. Text before it is what interrupt flushed, and text after it
    // is what the later bytes decode to.
    const auto run = [](LineEncoding e, const QByteArray &before, const QByteArray &after) {
        const std::unique_ptr<TextDecoder> decoder = makeTextDecoder(e);
        QString out;
        decoder->decode(before, out);
        decoder->interrupt(out);
        out += QLatin1Char('?');
        decoder->decode(after, out);
        decoder->finish(out);
        return out;
    };
    // interrupt turns the lead byte 83 into U+FFFD, and 65 is not joined to it, so it decodes as
    // e.
    QCOMPARE(run(LineEncoding::ShiftJis, "\x83", "\x65"), kBad + "?e");
    QCOMPARE(run(LineEncoding::EucJp, "\x8f\xb0",
                 "\xa1\xa2"
                 "A"),
             kBad + QStringLiteral("?、A"));
    // The half pair 30 becomes U+FFFD, but the JIS X 0208 mode set before it remains, so 30 21 is
    // still a kanji.
    QCOMPARE(run(LineEncoding::Iso2022Jp, "\x1b$B\x30", "\x30\x21"), kBad + QStringLiteral("?亜"));
    // The interrupted escape is dropped whole, and the B after it is plain ASCII, not the end of
    // the escape.
    QCOMPARE(run(LineEncoding::Iso2022Jp, "\x1b$", "B"), kBad + QStringLiteral("?B"));
    // After the interrupt, the lone continuation byte 82 starts nothing and gives its own U+FFFD.
    QCOMPARE(run(LineEncoding::Utf8, "\xe3\x81", "\x82"), kBad + "?" + kBad);
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "test_text_codec.moc"
