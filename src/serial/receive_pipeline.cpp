/*
 * Turns each read's bytes into text and each pass into event codes: feed() has MarkDecoder strip
 * the kernel's error marks into m_unmarked, noting where bytes received in error stand, and
 * decodeUnmarked() runs the rest through the line's decoder into m_text. m_passMarks and
 * m_passAdded gather what every feed of a pass found, and endPass() hands the marks to
 * LineErrorClassifier and clears both for the next pass. finish() is a last feed with no bytes
 * that also flushes the decoder.
 */
#include "serial/receive_pipeline.h"

#include "serial/comm_event.h"

#include <utility>

ReceivePipeline::ReceivePipeline(qsizetype capacity, char replacement)
    : m_capacity(capacity),
      m_marks(replacement),
      m_replacement(replacement),
      m_decoder(makeTextDecoder(m_encoding))
{
}

ReceivePipeline::~ReceivePipeline() = default;

void ReceivePipeline::setEncoding(LineEncoding encoding)
{
    if (encoding == m_encoding)
        return;
    // Finishing the old decoder first turns a character it held unfinished into U+FFFD, so the new
    // decoder never sees the old encoding's leftover bytes.
    const qsizetype before = m_text.size();
    m_decoder->finish(m_text);
    // Text added by that flush counts for the current pass, so its endPass() can still raise the
    // receive code.
    m_passAdded = m_passAdded || m_text.size() > before;
    m_encoding = encoding;
    m_decoder = makeTextDecoder(encoding);
}

void ReceivePipeline::restart(std::optional<ErrorCounters> baseline, bool parityEnabled)
{
    m_marks.reset();
    m_decoder->reset();
    m_passMarks = {};
    m_passAdded = false;
    countErrorsFrom(baseline, parityEnabled);
}

void ReceivePipeline::countErrorsFrom(std::optional<ErrorCounters> baseline, bool parityEnabled)
{
    m_classifier.reset(baseline, parityEnabled);
}

void ReceivePipeline::feed(QByteArrayView bytes)
{
    m_unmarked.clear();
    m_errorsAt.clear();
    m_passMarks += m_marks.feed(bytes, m_unmarked, &m_errorsAt);
    decodeUnmarked(false);
}

std::vector<comm::EventCode> ReceivePipeline::endPass(const std::optional<ErrorCounters> &counters)
{
    std::vector<comm::EventCode> codes;
    // The exchange clears the flag for the next pass either way; the receive code needs both text
    // added in this pass and the threshold reached.
    if (std::exchange(m_passAdded, false) && waiting())
        codes.push_back(comm::EvReceive);
    for (const comm::EventCode code :
         m_classifier.classify(std::exchange(m_passMarks, {}), counters))
        codes.push_back(code);
    return codes;
}

std::vector<comm::EventCode> ReceivePipeline::finish()
{
    m_unmarked.clear();
    m_errorsAt.clear();
    m_marks.finish(m_unmarked);
    decodeUnmarked(true);
    return endPass(std::nullopt);
}

void ReceivePipeline::decodeUnmarked(bool endOfStream)
{
    const qsizetype before = m_text.size();
    // A byte received in error is no byte of the encoding: it ends what it cuts short and stands
    // for itself.
    qsizetype from = 0;
    // For m_unmarked "ab?cd" with an error at 2: "ab" is decoded, the decoder is interrupted, the
    // replacement is appended, from becomes 3, and "cd" is decoded after the loop.
    for (const qsizetype at : std::as_const(m_errorsAt)) {
        m_decoder->decode(QByteArrayView(m_unmarked).sliced(from, at - from), m_text);
        m_decoder->interrupt(m_text);
        m_text.append(QLatin1Char(m_replacement));
        from = at + 1;
    }
    m_decoder->decode(QByteArrayView(m_unmarked).sliced(from), m_text);
    if (endOfStream)
        m_decoder->finish(m_text);
    m_passAdded = m_passAdded || m_text.size() > before;
}

QString ReceivePipeline::take()
{
    return std::exchange(m_text, QString());
}
