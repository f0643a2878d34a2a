// FarEndProcess: the process at the far end of the benchmark's line, holding the pty's master.
//
// start() forks it; fork before QApplication exists, so the child is a plain one-threaded
// process. It takes one request at a time over a socket pair and answers each when done:
//   Stream  writes the benchmark text's first `bytes` bytes (made beforehand) as fast as the pty
//           takes them, noting the longest time the pty kept a write waiting;
//   StreamShiftJis  the same lines in Shift_JIS (fewer bytes: the UTF-8 stream's lines);
//   Ping    writes one 16-byte line;
//   Drain   answers Ready, then reads the sent text of `bytes` bytes and checks it.
// Before each request it throws away what the control sent meanwhile (the CR of each click).
// Times are steady_clock nanoseconds, which on Linux are the same clock in both processes.
// If the fork fails, isValid() is false; a broken pipe or pty makes the child answer ok = 0.
#pragma once

#include <QObject>
#include <QList>

#include <sys/types.h>

class QSocketNotifier;

struct FarRequest
{
    enum Kind : qint32 { Stream, Ping, Drain, Quit, StreamShiftJis };
    qint32 kind = Quit;
    qint32 sequence = 0;
    qint64 bytes = 0;
};

struct FarReply
{
    enum Kind : qint32 { Done, Ready };
    qint32 kind = Done;
    qint32 ok = 0;
    qint64 bytes = 0;
    qint64 firstNs = 0;       // first write (Stream, Ping) or first byte read (Drain)
    qint64 lastNs = 0;        // after the last write, or the last byte read
    qint64 longestWaitNs = 0; // Stream, Ping: the longest the pty kept a write waiting
};

class FarEndProcess : public QObject
{
    Q_OBJECT

public:
    // Forks the child; it owns `masterFd` from then on (the parent closes its copy).
    explicit FarEndProcess(int masterFd);
    ~FarEndProcess() override;

    bool isValid() const { return m_pid > 0; }
    // Call once QCoreApplication exists, so that replies arrive while the event loop runs.
    void watch();
    void request(const FarRequest &request);
    QList<FarReply> replies; // in the order they came

private:
    void readReplies();

    pid_t m_pid = -1;
    int m_socket = -1;
    QSocketNotifier *m_notifier = nullptr;
};

qint64 steadyNs();

// Writes all of `data` to `fd`, blocking or not (a full non-blocking pty is waited for, at most
// 30 s a time); `longestWaitNs` becomes the longest such wait. False when the fd failed.
bool writeAll(int fd, const char *data, qint64 size, qint64 &longestWaitNs);
