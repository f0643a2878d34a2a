#include "serial/error_counters.h"

ErrorCounters ErrorCounters::since(const ErrorCounters &earlier) const
{
    // Unsigned subtraction wraps: a counter that passed 2^32 still yields its true increase.
    return {
        std::uint32_t(frame - earlier.frame),
        std::uint32_t(parity - earlier.parity),
        std::uint32_t(brk - earlier.brk),
        std::uint32_t(overrun - earlier.overrun),
        std::uint32_t(bufOverrun - earlier.bufOverrun),
    };
}
