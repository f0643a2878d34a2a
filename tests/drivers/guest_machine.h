// GuestMachine: the emulated machine the driver tests run in, QEMU with TCG.
//
// start() runs QEMU on the given kernel and initramfs with: its console on QEMU's stdio (the
// guest's ttyS0), a 16550A UART at the guest's ttyS1 and an FTDI USB adapter on an xHCI
// controller, each on a telnet socket character device in socketFolder (uart.sock, usb.sock), the
// monitor on mon.sock, the host's root shared read-only and `scratch` shared writable over 9p.
// What the guest prints on its console is passed on to standard output as it comes.
// The guest reports its progress on the console in lines "rig-step: NAME", a failure as
// "rig-fail: WHY" and its end as "rig-exit: STATUS". Each step has a time limit; finished() is
// emitted once, with the guest's status, or with 1 and a reason naming the step that was not
// reached in time, the failure the guest reported, or QEMU's own end. The machine is stopped
// when this object goes, and QEMU dies with the host process at the latest.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <vector>

class GuestMachine : public QObject
{
    Q_OBJECT

public:
    struct Step
    {
        QString name;        // as the guest prints it after "rig-step: "
        QString description; // for the message when it is not reached in time
        std::chrono::seconds limit;
    };

    GuestMachine(QStringList qemuArguments, std::vector<Step> steps, QObject *parent = nullptr);
    ~GuestMachine() override;

    void start();

signals:
    void stepReached(const QString &name);
    void finished(int status, const QString &why);

private:
    void onOutput();
    void onLine(const QString &line);
    void armStep();
    void finish(int status, const QString &why);

    QStringList m_arguments;
    std::vector<Step> m_steps;
    size_t m_step = 0;
    QProcess m_qemu;
    QByteArray m_pending;
    QTimer m_limit;
    QElapsedTimer m_clock;
    QElapsedTimer m_stepClock;
    bool m_done = false;
};
