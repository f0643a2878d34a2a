// Utf8Decoder: received bytes to text, one read at a time, whatever the reads' boundaries.
//
// decode() appends the characters of `bytes` to `out`. Every well-formed UTF-8 sequence becomes
// its character (a byte-order mark included: it is data like any other). Every ill-formed one
// becomes exactly one U+FFFD per maximal subpart: the longest run that starts a well-formed
// sequence and cannot be completed (Unicode's "substitution of maximal subparts", as the WHATWG
// decoder does it). A byte that ends such a run is then read afresh, so it keeps its own meaning.
// So "C3 41" is U+FFFD then "A", a surrogate "ED A0 80" is three U+FFFD, and so is the overlong
// "E0 80 80".
//
// Between calls it holds only the state of one unfinished sequence, so the text of a stream does
// not depend on how the stream was cut into reads. finish() ends the stream: an unfinished
// sequence becomes one U+FFFD. Nothing here fails or throws.
#pragma once

#include <QByteArrayView>
#include <QString>

class Utf8Decoder
{
public:
    void decode(QByteArrayView bytes, QString &out);
    void finish(QString &out);
    // An unfinished sequence is held.
    bool holding() const { return m_needed != 0; }
    void reset() { *this = Utf8Decoder(); }

private:
    char32_t m_codePoint = 0;
    int m_needed = 0;     // continuation bytes the held sequence still needs
    uchar m_lower = 0x80; // range of the next continuation byte
    uchar m_upper = 0xBF;
};
