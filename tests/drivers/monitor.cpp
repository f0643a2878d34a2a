/*
 * Drives QEMU's human monitor as a queue of command lines with one outstanding at a time. run()
 * queues a command with its callback. next() sends a command only while m_ready says the prompt is
 * showing. onReadable() gathers output until it ends with the prompt, strips the echoed first
 * line, answers the running callback and sends the next command. failAll() closes the socket and
 * gives the running callback and every waiting one the same error text.
 */
#include "monitor.h"

#include "unix_socket.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray kPrompt = QByteArrayLiteral("(qemu) ");

} // namespace

Monitor::Monitor(QString socketPath, QObject *parent)
    : QObject(parent),
      m_path(std::move(socketPath))
{
}

Monitor::~Monitor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Monitor::attach()
{
    if (m_fd >= 0)
        return true;
    QString why;
    const int fd = connectUnixSocket(m_path, why);
    if (fd < 0)
        return false;
    m_fd = fd;
    m_reader = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_reader, &QSocketNotifier::activated, this, &Monitor::onReadable);
    return true;
}

void Monitor::run(const QString &command, std::function<void(const QString &)> done)
{
    if (m_fd < 0) {
        done(QStringLiteral("error: the monitor is not connected"));
        return;
    }
    m_waiting.enqueue({command, std::move(done)});
    next();
}

void Monitor::next()
{
    // m_ready becomes true only when the first prompt arrives, so commands run right after
    // attach() wait for QEMU's greeting.
    if (!m_ready || m_waiting.isEmpty())
        return;
    auto [command, done] = m_waiting.dequeue();
    m_running = std::move(done);
    m_ready = false;
    m_in.clear();
    const QByteArray line = command.toUtf8() + '\n';
    if (::send(m_fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
        failAll(QStringLiteral("error: writing to the monitor: %1")
                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

void Monitor::onReadable()
{
    std::array<char, 4096> chunk;
    const ssize_t n = ::recv(m_fd, chunk.data(), chunk.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        failAll(QStringLiteral("error: the monitor closed"));
        return;
    }
    m_in.append(chunk.data(), n);
    // Nothing is delivered until the buffer ends exactly with the prompt, however many chunks the
    // answer takes.
    if (!m_in.endsWith(kPrompt))
        return;
    m_ready = true;
    if (m_running) {
        // The monitor echoes the command line (with terminal control codes) before its answer.
        QString answer = QString::fromUtf8(m_in.chopped(kPrompt.size())).remove(QLatin1Char('\r'));
        answer = answer.mid(answer.indexOf(QLatin1Char('\n')) + 1).trimmed();
        // m_running is emptied before the callback runs, so a callback that calls run() starts its
        // command at once.
        std::exchange(m_running, nullptr)(answer);
    }
    m_in.clear();
    next();
}

void Monitor::failAll(const QString &why)
{
    delete m_reader;
    m_reader = nullptr;
    ::close(m_fd);
    m_fd = -1;
    if (m_running)
        std::exchange(m_running, nullptr)(why);
    while (!m_waiting.isEmpty())
        m_waiting.dequeue().second(why);
}
