// ManualClock: a PaceClock that moves only when the test moves it.
//
// advance() moves the time on and rings the alarm, there and then, if the time has reached it;
// nothing else moves it, so what the serial control does with a trickle depends only on the times
// the test sets, however busy the machine is.
#pragma once

#include "serial/pace_clock.h"

#include <optional>

class ManualClock final : public PaceClock
{
public:
    using PaceClock::PaceClock;

    Time now() const override { return m_now; }
    void setAlarm(Time at) override { m_alarm = at; }
    void cancelAlarm() override { m_alarm.reset(); }
    bool alarmSet() const override { return m_alarm.has_value(); }

    void advance(Time by)
    {
        m_now += by;
        if (m_alarm && *m_alarm <= m_now) {
            m_alarm.reset();
            emit rang();
        }
    }

private:
    Time m_now{std::chrono::seconds(1)};
    std::optional<Time> m_alarm;
};
