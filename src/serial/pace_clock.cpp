/*
 * Runs PaceClock on std::chrono::steady_clock, ringing through a single-shot QTimer.
 */
#include "serial/pace_clock.h"

#include <algorithm>

SteadyPaceClock::SteadyPaceClock(QObject *parent) : PaceClock(parent)
{
    m_alarm.setSingleShot(true);
    connect(&m_alarm, &QTimer::timeout, this, &PaceClock::rang);
}

PaceClock::Time SteadyPaceClock::now() const
{
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyPaceClock::setAlarm(Time at)
{
    // Rounded up so the alarm never rings early; a time already past gives a zero timeout.
    m_alarm.start(std::max(std::chrono::milliseconds::zero(),
                           std::chrono::ceil<std::chrono::milliseconds>(at - now())));
}
