// FarEndLink: the guest's tests' way to the far end of their serial lines, which runs on the host
// (CommandServer) and is reached through the folder shared with it.
//
// Each call writes one request and waits for its reply while the event loop runs, so that the
// serial control under test goes on reading and writing meanwhile. A call that gets no reply in
// time, or an "error" reply, returns false or nothing and leaves the reason, naming the request,
// in why(). The lines are "uart" and "usb" (see CommandServer).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

#include <chrono>
#include <optional>

class FarEndLink
{
public:
    // The shared folder is named by the environment variable QUILLET_RIG_DIR.
    FarEndLink();

    bool valid() const { return m_folder.exists() && !m_folder.path().isEmpty(); }
    QString why() const { return m_why; }

    bool hello();
    bool send(const QString &line, const QByteArray &bytes);
    bool burst(const QString &line, qsizetype size);
    // The first `size` bytes of burstBytes(size, width), let out by the host at `bytesPerSecond`.
    bool paced(const QString &line, qsizetype size, int width, qint64 bytesPerSecond);
    bool sendBreak(const QString &line);
    // Bytes the host has queued for the line that QEMU has not taken yet.
    std::optional<qsizetype> pending(const QString &line);
    // Waits until QEMU has taken everything queued for the line.
    bool drained(const QString &line, std::chrono::milliseconds limit = std::chrono::seconds(120));
    std::optional<QByteArray> take(const QString &line);
    // What the guest sends on the line, taken until `size` bytes have come or the time is up.
    QByteArray collect(const QString &line, qsizetype size, std::chrono::milliseconds limit);
    bool hold(const QString &line);
    bool release(const QString &line);
    bool discard(const QString &line);
    bool unplug();
    bool plug();

private:
    static QString name(const char *kind, int number);
    std::optional<QByteArray> ask(const QString &request,
                                  std::chrono::milliseconds limit = std::chrono::seconds(60));

    QDir m_folder;
    int m_next = 1;
    QString m_why;
};
