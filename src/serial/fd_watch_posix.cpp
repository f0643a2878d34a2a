/*
 * Turns one descriptor into a read notifier and a write notifier, both children of the watch, and
 * relays their activations as readable() and writable(). stop() disables both and cuts the relays
 * for good.
 */
#include "serial/fd_watch.h"

#include <QSocketNotifier>

FdWatch::FdWatch(qintptr descriptor, QObject *parent)
    : DeviceWatch(parent),
      m_read(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
      m_write(new QSocketNotifier(descriptor, QSocketNotifier::Write, this))
{
    // Write interest starts off, so writable() is silent until setWriteWanted(true).
    m_write->setEnabled(false);
    connect(m_read, &QSocketNotifier::activated, this, &DeviceWatch::readable);
    connect(m_write, &QSocketNotifier::activated, this, &DeviceWatch::writable);
}

void FdWatch::setReadWanted(bool wanted)
{
    // The stopped check keeps a call made after stop() from enabling a notifier again.
    if (!m_stopped && m_read->isEnabled() != wanted)
        m_read->setEnabled(wanted);
}

void FdWatch::setWriteWanted(bool wanted)
{
    if (!m_stopped && m_write->isEnabled() != wanted)
        m_write->setEnabled(wanted);
}

void FdWatch::stop()
{
    m_stopped = true;
    m_read->setEnabled(false);
    m_write->setEnabled(false);
    disconnect(m_read, nullptr, this, nullptr);
    disconnect(m_write, nullptr, this, nullptr);
}
