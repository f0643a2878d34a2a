// ErrorCounters: a snapshot of a port's line-error counters, and the errors between two snapshots.
//
// The counters are the kernel's unsigned 32-bit totals; since() takes differences modulo 2^32, so
// a counter that wrapped between the snapshots still gives the right count. Pure code, no I/O.
#pragma once

#include <cstdint>

struct ErrorCounters
{
    std::uint32_t frame = 0;
    std::uint32_t parity = 0;
    std::uint32_t brk = 0;
    std::uint32_t overrun = 0;    // the UART's own overrun
    std::uint32_t bufOverrun = 0; // the kernel's receive buffer overflowed

    // What happened from `earlier` to this snapshot.
    ErrorCounters since(const ErrorCounters &earlier) const;

    friend bool operator==(const ErrorCounters &, const ErrorCounters &) = default;
};
