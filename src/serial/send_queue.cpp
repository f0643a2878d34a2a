#include "serial/send_queue.h"

#include <utility>

SendQueue::SendQueue(qsizetype limit, std::chrono::milliseconds stallLimit, std::function<void()> stalled)
    : m_limit(limit), m_stalled(std::move(stalled))
{
    m_stall.setSingleShot(true);
    m_stall.setInterval(stallLimit);
    QObject::connect(&m_stall, &QTimer::timeout, &m_stall, [this] { onStallTimeout(); });
}

void SendQueue::taken(qsizetype count)
{
    m_sent += count;
    m_moved = m_moved || count > 0;
}

void SendQueue::endPass()
{
    if (isEmpty()) {
        clear();
    } else {
        if (std::exchange(m_moved, false) || !m_stall.isActive())
            m_stall.start(); // the line moved: the spell, if any, starts again from now
        // Keep the buffer from growing without end at its front.
        if (m_sent > m_bytes.size() / 2) {
            m_bytes.remove(0, m_sent);
            m_sent = 0;
        }
    }
}

void SendQueue::clear()
{
    m_stall.stop();
    m_bytes.clear();
    m_sent = 0;
    m_moved = false;
}

void SendQueue::onStallTimeout()
{
    if (size() > m_limit)
        m_stalled();
}
