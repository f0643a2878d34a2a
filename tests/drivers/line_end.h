// LineEnd: the host's end of one of the guest's serial lines, a QEMU socket character device with
// telnet framing.
//
// attach() connects to the socket QEMU listens on; until it succeeds nothing else does anything.
// send() queues bytes for the guest (a data byte 0xFF goes as FF FF, so nothing is taken for a
// telnet command) and sendBreak() queues a real break (IAC BREAK, FF F3); the queue drains as QEMU
// takes it and nothing queued is dropped. sendPaced() queues bytes that are let out at a rate
// (bytes per second of this machine's steady clock) behind what is queued already; QEMU taking
// them more slowly only makes them later. What the guest sends collects in take(), with QEMU's
// telnet negotiation taken out (the guest's text is UTF-8 and never holds a byte 0xFF). hold(true)
// stops reading the socket, so the guest's transmitter stalls once QEMU's buffers are full;
// hold(false) reads on. A closed or failed socket is reported through lastError() and stops the
// line; it throws nothing.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

class QSocketNotifier;
class QTimer;

class LineEnd : public QObject
{
    Q_OBJECT

public:
    LineEnd(QString name, QString socketPath, QObject *parent = nullptr);
    ~LineEnd() override;

    QString name() const { return m_name; }
    // Connects to QEMU's socket; false while it is not there yet.
    bool attach();
    bool attached() const { return m_fd >= 0; }
    QString lastError() const { return m_error; }

    void send(const QByteArray &data);
    void sendBreak();
    void sendPaced(const QByteArray &data, qint64 bytesPerSecond);
    // Bytes queued here that QEMU has not taken yet, paced ones included.
    qsizetype pending() const { return m_out.size() + m_paced.size() - m_pacedOut; }
    // Drops what QEMU has not taken yet.
    void discard();

    QByteArray take();
    qsizetype received() const { return m_in.size(); }
    void hold(bool held);

private:
    void queue(const QByteArray &raw);
    void onReadable();
    void onWritable();
    void letPacedOut();
    void fail(const QString &why);

    QString m_name;
    QString m_path;
    int m_fd = -1;
    QSocketNotifier *m_reader = nullptr;
    QSocketNotifier *m_writer = nullptr;
    QByteArray m_out;
    QByteArray m_paced; // escaped; let out into m_out at m_rate from m_pacedSince
    qsizetype m_pacedOut = 0;
    qint64 m_rate = 0;
    QElapsedTimer m_pacedSince;
    QTimer *m_pacer = nullptr;
    QByteArray m_in;
    bool m_held = false;
    // Telnet parsing of what QEMU sends: 0 data, 1 after IAC, 2 option byte, 3 in a
    // subnegotiation, 4 IAC inside one.
    int m_telnet = 0;
    QString m_error;
};
