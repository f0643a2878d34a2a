// PaceClock: the time by which the serial control paces its reads (ReadPacer), with the alarm
// that ends a gathering.
//
// The control asks now() at the end of each read pass and, when the pacer holds the line, sets
// the alarm for the end of the gathering; rang() is emitted once when the clock reaches that time,
// from the event loop of the thread that owns the clock. Setting the alarm again replaces it;
// cancelAlarm() takes it away unrung. The machine's clock, SteadyPaceClock, reads
// std::chrono::steady_clock and rings through a single-shot QTimer; a test hands the control a
// clock of its own that it moves by hand, so that what the control does with a trickle depends on
// the times the test sets, not on how busy the machine is. Nothing fails.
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
