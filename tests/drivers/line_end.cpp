/*
 * Moves bytes between the rig and one QEMU telnet socket without blocking, driven by a read
 * notifier and a write notifier. Outgoing bytes are escaped and appended to m_out. onWritable()
 * sends as much of m_out as the socket takes, and enables the write notifier only while some is
 * left. Paced data waits in m_paced, and a 2 ms timer moves into m_out the part that elapsed time
 * makes due. onReadable() drains the socket through a telnet state machine kept in m_telnet,
 * keeping data bytes in m_in. A socket error goes to fail(), which records the reason and drops
 * the descriptor and both notifiers.
 */
#include "line_end.h"

#include "unix_socket.h"

#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kIac = char(0xFF);
constexpr char kBreak = char(0xF3);

} // namespace

LineEnd::LineEnd(QString name, QString socketPath, QObject *parent)
    : QObject(parent),
      m_name(std::move(name)),
      m_path(std::move(socketPath))
{
}

LineEnd::~LineEnd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LineEnd::attach()
{
    // A second call is harmless, so the caller can poll attach() on a timer until QEMU listens.
    if (m_fd >= 0)
        return true;
    const int fd = connectUnixSocket(m_path, m_error);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_error.clear();
    m_reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_reader, &QSocketNotifier::activated, this, &LineEnd::onReadable);
    m_writer = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // Anything queued before connecting is still in m_out and is flushed once the socket is
    // writable.
    m_writer->setEnabled(!m_out.isEmpty());
    connect(m_writer, &QSocketNotifier::activated, this, &LineEnd::onWritable);
    // A hold requested before attaching takes effect here.
    m_reader->setEnabled(!m_held);
    return true;
}

namespace {

QByteArray escaped(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size());
    for (const char c : data) {
        out += c;
        if (c == kIac)
            out += kIac;
    }
    return out;
}

} // namespace

void LineEnd::send(const QByteArray &data)
{
    queue(escaped(data));
}

void LineEnd::sendPaced(const QByteArray &data, qint64 bytesPerSecond)
{
    letPacedOut();
    m_out += m_paced.mid(m_pacedOut); // what an earlier paced send still held goes first, unpaced
    m_paced = escaped(data);
    m_pacedOut = 0;
    // A zero or negative rate becomes one byte per second, so the paced data is never held back
    // forever.
    m_rate = qMax<qint64>(1, bytesPerSecond);
    m_pacedSince.start();
    if (!m_pacer) {
        m_pacer = new QTimer(this);
        m_pacer->setInterval(2);
        m_pacer->setTimerType(Qt::PreciseTimer);
        connect(m_pacer, &QTimer::timeout, this, &LineEnd::letPacedOut);
    }
    m_pacer->start();
    letPacedOut();
}

void LineEnd::letPacedOut()
{
    // With everything paced let out, the timer stops until the next sendPaced().
    if (m_pacedOut >= m_paced.size()) {
        if (m_pacer)
            m_pacer->stop();
        return;
    }
    // Due bytes are elapsed microseconds times the rate over a million, capped at the data's size.
    // After 250 ms at 4000 bytes per second, 250000 * 4000 / 1000000 = 1000 bytes are due, and
    // only those past m_pacedOut move.
    const qsizetype due = qsizetype(
        qMin<qint64>(m_paced.size(), m_pacedSince.nsecsElapsed() / 1000 * m_rate / 1'000'000));
    if (due > m_pacedOut) {
        m_out += QByteArrayView(m_paced).sliced(m_pacedOut, due - m_pacedOut);
        m_pacedOut = due;
        onWritable();
    }
}

void LineEnd::discard()
{
    m_out.clear();
    m_paced.clear();
    m_pacedOut = 0;
    if (m_pacer)
        m_pacer->stop();
}

void LineEnd::sendBreak()
{
    queue(QByteArray(1, kIac) + kBreak);
}

void LineEnd::queue(const QByteArray &raw)
{
    m_out += raw;
    onWritable();
}

void LineEnd::onWritable()
{
    while (m_fd >= 0 && !m_out.isEmpty()) {
        const ssize_t n = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
        // EAGAIN means the socket buffer is full; the write notifier stays on and resumes the
        // flush when it drains.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            fail(QStringLiteral("writing: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        // After a partial send only the accepted bytes go, and the rest is tried again.
        m_out.remove(0, n);
    }
    if (m_writer)
        m_writer->setEnabled(!m_out.isEmpty());
}

void LineEnd::onReadable()
{
    std::array<char, 65536> chunk;
    // Loops until recv reports EAGAIN, so one notification drains everything QEMU has sent.
    for (;;) {
        const ssize_t n = ::recv(m_fd, chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            fail(n == 0 ? QStringLiteral("QEMU closed the socket")
                        : QStringLiteral("reading: %1")
                              .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = chunk[size_t(i)];
            // The state survives between chunks, so a command split across two reads is still
            // removed. FF FF gives one data byte; FF FB and its option byte give nothing; FF FA
            // through FF F0 drops the whole subnegotiation.
            switch (m_telnet) {
            case 0:
                if (c == kIac)
                    m_telnet = 1;
                else
                    m_in += c;
                break;
            case 1: // after IAC
                if (c == kIac) {
                    m_in += c;
                    m_telnet = 0;
                } else if (c == char(0xFA)) {
                    m_telnet = 3;
                } else if (uchar(c) >= 0xFB) {
                    m_telnet = 2;
                } else {
                    m_telnet = 0;
                }
                break;
            case 2: // the option of WILL, WONT, DO, DONT
                m_telnet = 0;
                break;
            case 3: // inside a subnegotiation
                if (c == kIac)
                    m_telnet = 4;
                break;
            case 4: m_telnet = c == char(0xF0) ? 0 : 3; break;
            }
        }
    }
}

QByteArray LineEnd::take()
{
    // Each byte is handed out once, since m_in is left empty.
    return std::exchange(m_in, QByteArray());
}

void LineEnd::hold(bool held)
{
    m_held = held;
    if (m_reader)
        m_reader->setEnabled(!held);
}

void LineEnd::fail(const QString &why)
{
    m_error = QStringLiteral("%1 line: %2").arg(m_name, why);
    // With m_fd at -1, onWritable() becomes a no-op so sends only pile up in m_out, and attach()
    // may connect again.
    delete m_reader;
    delete m_writer;
    m_reader = m_writer = nullptr;
    ::close(m_fd);
    m_fd = -1;
}
