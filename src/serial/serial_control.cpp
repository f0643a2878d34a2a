/*
 * Drives one device through its watch: readable passes feed m_receive and raise its codes, and
 * writable passes drain m_send. Raised codes wait in m_events until deliver() emits OnComm for
 * them one by one, and a line failure waits in m_failure until after them. Read pacing keeps
 * m_clock's alarm set while a trickle gathers, with reads off until it rings. Because a handler
 * may close the port or delete the control, every step after an emit checks a QPointer first.
 */
#include "serial/serial_control.h"

#include "serial/comm_event.h"
#include "serial/port_locator.h"
#include "serial/serial_log.h"
#include "serial/system_device.h"

#include <QPointer>
#include <QScopeGuard>

#include <array>

SerialControl::SerialControl(QObject *parent)
    : SerialControl([](int port) { return serialPortPath(port); }, makeSystemDevice, parent)
{
}

// m_sendClock is declared before m_send, so it already exists when the queue connects to its
// alarm.
SerialControl::SerialControl(PortLocator locator, DeviceFactory factory, QObject *parent)
    : QObject(parent),
      m_locator(std::move(locator)),
      m_factory(std::move(factory)),
      m_send(
          OutBufferSize, SendStallLimit, [this] { raise(comm::TxFull); }, &m_sendClock)
{
    connect(m_clock, &PaceClock::rang, this, &SerialControl::gatheringEnded);
}

void SerialControl::setSendClock(PaceClock *clock)
{
    Q_ASSERT(!PortOpen() && clock);
    m_send.setClock(clock);
}

void SerialControl::setReadClock(PaceClock *clock)
{
    Q_ASSERT(!PortOpen() && clock);
    // The old clock's alarm is cancelled too, so a gathering begun on it cannot turn reads back on
    // later.
    disconnect(m_clock, &PaceClock::rang, this, &SerialControl::gatheringEnded);
    m_clock->cancelAlarm();
    m_clock = clock;
    connect(m_clock, &PaceClock::rang, this, &SerialControl::gatheringEnded);
}

void SerialControl::gatheringEnded()
{
    // Reads resume when the gathering ends; if the buffer is full, Input() turns them back on
    // instead.
    if (m_watch && !m_receive.isFull())
        m_watch->setReadWanted(true);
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
    // The string is parsed before anything else, so a refused value throws with the old settings
    // still in force.
    const LineSettings parsed = LineSettings::parse(settings);
    if (m_device) {
        m_device->apply(parsed);
        // New parity changes which errors can be seen, so counting starts again from the device's
        // counters now.
        m_receive.countErrorsFrom(m_device->counters(),
                                  parsed.parity != LineSettings::Parity::None);
    }
    m_settings = parsed;
}

void SerialControl::checkThreshold(short threshold, const char *name)
{
    if (threshold < 0)
        throw CommError(
            CommError::InvalidSettings,
            QStringLiteral("%1 に負の値 %2 は使えません").arg(QLatin1String(name)).arg(threshold));
}

void SerialControl::setRThreshold(short threshold)
{
    checkThreshold(threshold, "RThreshold");
    m_receive.setThreshold(threshold);
}

void SerialControl::setSThreshold(short threshold)
{
    checkThreshold(threshold, "SThreshold");
    m_sThreshold = threshold;
}

void SerialControl::setPortOpen(bool open)
{
    // Opening an open port is refused, and closing a closed one does nothing.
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
    qCDebug(lcSerialControl) << "opening port" << m_commPort << "at" << path << "with"
                             << m_settings.toString();
    std::unique_ptr<SerialDevice> device = m_factory();
    try {
        // The device lives in a local until it opens, so a refused open leaves m_device empty and
        // the port closed.
        device->open(path, m_settings);
    } catch (const CommError &e) {
        qCDebug(lcSerialControl) << "open refused:" << e.code() << e.description();
        throw;
    }
    qCDebug(lcSerialControl) << "open";

    m_device = std::move(device);
    m_receive.restart(m_device->counters(), m_settings.parity != LineSettings::Parity::None);
    m_send.clear();
    // A fresh pacer has no last pass, so the new line's first arrival is read at once.
    m_readPacer = {};
    startWatching();
}

void SerialControl::closePort()
{
    // The device gets the unsent bytes to close with; the text not yet taken and the waiting
    // events are dropped.
    releaseDevice(m_send.waiting().toByteArray());
    m_receive.clearText();
    m_events.clear();
}

void SerialControl::releaseDevice(const QByteArray &unsent)
{
    qCDebug(lcSerialControl) << "closing" << m_device->path() << "with" << unsent.size()
                             << "bytes unsent";
    stopWatching();
    // m_device is emptied before close(), so PortOpen() reads false from here on; the device is
    // destroyed when this scope ends.
    const std::unique_ptr<SerialDevice> device = std::move(m_device);
    device->close(unsent);
    m_send.clear();
}

void SerialControl::startWatching()
{
    // The watch may be null; then no notifications arrive, and every setReadWanted or
    // setWriteWanted call is skipped.
    m_watch = m_device->watch(this);
    if (m_watch) {
        connect(m_watch, &DeviceWatch::readable, this, &SerialControl::onReadable);
        connect(m_watch, &DeviceWatch::writable, this, &SerialControl::onWritable);
    }
}

void SerialControl::stopWatching()
{
    m_clock->cancelAlarm();
    // The watch may be the very sender that brought us here: let the event loop delete it.
    if (m_watch) {
        m_watch->stop();
        m_watch->deleteLater();
        m_watch = nullptr;
    }
}

void SerialControl::setOutput(const QString &text)
{
    if (!m_device)
        throw CommError(CommError::PortNotOpen,
                        QStringLiteral("ポートが開いていないので送信できません"));
    QByteArray bytes;
    // The whole text is encoded first, so an unwritable character throws before any byte is
    // queued.
    if (const std::optional<TextEncoder::Unwritable> bad = m_encoder.encode(text, bytes))
        throw CommError::unwritable(lineencoding::nameOf(m_encoder.encoding()), bad->character,
                                    bad->position);
    m_send.append(bytes);
    writeQueued();
}

void SerialControl::setEncoding(LineEncoding encoding)
{
    if (encoding == m_encoder.encoding())
        return;
    m_encoder = TextEncoder(encoding);
    m_receive.setEncoding(encoding);
}

void SerialControl::onWritable()
{
    if (!m_device)
        return;
    // Until endWatchPass(), raised events only queue.
    m_inWatchPass = true;
    writeQueued();
    endWatchPass();
}

void SerialControl::writeQueued()
{
    // On a failure the device is already released and the queue cleared, so the pass is not ended.
    if (const std::optional<IoResult> failure = writeWhatTheLineTakes()) {
        lineLost(*failure);
        return;
    }
    m_send.endPass();
    const bool pending = !m_send.isEmpty();
    if (m_watch)
        m_watch->setWriteWanted(pending);
    // With SThreshold above 0, EvSend follows every drain that leaves the queue empty, even one
    // that setOutput() finishes at once.
    if (!pending && m_sThreshold > 0)
        raise(comm::EvSend);
}

std::optional<IoResult> SerialControl::writeWhatTheLineTakes()
{
    while (!m_send.isEmpty()) {
        const QByteArrayView waiting = m_send.waiting();
        const IoResult r = m_device->write(waiting.data(), waiting.size());
        if (r.status == IoResult::WouldBlock)
            break;
        if (r.status != IoResult::Done)
            return r;
        qCDebug(lcSerialControl) << "wrote" << r.count << "of" << waiting.size() << "waiting bytes";
        // A partial write loops again with the rest until the device would block.
        m_send.taken(r.count);
    }
    return std::nullopt;
}

void SerialControl::onReadable()
{
    if (!m_device)
        return;
    m_inWatchPass = true;
    std::array<char, InBufferSize> chunk;
    std::optional<IoResult> lost;
    qint64 taken = 0;
    // room is 0 when the buffer is full, so nothing is read; it never exceeds InBufferSize, which
    // is also the chunk's size.
    while (const qsizetype room = m_receive.room()) {
        const IoResult r = m_device->read(chunk.data(), room);
        if (r.status == IoResult::WouldBlock)
            break;
        if (r.status != IoResult::Done) {
            lost = r;
            break;
        }
        qCDebug(lcSerialControl) << "read" << r.count << "bytes";
        m_receive.feed(QByteArrayView(chunk.data(), r.count));
        taken += r.count;
        // A read short of the room asked for has taken all the kernel held: what comes later wakes
        // the watch again, so no second read is spent to hear that nothing is left.
        if (r.count < room)
            break;
    }
    if (!lost && m_watch) {
        const PaceClock::Time now = m_clock->now();
        // For example, a pass of 5 bytes taken 4 ms after the last one, soon after the line was
        // last ready, is slow, since 5 × 20000 < 512 × 4000, so the line is left unread for 20 ms.
        if (const ReadPacer::Time gather = m_readPacer.passEnded(now, taken);
            gather > ReadPacer::Time::zero())
            m_clock->setAlarm(now + gather);
        // The kernel holds the rest until Input is read, or the gathering ends.
        if (m_receive.isFull() || m_clock->alarmSet())
            m_watch->setReadWanted(false);
    }

    // After a loss the counters are not read, and the codes come from the marks alone; they are
    // raised before the loss is reported.
    raise(m_receive.endPass(lost ? std::nullopt : m_device->counters()));
    if (lost)
        lineLost(*lost);
    endWatchPass();
}

QString SerialControl::Input()
{
    QString taken = m_receive.take();
    // Taking text frees room, so reads resume unless a gathering still holds them off.
    if (m_watch && !m_clock->alarmSet())
        m_watch->setReadWanted(true);
    return taken;
}

void SerialControl::lineLost(const IoResult &result)
{
    // The line sends no more: what it left unfinished shows as U+FFFD.
    raise(m_receive.finish());
    // The path is saved before releaseDevice() destroys the device, for the failure report.
    const QString path = m_device->path();
    qCDebug(lcSerialControl) << "line lost: system error" << result.error << "status"
                             << result.status;
    releaseDevice({}); // the line is gone: what waited to go out goes with it
    // The failure is held until every queued event has been delivered.
    m_failure = CommError::fromSystemError(result.error, CommError::Step::Transfer, path);
    scheduleDelivery();
}

void SerialControl::raise(const std::vector<comm::EventCode> &codes)
{
    for (const comm::EventCode code : codes)
        raise(code);
}

void SerialControl::raise(comm::EventCode code)
{
    qCDebug(lcSerialControl) << "event" << int(code);
    if (m_events.push(code))
        scheduleDelivery();
}

void SerialControl::scheduleDelivery()
{
    // Raised from a call of the window's (Output, say), an event waits for the event loop: its
    // handler never runs inside the call. Raised by the watch, it goes when the watch's pass ends.
    if (m_deliveryScheduled || m_inWatchPass)
        return;
    // At most one queued delivery is pending at a time.
    m_deliveryScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_deliveryScheduled = false;
            deliver();
        },
        Qt::QueuedConnection);
}

void SerialControl::endWatchPass()
{
    m_inWatchPass = false;
    // Nothing of this pass may follow: a handler may close the port, or the window, meanwhile.
    deliver();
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
    // A handler may delete the control; the guard resets m_delivering only if it still exists.
    const QPointer<SerialControl> alive(this);
    const auto finished = qScopeGuard([&] {
        if (alive)
            m_delivering = false;
    });
    for (;;) {
        if (const std::optional<comm::EventCode> code = m_events.pop()) {
            // A receive event whose text an earlier handler already took through Input() is
            // skipped.
            if (*code == comm::EvReceive && !m_receive.waiting())
                continue;
            if (!emitEvent(*code))
                return;
        } else if (m_failure) {
            // A failure goes out only once the event queue is empty.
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
    // A receive handler run from inside another handler overwrites m_commEvent; it is put back so
    // CommEvent reads the interrupted handler's code again.
    const comm::EventCode interrupted = m_commEvent;
    while (m_events.take(comm::EvReceive)) {
        if (m_receive.waiting() && !emitEvent(comm::EvReceive))
            return;
    }
    m_commEvent = interrupted;
}

bool SerialControl::emitEvent(comm::EventCode code)
{
    const QPointer<SerialControl> alive(this);
    const bool receive = code == comm::EvReceive;
    const auto finished = qScopeGuard([&] {
        if (alive && receive)
            m_receiving = false;
    });
    // Setting this flag makes deliver() calls from inside the receive handler return at once.
    m_receiving = receive;
    m_commEvent = code;
    emit OnComm();
    return !alive.isNull();
}
