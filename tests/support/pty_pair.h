// PtyPair: a pseudo-terminal whose slave stands in for a serial port in tests.
//
// The test holds the master: what the control writes to the port arrives in received() while the
// event loop runs, and write() puts bytes on the line towards the control. hangUp() closes the
// master, as pulling out an adapter does. The pair also keeps the slave open, so that the master
// stays usable between the control's opens; the serial control counts no descriptor of its own
// process as another program's, so this is for tests in the control's process only: a pty handed
// to another process must have its slave closed once it is set up.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

class PtyPair : public QObject
{
    Q_OBJECT
public:
    PtyPair();
    ~PtyPair() override;

    bool isValid() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    const QByteArray &received() const { return m_received; }
    void clearReceived() { m_received.clear(); }
    // While off, what the control sends stays unread, as on a line that does not move (write()
    // may then be called from another thread); once back on, received() catches up.
    void setDraining(bool on);
    // Writes all of `bytes` to the master, waiting as needed (the control reads them meanwhile
    // only if the event loop runs, so keep writes small or pump between them).
    bool write(const QByteArray &bytes);
    void hangUp();
    // Bytes written towards the control that it has not read yet; -1 if unknown.
    int unread() const;

private:
    void drain();

    int m_master = -1;
    int m_slaveKeeper = -1;
    QString m_slavePath;
    QSocketNotifier *m_notifier = nullptr;
    QByteArray m_received;
};
