// CommandServer: carries out what the guest's tests ask of the far end, through a shared folder.
//
// The guest writes a request as a file cmd-ID-NNNNNN (one line: a command and its arguments) and
// waits for reply-ID-NNNNNN: a first line "ok ..." or "error ...", then for `take` the bytes
// taken. Requests are carried out in the order of their names, each once, and removed. Files appear whole: each side
// writes a temporary name and renames it. The lines are "uart" (the guest's /dev/ttyS1) and "usb"
// (the adapter, /dev/ttyUSB0). Commands:
//   hello                    answers once both lines and the monitor are connected
//   send LINE HEX            queues bytes for the guest
//   burst LINE N             queues the first N bytes of burstBytes()
//   paced LINE N W RATE      queues the first N bytes of burstBytes(N, W), let out at RATE bytes/s
//   break LINE               queues a break
//   pending LINE             "ok N": bytes queued that QEMU has not taken yet
//   take LINE                everything the guest sent on the line since the last take
//   hold LINE / release LINE stops / resumes reading what the guest sends
//   discard LINE             drops what is queued for the guest and not taken yet
//   unplug / plug            takes the adapter out of the machine / puts it back
// An unknown or failed command gets an "error" reply saying why; the server goes on.
#pragma once

#include <QDir>
#include <QObject>
#include <QString>
#include <QTimer>

class LineEnd;
class Monitor;

class CommandServer : public QObject
{
    Q_OBJECT

public:
    CommandServer(const QString &folder, LineEnd &uart, LineEnd &usb, Monitor &monitor,
                  QObject *parent = nullptr);

    void start();

private:
    void poll();
    void carryOut(const QString &replyName, const QString &line);
    void reply(const QString &replyName, const QByteArray &status, const QByteArray &data = {});
    LineEnd *line(const QString &name);

    QDir m_folder;
    LineEnd &m_uart;
    LineEnd &m_usb;
    Monitor &m_monitor;
    QTimer m_poll;
    bool m_busy = false; // a monitor command is running: later requests wait for it
};
