// Monitor: QEMU's human monitor on a unix socket, one command at a time.
//
// attach() connects once QEMU listens. run() sends one command line and calls `done` with what the
// monitor printed when its prompt comes back; a command given while another runs waits its turn.
// A closed socket ends every waiting command with an answer that starts with "error:".
#pragma once

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QString>

#include <functional>
#include <utility>

class QSocketNotifier;

class Monitor : public QObject
{
    Q_OBJECT

public:
    explicit Monitor(QString socketPath, QObject *parent = nullptr);
    ~Monitor() override;

    bool attach();
    bool attached() const { return m_fd >= 0; }

    void run(const QString &command, std::function<void(const QString &answer)> done);

private:
    void onReadable();
    void next();
    void failAll(const QString &why);

    QString m_path;
    int m_fd = -1;
    QSocketNotifier *m_reader = nullptr;
    QByteArray m_in;
    bool m_ready = false; // the prompt has come and no command is running
    QQueue<std::pair<QString, std::function<void(const QString &)>>> m_waiting;
    std::function<void(const QString &)> m_running;
};
