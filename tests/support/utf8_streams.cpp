/*
 * Supplies the UTF-8 decoder tests with input and expected output. reads() turns a hex script into
 * separate reads, referenceDecode() gives the expected text of a whole stream, and randomStream()
 * or randomMarkedStream() with randomCuts() makes random streams split into random reads. Each
 * random function draws only from the generator it is given, so a fixed seed repeats a case.
 */
#include "support/utf8_streams.h"

#include <iterator>

namespace {

const QChar kBad(QChar::ReplacementCharacter);

} // namespace

// Each '|' starts a new read, so "" gives one empty read and "41||42" an empty read between two
// one-byte ones.
QList<QByteArray> reads(const QString &hex)
{
    QList<QByteArray> out;
    for (const QString &read : hex.split(QLatin1Char('|')))
        out << QByteArray::fromHex(read.toLatin1());
    return out;
}

void appendCharacter(QString &out, char32_t c)
{
    // Code points above U+FFFF need a surrogate pair, so they take two UTF-16 units.
    if (QChar::requiresSurrogates(c)) {
        out += QChar(QChar::highSurrogate(c));
        out += QChar(QChar::lowSurrogate(c));
    } else {
        out += QChar(char16_t(c));
    }
}

// The rule written another way, over the whole stream at once: at each byte, find how many of
// the following bytes continue a well-formed sequence (Unicode's table of well-formed byte
// sequences); a whole sequence is its character, an unfinished or impossible one is one U+FFFD
// and decoding goes on at the first byte that did not fit.
QString referenceDecode(QByteArrayView s)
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
        // A lead byte matched by no form (a lone continuation byte or a byte above F4) is one
        // U+FFFD on its own.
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
        // Counts the lead and the bytes after it that fit their range: lead E0 then 41 stops at 1,
        // giving one U+FFFD, and 41 is decoded next; E1 80 at the stream's end stops at 2, giving
        // one U+FFFD for both bytes.
        int fitting = 1;
        while (fitting < form->length && i + fitting < s.size()) {
            const uchar b = uchar(s[i + fitting]);
            // Only the second byte has a form's own range; the third and fourth always take
            // 80..BF.
            const uchar low = fitting == 1 ? form->low : 0x80;
            const uchar high = fitting == 1 ? form->high : 0xBF;
            if (b < low || b > high)
                break;
            ++fitting;
        }
        if (fitting == form->length) {
            // The lead keeps 0xFF >> (length + 1) of its bits: 0x1F for two bytes, 0x0F for three,
            // 0x07 for four; each later byte adds its low 6 bits.
            char32_t c = lead & (0xFF >> (form->length + 1));
            for (int k = 1; k < form->length; ++k)
                c = (c << 6) | (uchar(s[i + k]) & 0x3F);
            appendCharacter(out, c);
        } else {
            out += kBad;
        }
        // Moving past only the bytes that fit leaves the byte that broke a sequence to start the
        // next one.
        i += fitting;
    }
    return out;
}

QList<QByteArray> randomCuts(const QByteArray &stream, QRandomGenerator &rng)
{
    QList<QByteArray> out;
    // One stream in eight is cut into one-byte reads; the others get reads of 1 to 8 bytes, the
    // last one shortened to what is left.
    const bool everyByte = rng.bounded(8) == 0;
    qsizetype at = 0;
    while (at < stream.size()) {
        const qsizetype n = everyByte ? 1 : qMin<qsizetype>(stream.size() - at, rng.bounded(1, 9));
        out << stream.mid(at, n);
        at += n;
    }
    return out;
}

QByteArray randomStream(QRandomGenerator &rng)
{
    static const QByteArray characters[] = {
        "A",
        "\r",
        QByteArray(1, '\0'),
        "\xc3\xa9",
        "\xc2\x80",
        "\xdf\xbf",
        "\xe3\x81\x82",
        "\xef\xbb\xbf",
        "\xe0\xa0\x80",
        "\xed\x9f\xbf",
        "\xee\x80\x80",
        "\xef\xbf\xbf",
        "\xf0\x9f\x98\x80",
        "\xf0\x90\x80\x80",
        "\xf4\x8f\xbf\xbf",
        "\xf3\xbf\xbf\xbf",
    };
    static const QByteArray oddities[] = {
        "\x80",
        "\xbf",
        "\xc0\x80",
        "\xc1\xbf",
        "\xed\xa0\x80",
        "\xed\xbf\xbf",
        "\xe0\x80\x80",
        "\xe0\x9f\xbf",
        "\xf0\x80\x80\x80",
        "\xf0\x8f\xbf\xbf",
        "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80",
        "\xf8",
        "\xfe",
        "\xff",
    };
    QByteArray s;
    // From 0 to 39 tokens, so an empty stream is among the cases.
    const int tokens = rng.bounded(0, 40);
    for (int t = 0; t < tokens; ++t) {
        // Of five equal draws, two add a whole character, one an impossible sequence, one a
        // character cut short and one 1 to 4 random bytes.
        switch (rng.bounded(5)) {
        case 0:
        case 1: s += characters[rng.bounded(int(std::size(characters)))]; break;
        case 2: s += oddities[rng.bounded(int(std::size(oddities)))]; break;
        case 3: {
            const QByteArray &c = characters[rng.bounded(int(std::size(characters)))];
            // For a three-byte character this keeps 0 to 2 of its bytes.
            s += c.left(
                rng.bounded(qMax<qsizetype>(1, c.size()))); // cut short (or whole, if one byte)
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

QByteArray randomMarkedStream(QRandomGenerator &rng)
{
    const QByteArray data = randomStream(rng);
    QByteArray raw;
    for (const char c : data) {
        // About one byte in ten gets a mark before it.
        if (rng.bounded(10) == 0) {
            raw += QByteArray("\xff\x00", 2);
            // The byte after FF 00 is never 0 for a byte in error, so it cannot be mistaken for a
            // break.
            raw += rng.bounded(2) ? '\0' : char(rng.bounded(1, 256)); // a break, or a byte in error
        }
        // A data byte 0xFF is doubled, so FF followed by anything but 00 or FF never occurs.
        raw += c == '\xff' ? QByteArray("\xff\xff") : QByteArray(1, c);
    }
    return raw;
}
