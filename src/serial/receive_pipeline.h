// ReceivePipeline: received bytes in, text and event codes out.
//
// Each read's bytes are freed of the kernel's error marks (MarkDecoder) and decoded in the line's
// encoding (TextDecoder; UTF-8 unless set) into a receive buffer that Input empties; the marks a pass of reads found,
// together with the port's error counters at its end, become line-error codes
// (LineErrorClassifier). It holds no device, no timer and no event loop: the caller reads, feeds
// the bytes in and raises the codes that come out, so any cut of a stream into reads and passes
// can be driven directly.
//
// Contract:
// - The text never depends on how the bytes were cut into reads or passes: a mark or a character
//   split across reads stays whole, and ISO-2022-JP's shift state goes on across reads and passes
//   until restart(). Each ill-formed sequence becomes one U+FFFD per maximal subpart, a break
//   nothing, a byte received in error the replacement character: it ends a character it cuts
//   short (one U+FFFD) and takes no part in the next, whatever the encoding.
// - endPass() and finish() return the codes of what they saw, each at most once: first the
//   receive code (comm::EvReceive) when text was added and at least `threshold` characters wait
//   (never with a threshold of 0), then the line-error codes in ascending order.
// - room() is how many bytes the next read may bring; it is 0 once the buffer holds `capacity`
//   characters (bytes held over from an earlier read may take it a few characters past that).
// - finish() ends the stream (the line sends no more): what it left unfinished shows as U+FFFD.
// - Nothing here fails or throws.
#pragma once

#include "serial/comm_event.h"
#include "serial/error_counters.h"
#include "serial/line_error_classifier.h"
#include "serial/mark_decoder.h"
#include "serial/line_encoding.h"
#include "serial/text_decoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class ReceivePipeline
{
public:
    // A buffer of `capacity` characters; `replacement` stands for a byte received in error.
    ReceivePipeline(qsizetype capacity, char replacement);
    ~ReceivePipeline();

    // The encoding of the bytes from now on; a character the last one held unfinished shows as
    // U+FFFD.
    void setEncoding(LineEncoding encoding);
    LineEncoding encoding() const { return m_encoding; }

    // A new stream on a newly opened line: nothing held from the last one's reads, errors
    // counted from `baseline` (the counters' snapshot at open, or nothing), ISO-2022-JP back in
    // ASCII. Text not taken yet stays.
    void restart(std::optional<ErrorCounters> baseline, bool parityEnabled);
    // New settings on the same line: errors counted afresh from `baseline`.
    void countErrorsFrom(std::optional<ErrorCounters> baseline, bool parityEnabled);

    // The number of waiting characters that makes a pass raise the receive code; 0 for none.
    void setThreshold(short threshold) { m_threshold = threshold; }
    short threshold() const { return m_threshold; }

    qsizetype room() const { return qMax<qsizetype>(0, m_capacity - m_text.size()); }
    bool isFull() const { return m_text.size() >= m_capacity; }

    // The bytes of one read.
    void feed(QByteArrayView bytes);
    // Ends a pass of reads; `counters` are the port's at its end, or nothing.
    std::vector<comm::EventCode> endPass(const std::optional<ErrorCounters> &counters);
    // Ends the stream.
    std::vector<comm::EventCode> finish();

    // The receive code would be raised now: at least `threshold` characters wait.
    bool waiting() const { return m_threshold > 0 && m_text.size() >= m_threshold; }
    // All waiting text; the buffer is empty afterwards.
    QString take();
    void clearText() { m_text.clear(); }

private:
    // Decodes m_unmarked into the text; at the end of the stream an unfinished character too.
    void decodeUnmarked(bool endOfStream);

    qsizetype m_capacity;
    short m_threshold = 0;
    MarkDecoder m_marks;
    QByteArray m_unmarked;       // one read's data bytes, kept to reuse its allocation
    QList<qsizetype> m_errorsAt; // where in m_unmarked bytes received in error stand
    char m_replacement;
    LineEncoding m_encoding = LineEncoding::Utf8;
    std::unique_ptr<TextDecoder> m_decoder;
    LineErrorClassifier m_classifier;
    QString m_text;
    MarkCounts m_passMarks;
    bool m_passAdded = false; // the current pass added text
};
