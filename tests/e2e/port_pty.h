// PortPty: the pty that stands in for port 1. Its slave is bound over the port's device node; the
// test holds its master, the far end of the line.
//
// The constructor makes the pty and binds its slave over the node (the process must be inside
// its PortNamespace); the destructor closes what is still open and takes the bind away again,
// uncovering whatever lay below. valid() is false, with the reason in why(), when any of that
// failed; nothing else then works. openNode() opens the node only after checking that it is
// this pty. The master is non-blocking: received() collects what the program has sent so far,
// send() writes with bounded waits, and startWriting() writes from a thread of its own so that
// the test can drive the window meanwhile. pullOut() closes the master, as pulling out an adapter
// does. The far end never holds the slave open (the program refuses a port another process
// holds): the line's settings are read and set through the master, and unread() opens the slave
// for a moment only.
#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class PortPty
{
public:
    explicit PortPty(const char *node);
    ~PortPty();
    PortPty(const PortPty &) = delete;
    PortPty &operator=(const PortPty &) = delete;

    bool valid() const { return m_why.isEmpty(); }
    QString why() const { return m_why; }

    // Opens the node (non-blocking, no controlling tty) if it is this pty; -1 otherwise.
    int openNode() const;

    // Everything the program has sent so far.
    const QByteArray &received();
    // Writes all of `bytes`; false if the line stayed full for seconds or is gone.
    bool send(const QByteArray &bytes);
    // Bytes sent towards the program that it has not read yet; -1 if unknown (the slave could not
    // be opened: only root may while the program holds it). Call it only while the program has
    // the port open: it opens the slave for a moment. Bytes still inside the pty, between its two
    // ends, are missing from the count for a moment.
    int unread() const;

    // Writes the chunks `next` hands out, in order, with `pause` after each, until it hands out
    // an empty one or stopWriting() is called.
    void startWriting(std::function<QByteArray()> next,
                      std::chrono::milliseconds pause = std::chrono::milliseconds(0));
    void stopWriting();
    bool writing() const { return m_writing; }
    bool writeFailed() const { return m_writeFailed; }
    // Bytes written towards the program so far, by send() and by the writing thread.
    qint64 written() const { return m_written; }

    void pullOut();

    // The line's settings as the kernel holds them (its termios2, the rate included), as bytes to
    // compare; empty when they cannot be read.
    QByteArray lineSettings() const;
    // Leaves the line as another program might: cooked with echo, 2 stop
    // bits, at 31250 baud, a rate with no code of its own (so only its number tells it).
    bool setForeignSettings();
    // The output rate in settings from lineSettings() (the kernel fills it for every rate); 0 if
    // they are unreadable. With `code`, also the rate's code in c_cflag (BOTHER: no code).
    static unsigned rateOf(const QByteArray &settings, unsigned *code = nullptr);
    // Settings from lineSettings() in words, for a message.
    static QString describe(const QByteArray &settings);

private:
    const char *m_node;
    QString m_why;
    int m_master = -1;
    dev_t m_device = 0;
    bool m_bound = false;
    QByteArray m_received;

    std::thread m_writer;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_writing{false};
    std::atomic<bool> m_writeFailed{false};
    std::atomic<qint64> m_written{0};
};
