// PaceClock: a time and one alarm by it, for what the serial control times: the pacing of its
// reads (ReadPacer: the alarm ends a gathering) and the stall of its send buffer (SendQueue: the
// alarm ends a spell in which the line took nothing). Each use has a clock of its own.
//
// now() is the time; setAlarm() sets the one alarm for a time, replacing one set before, and
// rang() is emitted once when the clock reaches it (never from inside setAlarm(); for the
// machine's clock, from the event loop of the thread that owns it); cancelAlarm() takes it away
// unrung. The machine's clock, SteadyPaceClock, reads std::chrono::steady_clock and rings through a
// single-shot QTimer; a test hands the control a clock of its own that it moves by hand, so that
// what the control does depends on the times the test sets, not on how busy the machine is.
// Nothing fails.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class PaceClock : public QObject
{
    Q_OBJECT
public:
    using Time = std::chrono::microseconds; // since any fixed point of a steady clock
    using QObject::QObject;

    virtual Time now() const = 0;
    virtual void setAlarm(Time at) = 0;
    virtual void cancelAlarm() = 0;
    virtual bool alarmSet() const = 0;

signals:
    void rang();
};

class SteadyPaceClock final : public PaceClock
{
public:
    explicit SteadyPaceClock(QObject *parent = nullptr);

    Time now() const override;
    void setAlarm(Time at) override;
    void cancelAlarm() override { m_alarm.stop(); }
    bool alarmSet() const override { return m_alarm.isActive(); }

private:
    QTimer m_alarm;
};
