/*
 * Gives the guest's tests one call per command of the host's CommandServer, all through ask: it
 * writes a request file into the folder named by QUILLET_RIG_DIR, waits for the matching reply
 * file, reads and removes it, and checks its status line. The other methods build the command text
 * and interpret what ask returns. Every failure returns false or nullopt and leaves the reason in
 * m_why. Requests are numbered from m_next, one sequence per FarEndLink.
 */
#include "far_end_link.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTest>

FarEndLink::FarEndLink() : m_folder(qEnvironmentVariable("QUILLET_RIG_DIR")) {}

// E.g. kind "cmd", process 1234 and number 7 give "cmd-1234-000007"; the six-digit padding makes
// the server's name order follow request order.
QString FarEndLink::name(const char *kind, int number)
{
    // The process id keeps the requests of two programs run one after the other apart.
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(kind))
        .arg(QCoreApplication::applicationPid())
        .arg(number, 6, 10, QLatin1Char('0'));
}

std::optional<QByteArray> FarEndLink::ask(const QString &request, std::chrono::milliseconds limit)
{
    const int number = m_next++;
    // Commit puts the request in place whole, so the server never reads half of one.
    QSaveFile out(m_folder.filePath(name("cmd", number)));
    if (!out.open(QIODevice::WriteOnly) || out.write(request.toUtf8() + '\n') < 0
        || !out.commit()) {
        m_why
            = QStringLiteral("request \"%1\": cannot write it: %2").arg(request, out.errorString());
        return std::nullopt;
    }
    QFile in(m_folder.filePath(name("reply", number)));
    // qWaitFor keeps the event loop running while it checks for the reply file.
    if (!QTest::qWaitFor([&] { return in.exists(); }, int(limit.count()))) {
        m_why = QStringLiteral("timed out: request \"%1\" got no reply from the host within %2 s")
                    .arg(request.left(80))
                    .arg(limit.count() / 1000.0);
        return std::nullopt;
    }
    if (!in.open(QIODevice::ReadOnly)) {
        m_why = QStringLiteral("request \"%1\": cannot read the reply: %2")
                    .arg(request.left(80), in.errorString());
        return std::nullopt;
    }
    QByteArray reply = in.readAll();
    in.close();
    in.remove();
    const qsizetype end = reply.indexOf('\n');
    const QByteArray status = reply.left(end);
    if (!status.startsWith("ok")) {
        m_why
            = QStringLiteral("request \"%1\": %2").arg(request.left(80), QString::fromUtf8(status));
        return std::nullopt;
    }
    // "ok" and a count, then the data of a take.
    return end < 0 ? QByteArray() : reply.mid(end + 1).prepend(status.mid(3) + '\n');
}

bool FarEndLink::hello()
{
    return ask(QStringLiteral("hello")).has_value();
}

bool FarEndLink::send(const QString &line, const QByteArray &bytes)
{
    // Requests stay short: long data goes in pieces.
    for (qsizetype at = 0; at < bytes.size(); at += 4096) {
        if (!ask(QStringLiteral("send %1 %2")
                     .arg(line, QString::fromLatin1(bytes.mid(at, 4096).toHex()))))
            return false;
    }
    return true;
}

bool FarEndLink::burst(const QString &line, qsizetype size)
{
    return ask(QStringLiteral("burst %1 %2").arg(line).arg(size)).has_value();
}

bool FarEndLink::paced(const QString &line, qsizetype size, int width, qint64 bytesPerSecond)
{
    return ask(QStringLiteral("paced %1 %2 %3 %4")
                   .arg(line)
                   .arg(size)
                   .arg(width)
                   .arg(bytesPerSecond))
        .has_value();
}

bool FarEndLink::sendBreak(const QString &line)
{
    return ask(QStringLiteral("break %1").arg(line)).has_value();
}

std::optional<qsizetype> FarEndLink::pending(const QString &line)
{
    const std::optional<QByteArray> reply = ask(QStringLiteral("pending %1").arg(line));
    if (!reply)
        return std::nullopt;
    // The reply is the count and a newline, e.g. "12\n" gives 12.
    return reply->trimmed().toLongLong();
}

bool FarEndLink::drained(const QString &line, std::chrono::milliseconds limit)
{
    std::optional<qsizetype> left;
    // left keeps the last answer; if the last ask failed it is empty, and m_why keeps that ask's
    // reason instead.
    if (QTest::qWaitFor([&] { return (left = pending(line)) && *left == 0; }, int(limit.count())))
        return true;
    if (left)
        m_why = QStringLiteral("timed out: the %1 line still had %2 bytes to take after %3 s")
                    .arg(line)
                    .arg(*left)
                    .arg(limit.count() / 1000.0);
    return false;
}

std::optional<QByteArray> FarEndLink::take(const QString &line)
{
    std::optional<QByteArray> reply = ask(QStringLiteral("take %1").arg(line));
    // Drops the count line and keeps only the bytes; ask always puts a newline before them.
    if (reply)
        reply->remove(0, reply->indexOf('\n') + 1);
    return reply;
}

QByteArray FarEndLink::collect(const QString &line, qsizetype size, std::chrono::milliseconds limit)
{
    QByteArray got;
    // Short of `size` when the time is up: the caller compares what came with what it expected.
    const bool complete = QTest::qWaitFor(
        [&] {
            if (const std::optional<QByteArray> more = take(line))
                got += *more;
            return got.size() >= size;
        },
        int(limit.count()));
    Q_UNUSED(complete);
    return got;
}

bool FarEndLink::hold(const QString &line)
{
    return ask(QStringLiteral("hold %1").arg(line)).has_value();
}

bool FarEndLink::release(const QString &line)
{
    return ask(QStringLiteral("release %1").arg(line)).has_value();
}

bool FarEndLink::discard(const QString &line)
{
    return ask(QStringLiteral("discard %1").arg(line)).has_value();
}

// The server holds back any later request until the monitor answers this one.
bool FarEndLink::unplug()
{
    return ask(QStringLiteral("unplug")).has_value();
}

bool FarEndLink::plug()
{
    return ask(QStringLiteral("plug")).has_value();
}
