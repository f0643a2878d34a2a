/*
 * Builds the benchmark's text from a seeded scramble of each line's index, so every run and both
 * ends produce the same bytes. forEachLine cuts the stream at a byte budget, and the other
 * functions all build on it: the shown text, the megabyte marks and the send text. Different
 * budgets therefore give prefixes of one stream.
 */
#include "bench_text.h"

#include "serial/text_encoder.h"

namespace benchtext {

namespace {

// Pieces the lines are made of; none holds a CR, an LF, a control character or a no-break space.
const char *const kAscii[] = {
    "status=OK",  "temp=23.5C",       "The quick brown fox jumps over the lazy dog.",
    "ACK",        "0123456789",       "value:",
    "ERR? retry", "serial line test", "abcdefghijklmnopqrstuvwxyz",
    "[frame]",
};
// Holds ten entries, like kAscii, because both arrays are indexed with p % 10.
const char *const kJapanese[] = {
    "受信しました",
    "通信テスト",
    "温度センサーの値",
    "エラーはありません",
    "こんにちは、世界",
    "送信文字",
    "受信文字",
    "日本語の行です",
    "半角と全角が混ざった行",
    "ポート１を開きました",
};

// Scrambles a 64-bit value into 32 pseudo-random bits with no state, so the same index always
// gives the same line.
quint32 mix(quint64 x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return quint32(x);
}

} // namespace

QByteArray line(qint64 index)
{
    // Pads the index to seven digits, for example 42 becomes "0000042"; rightJustified does not
    // cut longer numbers.
    QByteArray out = QByteArray::number(index).rightJustified(7, '0');
    const quint32 r = mix(quint64(index));
    const int pieces = 1 + int(r % 9); // 1..9 pieces: lines of about 10 to 200 bytes
    // A third of the lines are mostly Japanese, with three pieces in four Japanese; the other
    // lines have one piece in four Japanese.
    const bool japaneseLine = (r >> 8) % 3 == 0;
    for (int i = 0; i < pieces; ++i) {
        const quint32 p = mix(quint64(index) * 31 + quint64(i) + 1);
        out += ' ';
        const bool japanese = japaneseLine ? (p % 4 != 0) : (p % 4 == 0);
        out += japanese ? kJapanese[p % 10] : kAscii[p % 10];
    }
    out += "\r\n";
    return out;
}

qint64 forEachLine(qint64 maxBytes, const std::function<void(const QByteArray &)> &sink)
{
    qint64 total = 0;
    for (qint64 i = 0;; ++i) {
        const QByteArray l = line(i);
        if (total + l.size() > maxBytes)
            return total;
        total += l.size();
        sink(l);
    }
}

QString shown(qint64 maxBytes)
{
    QString out;
    out.reserve(maxBytes);
    forEachLine(maxBytes, [&](const QByteArray &l) {
        out += QString::fromUtf8(l.chopped(2));
        out += QLatin1Char('\n');
    });
    return out;
}

QList<Mark> megabyteMarks(qint64 maxBytes)
{
    QList<Mark> marks{Mark{}};
    Mark at;
    forEachLine(maxBytes, [&](const QByteArray &l) {
        at.bytes += l.size();
        // Counts UTF-16 units, plus one for the "\n" that replaces CR LF.
        at.shownChars += QString::fromUtf8(l.chopped(2)).size() + 1;
        if (at.bytes >= marks.size() * qint64(1'000'000))
            marks.append(at);
    });
    // Adds no duplicate when the stream ends exactly on a megabyte.
    if (marks.last().bytes != at.bytes)
        marks.append(at); // the stream's end, when it falls short of a whole megabyte
    return marks;
}

QString sendText(qint64 maxBytes)
{
    QString out;
    forEachLine(maxBytes, [&](const QByteArray &l) {
        out += QString::fromUtf8(l.chopped(2));
        out += QLatin1Char('\n');
    });
    return out;
}

QByteArray sentBytes(qint64 maxBytes)
{
    return sendText(maxBytes).toUtf8() + '\r';
}

QByteArray inShiftJis(const QByteArray &utf8)
{
    QByteArray out;
    TextEncoder(LineEncoding::ShiftJis).encode(QString::fromUtf8(utf8), out);
    return out;
}

} // namespace benchtext
