/*
 * Keeps every appended byte in m_bytes and how many at its front the line took in m_sent. taken()
 * records progress within a pass, and endPass() sets or leaves the clock's alarm by whether the
 * line moved. When the alarm rings, onStallTimeout() calls `stalled` only if more than `limit`
 * bytes still wait.
 */
#include "serial/send_queue.h"

#include <utility>

SendQueue::SendQueue(qsizetype limit, std::chrono::milliseconds stallLimit,
                     std::function<void()> stalled, PaceClock *clock)
    : m_limit(limit),
      m_stallLimit(stallLimit),
      m_stalled(std::move(stalled))
{
    if (!clock) {
        m_ownClock = std::make_unique<SteadyPaceClock>();
        clock = m_ownClock.get();
    }
    setClock(clock);
}

SendQueue::~SendQueue()
{
    QObject::disconnect(m_rang);
    m_clock->cancelAlarm();
}

void SendQueue::setClock(PaceClock *clock)
{
    if (m_clock) {
        QObject::disconnect(m_rang);
        m_clock->cancelAlarm();
    }
    m_clock = clock;
    // The old clock is disconnected first, so a ring from it never reaches this queue.
    m_rang = QObject::connect(m_clock, &PaceClock::rang, m_clock, [this] { onStallTimeout(); });
}

void SendQueue::taken(qsizetype count)
{
    m_sent += count;
    m_moved = m_moved || count > 0;
}

void SendQueue::endPass()
{
    if (isEmpty()) {
        // An empty queue cancels the alarm, which ends the spell, and resets m_sent.
        clear();
    } else {
        // A pass in which nothing moved leaves a running alarm alone, so the spell keeps counting
        // from when the line last took something.
        if (std::exchange(m_moved, false) || !m_clock->alarmSet())
            m_clock->setAlarm(
                m_clock->now()
                + m_stallLimit); // the line moved: the spell, if any, starts again from now
        // Keep the buffer from growing without end at its front.
        if (m_sent > m_bytes.size() / 2) {
            // With 600 bytes held and 400 sent, the 400 are dropped and m_sent goes back to 0;
            // waiting() still shows the same 200.
            m_bytes.remove(0, m_sent);
            m_sent = 0;
        }
    }
}

void SendQueue::clear()
{
    m_clock->cancelAlarm();
    m_bytes.clear();
    m_sent = 0;
    m_moved = false;
}

void SendQueue::onStallTimeout()
{
    if (size() > m_limit)
        m_stalled();
}
