/*
 * Runs QEMU as a child process and follows the guest's console output line by line through a list
 * of steps, each with its own time limit. start() arms the first step's timer and starts QEMU.
 * onOutput() echoes every chunk and splits it into lines for onLine(), which moves m_step on when
 * the expected name appears and re-arms the timer through armStep(). Every ending goes through
 * finish(), which emits finished() only the first time: a step timing out, a failed start, QEMU
 * exiting, or a rig-fail or rig-exit line.
 */
#include "guest_machine.h"

#include <QTextStream>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

GuestMachine::GuestMachine(QStringList qemuArguments, std::vector<Step> steps, QObject *parent)
    : QObject(parent),
      m_arguments(std::move(qemuArguments)),
      m_steps(std::move(steps))
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // m_step is in range here because armStep() stops the timer once every step is reached.
        const Step &step = m_steps[m_step];
        finish(1,
               QStringLiteral("timed out: step \"%1\" (%2) not reached within %3 s")
                   .arg(step.name, step.description)
                   .arg(step.limit.count()));
    });
    m_qemu.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before exec, so the kernel sends QEMU SIGKILL if this process dies without
    // reaching the destructor.
    m_qemu.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    connect(&m_qemu, &QProcess::readyReadStandardOutput, this, &GuestMachine::onOutput);
    connect(&m_qemu, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(1, QStringLiteral("QEMU did not start: %1").arg(m_qemu.errorString()));
    });
    connect(&m_qemu, &QProcess::finished, this, [this](int code, QProcess::ExitStatus) {
        // Reads QEMU's last output first, so a final rig-exit line decides the status; the
        // finish() below is then ignored.
        onOutput();
        finish(
            1,
            QStringLiteral("QEMU ended (status %1) before the guest reported its end").arg(code));
    });
}

GuestMachine::~GuestMachine()
{
    if (m_qemu.state() != QProcess::NotRunning) {
        m_qemu.kill();
        m_qemu.waitForFinished(10000);
    }
}

void GuestMachine::start()
{
    m_clock.start();
    armStep();
    m_qemu.start(QStringLiteral("qemu-system-x86_64"), m_arguments);
}

void GuestMachine::armStep()
{
    m_stepClock.start();
    if (m_step < m_steps.size())
        m_limit.start(m_steps[m_step].limit);
    else
        m_limit.stop();
}

void GuestMachine::onOutput()
{
    const QByteArray data = m_qemu.readAllStandardOutput();
    std::fwrite(data.constData(), 1, size_t(data.size()), stdout);
    std::fflush(stdout);
    // A chunk may end mid-line; the unfinished tail waits in m_pending for its newline.
    m_pending += data;
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(end)).remove(QLatin1Char('\r'));
        m_pending.remove(0, end + 1);
        onLine(line);
    }
}

void GuestMachine::onLine(const QString &line)
{
    static const QLatin1String step("rig-step: "), fail("rig-fail: "), exit("rig-exit: ");
    if (line.startsWith(step) && m_step < m_steps.size()) {
        const QString name = line.mid(step.size()).trimmed();
        // Only the next expected step counts, so a later step printed early is ignored and steps
        // must come in order.
        if (name != m_steps[m_step].name)
            return;
        std::printf("[rig] %s after %.1f s (%.1f s since the start)\n",
                    qPrintable(m_steps[m_step].description), double(m_stepClock.elapsed()) / 1000,
                    double(m_clock.elapsed()) / 1000);
        std::fflush(stdout);
        ++m_step;
        armStep();
        emit stepReached(name);
    } else if (line.startsWith(fail)) {
        finish(1, QStringLiteral("the guest failed: %1").arg(line.mid(fail.size())));
    } else if (line.startsWith(exit)) {
        bool ok = false;
        const int status = line.mid(exit.size()).trimmed().toInt(&ok);
        // "rig-exit: 0" gives status 0 and no reason; "rig-exit: x" gives 1.
        finish(ok ? status : 1, ok ? QString() : QStringLiteral("unreadable end: %1").arg(line));
    }
}

void GuestMachine::finish(int status, const QString &why)
{
    if (m_done)
        return;
    m_done = true;
    m_limit.stop();
    emit finished(status, why);
}
