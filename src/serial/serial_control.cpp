#include "serial/serial_control.h"

#include "serial/comm_event.h"
#include "serial/port_locator.h"
#include "serial/termios_device.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSocketNotifier>

#include <array>
#include <cstring>

SerialControl::SerialControl(QObject *parent)
    : SerialControl([](int port) { return serialPortPath(port); },
                    [] { return std::make_unique<TermiosDevice>(); }, parent)
{
}

SerialControl::SerialControl(PortLocator locator, DeviceFactory factory, QObject *parent)
    : QObject(parent), m_locator(std::move(locator)), m_factory(std::move(factory))
{
    m_sendStall.setSingleShot(true);
    m_sendStall.setInterval(SendStallLimit);
    connect(&m_sendStall, &QTimer::timeout, this, &SerialControl::sendStalled);
}

SerialControl::~SerialControl()
{
    if (PortOpen())
        closePort();
}

void SerialControl::setCommPort(short port)
{
    if (PortOpen())
        throw CommError(CommError::PortAlreadyOpen,
                        QStringLiteral("ポートが開いている間はポート番号を変えられません"));
    if (port < 1)
        throw CommError(CommError::InvalidPortNumber,
                        QStringLiteral("ポート番号 %1 は使えません (1 以上)").arg(port));
    m_commPort = port;
}

void SerialControl::setSettings(const QString &settings)
{
    const LineSettings parsed = LineSettings::parse(settings);
    if (m_device) {
        m_device->apply(parsed);
        m_classifier.reset(m_device->counters(), parsed.parity != LineSettings::Parity::None);
    }
    m_settings = parsed;
}

void SerialControl::checkThreshold(short threshold, const char *name)
{
    if (threshold < 0)
        throw CommError(CommError::InvalidSettings,
                        QStringLiteral("%1 に負の値 %2 は使えません").arg(QLatin1String(name)).arg(threshold));
}

void SerialControl::setRThreshold(short threshold)
{
    checkThreshold(threshold, "RThreshold");
    m_rThreshold = threshold;
}

void SerialControl::setSThreshold(short threshold)
{
    checkThreshold(threshold, "SThreshold");
    m_sThreshold = threshold;
}

void SerialControl::setPortOpen(bool open)
{
    if (open == PortOpen()) {
        if (open)
            throw CommError(CommError::PortAlreadyOpen,
                            QStringLiteral("%1 はすでに開いています").arg(devicePath()));
        return;
    }
    if (open)
        openPort();
    else
        closePort();
}

QString SerialControl::devicePath() const
{
    return m_device ? m_device->path() : QString();
}

QString SerialControl::portDevice() const
{
    return m_device ? m_device->path() : m_locator(m_commPort);
}

void SerialControl::openPort()
{
    // What the last line left reaches the handlers before anything of this one.
    deliver();

    const QString path = m_locator(m_commPort);
    if (path.isEmpty())
        throw CommError::noSuchPort(m_commPort);
    std::unique_ptr<SerialDevice> device = m_factory();
    device->open(path, m_settings);

    m_device = std::move(device);
    m_marks.reset();
    m_utf8.reset();
    m_classifier.reset(m_device->counters(), m_settings.parity != LineSettings::Parity::None);
    m_out.clear();
    m_outSent = 0;

    if (const int fd = m_device->handle(); fd >= 0) {
        m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &SerialControl::onReadable);
        m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &SerialControl::onWritable);
    }
}

void SerialControl::closePort()
{
    releaseDevice(m_out.mid(m_outSent));
    m_in.clear();
    m_events.clear();
}

void SerialControl::releaseDevice(const QByteArray &unsent)
{
    stopWatching();
    const std::unique_ptr<SerialDevice> device = std::move(m_device);
    device->close(unsent);
    m_out.clear();
    m_outSent = 0;
}

void SerialControl::stopWatching()
{
    m_sendStall.stop();
    // The notifiers may be the very senders that brought us here: let the event loop delete them.
    for (QSocketNotifier **notifier : {&m_readNotifier, &m_writeNotifier}) {
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->deleteLater();
            *notifier = nullptr;
        }
    }
}

void SerialControl::setOutput(const QString &text)
{
    if (!m_device)
        throw CommError(CommError::PortNotOpen, QStringLiteral("ポートが開いていないので送信できません"));
    m_out.append(text.toUtf8());
    writeQueued();
}

void SerialControl::sendStalled()
{
    if (m_device && outputQueued() > OutBufferSize)
        raise(comm::TxFull);
}

void SerialControl::onWritable()
{
    writeQueued();
}

void SerialControl::writeQueued()
{
    const qsizetype waiting = outputQueued();
    while (m_device && outputQueued() > 0) {
        const IoResult r = m_device->write(m_out.constData() + m_outSent, outputQueued());
        if (r.status == IoResult::WouldBlock)
            break;
        if (r.status != IoResult::Done) {
            lineLost(r);
            return;
        }
        m_outSent += r.count;
    }
    if (!m_device)
        return;
    const bool pending = outputQueued() > 0;
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(pending);
    if (!pending)
        m_sendStall.stop();
    else if (outputQueued() < waiting || !m_sendStall.isActive())
        m_sendStall.start(); // the device moved: the stall, if any, starts again from now
    if (pending) {
        // Keep the queue from growing without end at its front.
        if (m_outSent > m_out.size() / 2) {
            m_out.remove(0, m_outSent);
            m_outSent = 0;
        }
        return;
    }
    m_out.clear();
    m_outSent = 0;
    if (m_sThreshold > 0)
        raise(comm::EvSend);
}

void SerialControl::onReadable()
{
    if (!m_device)
        return;
    std::array<char, InBufferSize> chunk;
    MarkCounts marks;
    const qsizetype before = m_in.size();
    std::optional<IoResult> lost;
    while (m_in.size() < InBufferSize) {
        const qsizetype room = InBufferSize - m_in.size();
        const IoResult r = m_device->read(chunk.data(), room);
        if (r.status == IoResult::WouldBlock)
            break;
        if (r.status != IoResult::Done) {
            lost = r;
            break;
        }
        m_unmarked.clear();
        const MarkCounts found = m_marks.feed(QByteArrayView(chunk.data(), r.count), m_unmarked);
        marks.errorBytes += found.errorBytes;
        marks.zeroMarks += found.zeroMarks;
        m_utf8.decode(m_unmarked, m_in);
    }
    if (m_in.size() >= InBufferSize && m_readNotifier)
        m_readNotifier->setEnabled(false); // the kernel holds the rest until Input is read

    if (m_in.size() > before && receiveWaiting())
        raise(comm::EvReceive);
    for (const short code : m_classifier.classify(marks, lost ? std::nullopt : m_device->counters()))
        raise(code);
    if (lost)
        lineLost(*lost);
}

QString SerialControl::Input()
{
    QString taken;
    taken.swap(m_in);
    if (m_readNotifier && !m_readNotifier->isEnabled())
        m_readNotifier->setEnabled(true);
    return taken;
}

void SerialControl::lineLost(const IoResult &result)
{
    finishReceiving();
    const QString path = m_device->path();
    releaseDevice({}); // the line is gone: what waited to go out goes with it
    m_failure = CommError::fromErrno(result.error, CommError::Step::Transfer, path);
    scheduleDelivery();
}

void SerialControl::finishReceiving()
{
    // The line sends no more: what it left unfinished shows as U+FFFD.
    const qsizetype before = m_in.size();
    m_unmarked.clear();
    m_marks.finish(m_unmarked);
    m_utf8.decode(m_unmarked, m_in);
    m_utf8.finish(m_in);
    if (m_in.size() > before && receiveWaiting())
        raise(comm::EvReceive);
}

bool SerialControl::receiveWaiting() const
{
    return m_rThreshold > 0 && m_in.size() >= m_rThreshold;
}

void SerialControl::raise(short code)
{
    if (m_events.push(code))
        scheduleDelivery();
}

void SerialControl::scheduleDelivery()
{
    if (m_deliveryScheduled)
        return;
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_deliveryScheduled = false;
            deliver();
        },
        Qt::QueuedConnection);
}

void SerialControl::deliver()
{
    if (m_receiving)
        return; // what waits follows when the receive handler returns
    if (m_delivering) {
        deliverReceived(); // a handler waits on a message box: only text goes on meanwhile
        return;
    }
    m_delivering = true;
    const QPointer<SerialControl> alive(this);
    const auto finished = qScopeGuard([&] {
        if (alive)
            m_delivering = false;
    });
    for (;;) {
        if (const std::optional<short> code = m_events.pop()) {
            if (*code == comm::EvReceive && !receiveWaiting())
                continue;
            if (!emitEvent(*code))
                return;
        } else if (m_failure) {
            const CommError failure = *std::exchange(m_failure, std::nullopt);
            emit Failed(failure);
            if (!alive)
                return;
        } else {
            break;
        }
    }
}

void SerialControl::deliverReceived()
{
    const short interrupted = m_commEvent;
    while (m_events.take(comm::EvReceive)) {
        if (receiveWaiting() && !emitEvent(comm::EvReceive))
            return;
    }
    m_commEvent = interrupted;
}

bool SerialControl::emitEvent(short code)
{
    const QPointer<SerialControl> alive(this);
    const bool receive = code == comm::EvReceive;
    const auto finished = qScopeGuard([&] {
        if (alive && receive)
            m_receiving = false;
    });
    m_receiving = receive;
    m_commEvent = code;
    emit OnComm();
    return !alive.isNull();
}
