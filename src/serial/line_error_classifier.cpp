/*
 * Keeps the last counter snapshot and two credits from pass to pass. classify() raises codes from
 * the counter differences and banks them as credits, then spends the credits on the pass's marks.
 * Only marks that no credit covers raise codes. Within a pass the codes are deduplicated and
 * sorted.
 */
#include "serial/line_error_classifier.h"

#include "serial/comm_event.h"

#include <algorithm>

namespace {

// Takes one from `credit` if there is one.
bool consume(std::uint64_t &credit)
{
    if (credit == 0)
        return false;
    --credit;
    return true;
}

} // namespace

void LineErrorClassifier::reset(std::optional<ErrorCounters> baseline, bool parityEnabled)
{
    m_last = baseline;
    m_parityEnabled = parityEnabled;
    m_byteCredit = 0;
    m_breakCredit = 0;
}

std::vector<comm::EventCode> LineErrorClassifier::classify(const MarkCounts &marks,
                                                           const std::optional<ErrorCounters> &now)
{
    std::vector<comm::EventCode> codes;
    const auto raise = [&codes](comm::EventCode code) {
        if (std::find(codes.begin(), codes.end(), code) == codes.end())
            codes.push_back(code);
    };

    if (now) {
        // Without a baseline, the first snapshot only becomes the reference and reports nothing.
        if (m_last) {
            const ErrorCounters d = now->since(*m_last);
            if (d.brk)
                raise(comm::Break);
            if (d.frame)
                raise(comm::Frame);
            if (d.parity)
                raise(comm::RxParity);
            if (d.overrun)
                raise(comm::Overrun);
            if (d.bufOverrun)
                raise(comm::RxOver);
            m_breakCredit += d.brk;
            m_byteCredit += std::uint64_t(d.frame) + d.parity;
        }
        m_last = now;
    }

    for (int i = 0; i < marks.zeroMarks; ++i) {
        // A break mark spends break credit first, then byte credit. For example, one counted
        // framing error plus one break mark raises Frame only.
        if (!consume(m_breakCredit) && !consume(m_byteCredit))
            raise(comm::Break);
    }
    for (int i = 0; i < marks.errorBytes; ++i) {
        if (!consume(m_byteCredit))
            raise(m_parityEnabled ? comm::RxParity : comm::Frame);
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}
