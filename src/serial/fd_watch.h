// FdWatch: a DeviceWatch over a descriptor that the system's poll can watch (a tty, an eventfd).
//
// Two socket notifiers, one for reading and one for writing; the descriptor stays the caller's
// and must stay open while the watch runs.
#pragma once

#include "serial/device_watch.h"

class QSocketNotifier;

class FdWatch final : public DeviceWatch
{
    Q_OBJECT

public:
    FdWatch(qintptr descriptor, QObject *parent);

    void setReadWanted(bool wanted) override;
    void setWriteWanted(bool wanted) override;
    void stop() override;

private:
    bool m_stopped = false;
    QSocketNotifier *m_read;
    QSocketNotifier *m_write;
};
