// PortNamespace: a private mount namespace in which port 1 is whatever pty the test puts there.
//
// enter() must be the first thing main() does, before any thread starts and before anything
// touches a device node. It moves the process into a new mount namespace whose mounts do not
// propagate back; a process without the right to make one gets it inside a new user namespace
// where the system lets anyone make those. Inside it, sysfs's class/tty is covered by a small
// tree whose only tty is ttyS0, typed as a real UART, so that port 1 is /dev/ttyS0 on any
// machine; and /dev/null is bound over /dev/ttyS0 at once, so that the machine's own device is out
// of reach from then on, even between two ptys. The UUCP lock folders /run/lock and /var/lock
// (one mount where one is a link to the other) are covered by empty tmpfs folders of the
// namespace's own, for the tests' lock files. Nothing outside the process sees any of this, and
// it ends with the process.
// When a step fails, nothing after it is done and why() says what failed: permitted() is false
// when the system gives this process no such namespace or has no /dev/ttyS0 to cover (the test
// cannot run here), true when something went wrong that should not have.
#pragma once

#include <QString>

#include <utility>

class PortNamespace
{
public:
    // The device node of port 1 inside the namespace.
    static constexpr const char *PortNode = "/dev/ttyS0";
    // The lock folders, private to the namespace.
    static constexpr const char *LockFolders[] = {"/run/lock", "/var/lock"};

    static PortNamespace enter();

    bool ready() const { return m_why.isEmpty(); }
    bool permitted() const { return m_permitted; }
    QString why() const { return m_why; }

private:
    explicit PortNamespace(QString why, bool permitted = true)
        : m_why(std::move(why)),
          m_permitted(permitted)
    {
    }

    QString m_why;
    bool m_permitted = true;
};
