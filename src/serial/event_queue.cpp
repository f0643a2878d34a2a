#include "serial/event_queue.h"

#include <algorithm>

bool EventQueue::push(short code)
{
    if (std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end())
        return false;
    m_codes.push_back(code);
    return true;
}

std::optional<short> EventQueue::pop()
{
    if (m_codes.empty())
        return std::nullopt;
    const short code = m_codes.front();
    m_codes.pop_front();
    return code;
}

bool EventQueue::take(short code)
{
    const auto it = std::find(m_codes.begin(), m_codes.end(), code);
    if (it == m_codes.end())
        return false;
    m_codes.erase(it);
    return true;
}
