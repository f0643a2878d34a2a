/*
 * Reports a failed fuzz check: prints the reason and the input's bytes in hex to stderr, then
 * aborts.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

void fuzzFail(const char *why, const std::uint8_t *data, std::size_t size)
{
    std::fprintf(stderr, "fuzz: %s\nfuzz: the input, %zu bytes:", why, size);
    // A new indented row starts at byte 0 and at every 32nd byte after it, so each row holds 32
    // bytes.
    for (std::size_t i = 0; i < size; ++i)
        std::fprintf(stderr, "%s%02x", i % 32 == 0 ? "\n  " : " ", data[i]);
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::abort();
}
