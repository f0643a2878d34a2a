// EventQueue: communication events waiting to be delivered, in the order they arose.
//
// An event whose code is already waiting is not queued again: errors of one kind merge into one,
// as a UART's status flags do, and one waiting receive event stands for all characters received.
#pragma once

#include "serial/comm_event.h"

#include <deque>
#include <optional>

class EventQueue
{
public:
    // Returns false when the code was already waiting.
    bool push(comm::EventCode code);
    std::optional<comm::EventCode> pop();
    // Takes `code` out wherever it waits; returns false when it was not waiting.
    bool take(comm::EventCode code);
    bool empty() const { return m_codes.empty(); }
    void clear() { m_codes.clear(); }

private:
    std::deque<comm::EventCode> m_codes;
};
