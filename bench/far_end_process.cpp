/*
 * Runs the far end of the benchmark's pty in a forked child and lets the parent drive it. The
 * parent's FarEndProcess sends fixed-size FarRequest records over a SOCK_SEQPACKET socket pair.
 * The child's serve loop turns each record into writes to, or reads from, the pty master and
 * answers with FarReply records. Stream and Ping write through writeAll, which also times how long
 * a full non-blocking master held a write back. Drain reads until it has the expected bytes and
 * compares them. In the parent, replies pile up in `replies` through a QSocketNotifier, once
 * watch() has run inside a Qt application.
 */
#include "far_end_process.h"

#include "bench_text.h"

#include <QSocketNotifier>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The far end's replies and the probes both take their times from here, so timestamps from the two
// processes can be subtracted directly.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool writeAll(int fd, const char *data, qint64 size, qint64 &longestWaitNs)
{
    qint64 done = 0;
    // -1 means no wait is open. The first EAGAIN opens one, and the next successful write closes
    // it, so several polls in a row count as one wait. For example, EAGAIN at 0 ms and a
    // successful write at 5.1 ms record 5.1 ms.
    qint64 waitingSince = -1;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n > 0) {
            done += n;
            if (waitingSince >= 0)
                longestWaitNs = qMax(longestWaitNs, steadyNs() - waitingSince);
            waitingSince = -1;
        } else if (n < 0 && errno == EAGAIN) {
            if (waitingSince < 0)
                waitingSince = steadyNs();
            pollfd p{fd, POLLOUT, 0};
            // A timeout of 30 s or a poll error gives up with false; `done` is not reported back.
            if (::poll(&p, 1, 30'000) <= 0)
                return false;
        } else if (!(n < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

namespace {

void discardInput(int fd)
{
    char buffer[4096];
    // Reads until read() returns 0 or -1. The master is non-blocking (set in serve), so an empty
    // buffer ends the loop with EAGAIN instead of blocking.
    while (::read(fd, buffer, sizeof buffer) > 0) {}
}

FarReply stream(int fd, qint64 bytes, bool shiftJis)
{
    // The whole text first, so that making it costs nothing while the line is being timed.
    QByteArray text;
    // Reserves the UTF-8 size. The Shift_JIS conversion only shrinks the text, so it stays within
    // this size.
    text.reserve(bytes);
    benchtext::forEachLine(bytes, [&](const QByteArray &l) { text += l; });
    if (shiftJis)
        text = benchtext::inShiftJis(text);
    FarReply reply;
    // The encoded size, which for Shift_JIS is less than the `bytes` asked for.
    reply.bytes = text.size();
    reply.firstNs = steadyNs();
    reply.ok = writeAll(fd, text.constData(), text.size(), reply.longestWaitNs);
    reply.lastNs = steadyNs();
    return reply;
}

FarReply ping(int fd, qint32 sequence)
{
    // "ping " plus four digits plus " abcd\r\n" is always 16 bytes. The sequence is taken modulo
    // 10000, so 12345 gives "2345".
    const QByteArray l = QByteArray("ping ")
        + QByteArray::number(sequence % 10000).rightJustified(4, '0') + " abcd\r\n";
    FarReply reply;
    reply.firstNs = steadyNs();
    reply.ok = writeAll(fd, l.constData(), l.size(), reply.longestWaitNs);
    reply.lastNs = steadyNs();
    reply.bytes = l.size();
    return reply;
}

FarReply drain(int fd, qint64 bytes)
{
    const QByteArray expected = benchtext::sentBytes(bytes);
    QByteArray got;
    got.reserve(expected.size());
    FarReply reply;
    char buffer[65536];
    // Stops once as many bytes as expected have arrived. It also stops after 60 s without data, at
    // end of file, or on an error other than EAGAIN and EINTR.
    while (got.size() < expected.size()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 60'000) <= 0)
            break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            // firstNs marks the first byte that arrived, not the moment the drain began.
            if (got.isEmpty())
                reply.firstNs = steadyNs();
            got.append(buffer, n);
        } else if (!(n < 0 && (errno == EAGAIN || errno == EINTR))) {
            break;
        }
    }
    reply.lastNs = steadyNs();
    reply.bytes = got.size();
    // ok only on an exact match. A last read that brings more than was expected makes `got` longer
    // than `expected`, so the comparison fails.
    reply.ok = got == expected;
    return reply;
}

[[noreturn]] void serve(int socket, int master)
{
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    for (;;) {
        FarRequest request;
        // SEQPACKET delivers one whole record per read. A short read or end of file (the parent
        // closed its end) exits the child.
        const ssize_t n = ::read(socket, &request, sizeof request);
        if (n < 0 && errno == EINTR)
            continue;
        // _exit, not exit: the forked copy must not run the parent's atexit handlers or static
        // destructors.
        if (n != ssize_t(sizeof request) || request.kind == FarRequest::Quit)
            ::_exit(0);
        // Clears what the control sent since the last request, so that a Drain compares only the
        // new send.
        discardInput(master);
        FarReply reply;
        switch (request.kind) {
        case FarRequest::Stream: reply = stream(master, request.bytes, false); break;
        case FarRequest::StreamShiftJis: reply = stream(master, request.bytes, true); break;
        case FarRequest::Ping: reply = ping(master, request.sequence); break;
        case FarRequest::Drain: {
            // Ready goes out before the reading starts, so the parent knows when to start sending.
            // A Drain therefore yields two replies: Ready, then the final one.
            FarReply ready;
            ready.kind = FarReply::Ready;
            ready.ok = 1;
            if (::write(socket, &ready, sizeof ready) != ssize_t(sizeof ready))
                ::_exit(1);
            reply = drain(master, request.bytes);
            break;
        }
        // An unknown kind is answered with a default reply, whose ok is 0.
        default: break;
        }
        if (::write(socket, &reply, sizeof reply) != ssize_t(sizeof reply))
            ::_exit(1);
    }
}

} // namespace

FarEndProcess::FarEndProcess(int masterFd)
{
    int pair[2];
    // On failure m_pid stays -1, so isValid() reports false.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) < 0)
        return;
    const pid_t pid = ::fork();
    // serve never returns, so the child never runs the code below.
    if (pid == 0) {
        ::close(pair[0]);
        serve(pair[1], masterFd);
    }
    ::close(pair[1]);
    ::close(masterFd);
    if (pid < 0) {
        ::close(pair[0]);
        return;
    }
    m_pid = pid;
    m_socket = pair[0];
}

FarEndProcess::~FarEndProcess()
{
    if (m_pid <= 0)
        return;
    // A default FarRequest has kind Quit, so this asks the child to exit. Closing the socket
    // afterwards also gives it end of file, and waitpid reaps it.
    request(FarRequest{});
    ::close(m_socket);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

void FarEndProcess::watch()
{
    // A second call does nothing, and neither does a call when there is no socket.
    if (m_socket < 0 || m_notifier)
        return;
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &FarEndProcess::readReplies);
}

void FarEndProcess::request(const FarRequest &request)
{
    if (m_socket >= 0 && ::write(m_socket, &request, sizeof request) != ssize_t(sizeof request))
        qWarning("far end: request not sent");
}

void FarEndProcess::readReplies()
{
    FarReply reply;
    // MSG_DONTWAIT keeps an activation with nothing to read from blocking the event loop. One
    // record is taken per activation; the notifier activates again while more are waiting.
    const ssize_t n = ::recv(m_socket, &reply, sizeof reply, MSG_DONTWAIT);
    if (n == ssize_t(sizeof reply)) {
        replies.append(reply);
    } else if (n == 0) {
        m_notifier->setEnabled(false); // the child is gone
    }
}
