#include "serial/receive_pipeline.h"

#include "serial/comm_event.h"

#include <utility>

ReceivePipeline::ReceivePipeline(qsizetype capacity, char replacement)
    : m_capacity(capacity), m_marks(replacement)
{
}

void ReceivePipeline::restart(std::optional<ErrorCounters> baseline, bool parityEnabled)
{
    m_marks.reset();
    m_utf8.reset();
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
    m_passMarks += m_marks.feed(bytes, m_unmarked);
    decodeUnmarked(false);
}

std::vector<comm::EventCode> ReceivePipeline::endPass(const std::optional<ErrorCounters> &counters)
{
    std::vector<comm::EventCode> codes;
    if (std::exchange(m_passAdded, false) && waiting())
        codes.push_back(comm::EvReceive);
    for (const comm::EventCode code : m_classifier.classify(std::exchange(m_passMarks, {}), counters))
        codes.push_back(code);
    return codes;
}

std::vector<comm::EventCode> ReceivePipeline::finish()
{
    m_unmarked.clear();
    m_marks.finish(m_unmarked);
    decodeUnmarked(true);
    return endPass(std::nullopt);
}

void ReceivePipeline::decodeUnmarked(bool endOfStream)
{
    const qsizetype before = m_text.size();
    m_utf8.decode(m_unmarked, m_text);
    if (endOfStream)
        m_utf8.finish(m_text);
    m_passAdded = m_passAdded || m_text.size() > before;
}

QString ReceivePipeline::take()
{
    return std::exchange(m_text, QString());
}
