// MarkDecoder: takes the kernel's in-band error marks (termios PARMRK) out of the byte stream.
//
// In the stream "\377 \377" is one data byte 0xFF, "\377 \0 X" is a byte X received with a parity
// or framing error, and "\377 \0 \0" is a break (or such an error on a NUL byte). feed() appends
// the data bytes to `out`, puts the replacement character in place of each byte in error (and,
// when asked, notes where in `out` each one stands), adds nothing for a break, and counts the
// marks. It is a state machine over chunks: a mark cut at the
// end of one read is completed by the next, so any split of a stream gives the same result.
// finish() ends the stream: a 0xFF left waiting for the rest of its mark is data, as it is when
// the next byte makes no mark; a mark cut after "\377 \0" marked a byte that never came, and
// adds nothing.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

struct MarkCounts
{
    int errorBytes = 0; // "\377 \0 X", X != 0
    int zeroMarks = 0;  // "\377 \0 \0"

    MarkCounts &operator+=(const MarkCounts &more)
    {
        errorBytes += more.errorBytes;
        zeroMarks += more.zeroMarks;
        return *this;
    }
    friend bool operator==(const MarkCounts &, const MarkCounts &) = default;
};

class MarkDecoder
{
public:
    explicit MarkDecoder(char replacement = '?') : m_replacement(replacement) {}

    MarkCounts feed(QByteArrayView chunk, QByteArray &out, QList<qsizetype> *errorsAt = nullptr);
    void finish(QByteArray &out);
    void reset() { m_state = State::Data; }
    bool midMark() const { return m_state != State::Data; }

private:
    enum class State { Data, Escape, Marked };
    State m_state = State::Data;
    char m_replacement;
};
