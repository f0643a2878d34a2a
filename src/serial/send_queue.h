// SendQueue: the bytes handed to Output that the line has not taken yet, and when they count as
// stuck.
//
// The caller appends bytes, writes from waiting() what the line takes, reports it with taken(),
// and ends each pass of writes with endPass(). The queue keeps the bytes in order and whole, and
// keeps its buffer from growing without end at the front while the line drains.
//
// Contract:
// - Nothing is dropped but by clear(): the bytes go out in the order they were appended.
// - The stall rule: when more than `limit` bytes wait and the line has taken none of them for
//   `stallLimit`, `stalled` is called, once for each such spell (the line has stopped, not merely
//   slowed). A pass in which the line took something starts the spell again from then; a pass
//   that finds the queue empty, and clear(), end it. The bytes keep waiting either way. The spell
//   is timed with the alarm of a PaceClock (the machine's steady clock, or one a test moves), so
//   `stalled` comes from the event loop of the clock's thread.
// - clear() is the one reset: no bytes, no spell running.
// - Nothing here fails or throws.
#pragma once

#include "serial/pace_clock.h"

#include <QByteArray>
#include <QByteArrayView>

#include <chrono>
#include <functional>
#include <memory>

class SendQueue
{
public:
    // `clock`: what times a spell, which must outlive the queue; none: a steady clock of its own.
    SendQueue(qsizetype limit, std::chrono::milliseconds stallLimit, std::function<void()> stalled,
              PaceClock *clock = nullptr);
    ~SendQueue();
    SendQueue(const SendQueue &) = delete;
    SendQueue &operator=(const SendQueue &) = delete;

    // Times spells by `clock` from now on (which must outlive the queue); a running spell ends.
    void setClock(PaceClock *clock);

    void append(QByteArrayView bytes) { m_bytes.append(bytes); }
    // The bytes still to go, oldest first.
    QByteArrayView waiting() const { return QByteArrayView(m_bytes).sliced(m_sent); }
    qsizetype size() const { return m_bytes.size() - m_sent; }
    bool isEmpty() const { return size() == 0; }

    // The line took the first `count` waiting bytes.
    void taken(qsizetype count);
    // Ends a pass of writes: runs the stall rule and compacts the buffer.
    void endPass();
    void clear();

private:
    void onStallTimeout();

    QByteArray m_bytes;
    qsizetype m_sent = 0; // bytes at the front of m_bytes the line has taken
    bool m_moved = false; // the line took something in this pass
    qsizetype m_limit;
    std::chrono::milliseconds m_stallLimit;
    std::function<void()> m_stalled;
    std::unique_ptr<SteadyPaceClock> m_ownClock;
    PaceClock *m_clock
        = nullptr; // its alarm is set while bytes wait and the line takes none of them
    QMetaObject::Connection m_rang;
};
