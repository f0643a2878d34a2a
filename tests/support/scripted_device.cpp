#include "support/scripted_device.h"

#include "serial/fd_watch.h"

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <unistd.h>

ScriptedLine::ScriptedLine() : eventFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ScriptedLine::~ScriptedLine()
{
    ::close(eventFd);
}

void ScriptedLine::wake()
{
    const quint64 one = 1;
    [[maybe_unused]] const auto n = ::write(eventFd, &one, sizeof one);
}

void ScriptedLine::settle()
{
    quint64 value = 0;
    [[maybe_unused]] const auto n = ::read(eventFd, &value, sizeof value);
}

void ScriptedLine::pushData(const QByteArray &bytes)
{
    steps.push_back({IoResult::Done, bytes, 0});
    wake();
}

void ScriptedLine::pushWouldBlock()
{
    steps.push_back({IoResult::WouldBlock, {}, 0});
    wake();
}

void ScriptedLine::pushHangUp(int error)
{
    steps.push_back({IoResult::HungUp, {}, error});
    wake();
}

void ScriptedLine::pushFailure(int error)
{
    steps.push_back({IoResult::Failed, {}, error});
    wake();
}

void ScriptedDevice::open(const QString &path, const LineSettings &settings)
{
    if (m_line->openError)
        throw *m_line->openError;
    m_line->isOpen = true;
    ++m_line->opens;
    m_line->openedPath = path;
    m_line->settings = settings;
    if (m_line->journal)
        *m_line->journal << QStringLiteral("open");
}

DeviceWatch *ScriptedDevice::watch(QObject *parent)
{
    return new FdWatch(m_line->eventFd, parent);
}

void ScriptedDevice::close(const QByteArray &unsent)
{
    m_line->isOpen = false;
    ++m_line->closes;
    m_line->unsentAtClose = unsent;
    if (m_line->journal)
        *m_line->journal << QStringLiteral("close");
}

IoResult ScriptedDevice::read(char *buffer, qsizetype size)
{
    auto &steps = m_line->steps;
    if (steps.empty()) {
        m_line->settle();
        return {IoResult::WouldBlock, 0, 0};
    }
    ScriptedLine::Step &step = steps.front();
    if (step.status != IoResult::Done) {
        const IoResult r{step.status, 0, step.error};
        steps.pop_front();
        return r;
    }
    const qsizetype n = qMin(size, step.data.size());
    std::memcpy(buffer, step.data.constData(), size_t(n));
    step.data.remove(0, n);
    if (step.data.isEmpty())
        steps.pop_front();
    return IoResult::done(n);
}

IoResult ScriptedDevice::write(const char *data, qsizetype size)
{
    if (m_line->writeFailure)
        return *m_line->writeFailure;
    qsizetype n = size;
    if (m_line->writeRoom >= 0) {
        n = qMin(size, m_line->writeRoom);
        m_line->writeRoom -= n;
    }
    if (n == 0)
        return {IoResult::WouldBlock, 0, 0};
    m_line->written.append(data, n);
    if (m_line->journal)
        *m_line->journal << QStringLiteral("write:") + QString::fromUtf8(data, n);
    return IoResult::done(n);
}

std::unique_ptr<SerialControl> scriptedControl(const std::shared_ptr<ScriptedLine> &line, const QString &path)
{
    return std::make_unique<SerialControl>([path](int) { return path; },
                                           [line] { return std::make_unique<ScriptedDevice>(line); });
}
