/*
 * Serves the far end of the rig: every 5 ms it scans the shared folder for request files, reads
 * and deletes each one, carries it out on one of the two LineEnds or the Monitor, and answers with
 * a reply file. poll finds requests, carryOut parses and dispatches them, and reply writes the
 * answer. m_busy is the only state kept between calls: while a plug or unplug waits on the
 * monitor, poll takes no requests, and the monitor's callback clears the flag and polls again.
 */
#include "command_server.h"

#include "burst_pattern.h"
#include "line_end.h"
#include "monitor.h"

#include <QFile>
#include <QSaveFile>

using namespace std::chrono_literals;

// The three references are stored as references, so the LineEnds and the Monitor must outlive the
// server.
CommandServer::CommandServer(const QString &folder, LineEnd &uart, LineEnd &usb, Monitor &monitor,
                             QObject *parent)
    : QObject(parent),
      m_folder(folder),
      m_uart(uart),
      m_usb(usb),
      m_monitor(monitor)
{
    m_poll.setInterval(5ms);
    connect(&m_poll, &QTimer::timeout, this, &CommandServer::poll);
}

void CommandServer::start()
{
    m_poll.start();
}

void CommandServer::poll()
{
    // Names without a dot: a request still being written has a temporary name with one.
    const QStringList names
        = m_folder.entryList({QStringLiteral("cmd-*")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        // Checked for each name, since a request before it may have started a monitor command; the
        // rest stay in the folder until the monitor answers.
        if (m_busy)
            return;
        if (name.contains(QLatin1Char('.')))
            continue;
        QFile request(m_folder.filePath(name));
        // An unreadable request stays in place and is tried again on the next poll.
        if (!request.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(request.readAll()).trimmed();
        request.close();
        // Removed before it is carried out, so a later poll never runs it twice.
        request.remove();
        // "cmd-ID-N" becomes "reply-ID-N": mid(3) drops "cmd" and keeps the rest of the name.
        carryOut(QStringLiteral("reply") + name.mid(3), line);
    }
}

LineEnd *CommandServer::line(const QString &name)
{
    if (name == QLatin1String("uart"))
        return &m_uart;
    if (name == QLatin1String("usb"))
        return &m_usb;
    return nullptr;
}

void CommandServer::carryOut(const QString &replyName, const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.value(0);
    if (command == QLatin1String("hello")) {
        reply(replyName, "ok");
        return;
    }
    if (command == QLatin1String("unplug") || command == QLatin1String("plug")) {
        m_busy = true;
        const QString monitorCommand = command == QLatin1String("unplug")
            ? QStringLiteral("device_del usbser")
            : QStringLiteral("device_add usb-serial,chardev=usbline,id=usbser,bus=xhci.0");
        // The reply waits for the monitor's answer; "rror" matches both "Error" and "error" in it.
        m_monitor.run(monitorCommand, [this, replyName](const QString &answer) {
            m_busy = false;
            if (answer.contains(QLatin1String("rror")))
                reply(replyName, "error " + answer.toUtf8());
            else
                reply(replyName, "ok");
            // Picks up the requests that poll left waiting while m_busy was set.
            poll();
        });
        return;
    }
    // A missing second word gives an empty name, which matches no line and gets the error reply.
    LineEnd *end = line(words.value(1));
    if (!end) {
        reply(replyName,
              "error no line named \"" + words.value(1).toUtf8() + "\" in: " + text.toUtf8());
        return;
    }
    if (!end->attached()) {
        reply(replyName,
              "error the " + end->name().toUtf8()
                  + " line is not connected: " + end->lastError().toUtf8());
        return;
    }
    if (command == QLatin1String("send") && words.size() == 3) {
        end->send(QByteArray::fromHex(words[2].toLatin1()));
        reply(replyName, "ok");
    } else if (command == QLatin1String("burst") && words.size() == 3) {
        end->send(burstBytes(words[2].toLongLong()));
        reply(replyName, "ok");
    } else if (command == QLatin1String("paced") && words.size() == 5 && words[3].toInt() >= 9
               && words[4].toLongLong() > 0) {
        end->sendPaced(burstBytes(words[2].toLongLong(), words[3].toInt()), words[4].toLongLong());
        reply(replyName, "ok");
    } else if (command == QLatin1String("break")) {
        end->sendBreak();
        reply(replyName, "ok");
    } else if (command == QLatin1String("discard")) {
        end->discard();
        reply(replyName, "ok");
    } else if (command == QLatin1String("pending")) {
        reply(replyName, "ok " + QByteArray::number(end->pending()));
    } else if (command == QLatin1String("take")) {
        const QByteArray data = end->take();
        // The count goes in the status line, e.g. "ok 5", and the five bytes follow its newline.
        reply(replyName, "ok " + QByteArray::number(data.size()), data);
    } else if (command == QLatin1String("hold") || command == QLatin1String("release")) {
        end->hold(command == QLatin1String("hold"));
        reply(replyName, "ok");
    } else {
        reply(replyName, "error unknown command: " + text.toUtf8());
    }
}

void CommandServer::reply(const QString &replyName, const QByteArray &status,
                          const QByteArray &data)
{
    QSaveFile file(m_folder.filePath(replyName));
    // With no fallback to writing in place, the reply appears only by rename, so the guest never
    // reads part of one; if open fails, nothing is written and the guest's wait runs out.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(status + '\n' + data);
    file.commit();
}
