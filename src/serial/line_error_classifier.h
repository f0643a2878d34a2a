// LineErrorClassifier: turns what one read pass saw into line-error event codes.
//
// Two kinds of evidence are combined: the marks found in the stream (MarkDecoder) and the
// difference of the port's error counters since the last pass. Counters say exactly which error
// happened, and they are the only source for overruns; each error they report leaves a credit that
// the matching mark consumes when it arrives, so one error is never reported twice. A mark with no
// counter behind it (ptys and many adapters keep no counters) is reported from the mark alone: a
// byte in error as a framing error when parity is off and as a parity error when it is on, and
// "\377 \0 \0" as a break. Pure code, no I/O.
#pragma once

#include "serial/comm_event.h"
#include "serial/error_counters.h"
#include "serial/mark_decoder.h"

#include <cstdint>
#include <optional>
#include <vector>

class LineErrorClassifier
{
public:
    // Starts afresh: `baseline` is the counters' snapshot at open, or nothing.
    void reset(std::optional<ErrorCounters> baseline, bool parityEnabled);

    // The codes of one pass, each at most once, in ascending order.
    std::vector<comm::EventCode> classify(const MarkCounts &marks,
                                          const std::optional<ErrorCounters> &now);

private:
    std::optional<ErrorCounters> m_last;
    bool m_parityEnabled = false;
    std::uint64_t m_byteCredit = 0;  // counted parity/framing errors whose marks are still to come
    std::uint64_t m_breakCredit = 0; // counted breaks whose marks are still to come
};
