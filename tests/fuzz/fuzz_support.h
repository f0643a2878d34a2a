// What every fuzz target shares: reading its input a piece at a time, and failing with the input
// in the log.
//
// Each target defines LLVMFuzzerTestOneInput; libFuzzer drives it in the fuzzing build and
// replay_main.cpp feeds it the kept inputs in the ordinary one. A property that does not hold
// ends the process through fuzzFail(): the reason, the input in hex, then abort(), which
// libFuzzer takes as a crash and keeps the input of.
#pragma once

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

// Prints `why` and the input (as the replay and the log need it), then aborts.
[[noreturn]] void fuzzFail(const char *why, const std::uint8_t *data, std::size_t size);

// The input read from the front; past its end every read gives zeros or nothing.
class FuzzInput
{
public:
    FuzzInput(const std::uint8_t *data, std::size_t size) : m_p(data), m_end(data + size) {}

    bool atEnd() const { return m_p == m_end; }
    std::size_t left() const { return std::size_t(m_end - m_p); }
    std::uint8_t byte() { return m_p < m_end ? *m_p++ : 0; }
    std::uint16_t word()
    {
        const std::uint16_t low = byte();
        return std::uint16_t(low | (byte() << 8));
    }
    // Up to n bytes.
    QByteArrayView bytes(std::size_t n)
    {
        n = n < left() ? n : left();
        const QByteArrayView out(reinterpret_cast<const char *>(m_p), qsizetype(n));
        m_p += n;
        return out;
    }
    QByteArrayView rest() { return bytes(left()); }

private:
    const std::uint8_t *m_p;
    const std::uint8_t *m_end;
};
