/*
 * Keeps the waiting codes in a deque in arrival order. push() refuses a code that is already
 * there, so each code waits at most once, and take() removes one from any position.
 */
#include "serial/event_queue.h"

#include <algorithm>

bool EventQueue::push(comm::EventCode code)
{
    if (std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end())
        return false;
    m_codes.push_back(code);
    return true;
}

std::optional<comm::EventCode> EventQueue::pop()
{
    if (m_codes.empty())
        return std::nullopt;
    const comm::EventCode code = m_codes.front();
    m_codes.pop_front();
    return code;
}

bool EventQueue::take(comm::EventCode code)
{
    const auto it = std::find(m_codes.begin(), m_codes.end(), code);
    if (it == m_codes.end())
        return false;
    m_codes.erase(it);
    return true;
}
