// Opening a device through termios: what is refused before anything is written, and what a
// refusal tells the person (the device's group and the remedy, the program holding the port).
#include "serial/comm_error.h"
#include "serial/device_facts.h"
#include "serial/line_settings.h"
#include "serial/termios_device.h"
#include "serial/termios2_linux.h"
#include "support/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <utility>

namespace {

// The line settings every open here uses, except in the rate test, which parses its own.
const LineSettings kSettings = LineSettings::parse(QStringLiteral("9600,n,8,1"));

// The refusal of opening `path`, or a CommError with code 0 if the open went through.
CommError openRefusal(const QString &path)
{
    // Any CommError thrown by open() is returned as it is. A successful open is closed at once, so
    // no later test finds the port taken by this process.
    TermiosDevice device;
    try {
        device.open(path, kSettings);
    } catch (const CommError &e) {
        return e;
    }
    device.close({});
    return CommError(CommError::Code(0), QStringLiteral("opened"));
}

// Runs `body` in a child process and returns what it wrote to `out`, once the child has ended.
QByteArray inChild(const std::function<QByteArray()> &body)
{
    // O_CLOEXEC keeps the pipe out of any program a child might exec.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        // body runs only in the child, so a setuid() inside it never changes the test process.
        // _exit() then skips the exit handlers of the parent's copied state.
        const QByteArray text = body();
        const bool ok = ::write(pipeFds[1], text.constData(), size_t(text.size())) == text.size();
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipeFds[1]);
    QByteArray got;
    char buffer[4096];
    // Reads until end of file, which comes once the child has exited and its write end is closed.
    // EINTR is retried, and any other error stops the loop.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            got.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    // The child's status is not used. waitpid() reaps it so it does not linger.
    int status = 0;
    ::waitpid(pid, &status, 0);
    return got;
}

// Another process, named `name`, that runs `take` (true when it holds what it should) with no
// descriptor of this process's but its pipes, then waits until it is released.
class Holder
{
public:
    // Two pipes are used. ready carries 'y' or 'n' for what take() returned, and hold keeps the
    // child alive until the parent closes its write end.
    Holder(const char *name, const std::function<bool()> &take)
    {
        int ready[2], hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(hold, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            // Every inherited descriptor from 3 to 1023 is closed except the child's two pipe
            // ends. The child then reaches the port only through what take() itself opens.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != ready[1] && fd != hold[0])
                    ::close(fd);
            }
            ::prctl(PR_SET_NAME, name, 0, 0, 0);
            const char state = take() ? 'y' : 'n';
            [[maybe_unused]] const ssize_t w = ::write(ready[1], &state, 1);
            char c;
            // Returns when the parent closes its end of hold (end of file), which is the release
            // signal.
            while (::read(hold[0], &c, 1) > 0) {}
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        char state = 0;
        // holds is true only if the fork succeeded and the child reported 'y'. After a failed fork
        // or pipe, holds stays false.
        m_holds = m_pid > 0 && ::read(ready[0], &state, 1) == 1 && state == 'y';
        ::close(ready[0]);
        m_release = hold[1];
    }
    ~Holder() { release(); }
    Holder(const Holder &) = delete;
    Holder &operator=(const Holder &) = delete;

    pid_t pid() const { return m_pid; }
    bool holds() const { return m_holds; }
    // Closing the write end of hold lets the child exit, and waitpid() reaps it. std::exchange
    // makes a second call, such as the destructor's after an explicit release(), do nothing.
    void release()
    {
        if (m_release >= 0)
            ::close(std::exchange(m_release, -1));
        if (m_pid > 0)
            ::waitpid(std::exchange(m_pid, -1), nullptr, 0);
    }

private:
    // -1 until the fork succeeds, and again after release().
    pid_t m_pid = -1;
    // Write end of the hold pipe, or -1 once closed.
    int m_release = -1;
    bool m_holds = false;
};

// Holds, in a pty instance of its own (as a container or a private mount namespace has), the
// terminal numbered as `slavePath`.
bool holdTwin(const QString &slavePath)
{
    bool numbered = false;
    const int number = slavePath.section(QLatin1Char('/'), -1).toInt(&numbered);
    // unshare() gives the child a mount namespace of its own. MS_PRIVATE keeps the new devpts
    // mount from reaching the host's /dev/pts, and newinstance numbers its terminals separately.
    bool held = numbered && ::unshare(CLONE_NEWNS) == 0
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666") == 0;
    // Terminals are numbered from 0 in a new instance: make them up to the number wanted.
    for (int i = 0; held && i <= number; ++i) {
        // Each master opened allocates the next number. The loop runs number+1 times, so for
        // "/dev/pts/3" it makes 0 to 3, and the masters stay open so the numbers stay taken.
        const int master = ::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
        held = master >= 0 && ::unlockpt(master) == 0;
    }
    const QByteArray twin = "/dev/pts/" + QByteArray::number(number);
    // The descriptor is kept open, so this process holds its own terminal of that number until
    // released.
    return held && ::open(twin.constData(), O_RDWR | O_NOCTTY) >= 0;
}

// How a Holder keeps the port. None only opens it, Flock takes an exclusive flock, and Exclusive
// sets TIOCEXCL on the terminal.
enum class Lock { None, Flock, Exclusive };

// Writes a lock file `name` in `folder` holding `content`.
bool writeLock(const QString &folder, const QString &name, const QByteArray &content)
{
    QFile file(folder + QLatin1Char('/') + name);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The id of a process that has ended.
pid_t endedPid()
{
    // The child exits at once and is reaped, so its id names no running process until the kernel
    // gives it out again.
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace

// Lets Lock be a data-table column.
Q_DECLARE_METATYPE(Lock)

class TestTermiosDevice : public QObject
{
    Q_OBJECT
private slots:
    void refusesWhatIsNoTerminal_data();
    void refusesWhatIsNoTerminal();
    void missingPathIsNamedAndNotMade();
    void permissionNamesGroupAndRemedy_data();
    void permissionNamesGroupAndRemedy();
    void busyNamesHolder_data();
    void busyNamesHolder();
    void controllingTerminalOrPathAloneHoldsNothing();
    void lockFileNames_data();
    void lockFileNames();
    void lockFiles_data();
    void lockFiles();
    void anyRateIsSetAndReadBack_data();
    void anyRateIsSetAndReadBack();
};

void TestTermiosDevice::refusesWhatIsNoTerminal_data()
{
    // One of "file", "read-only file", "directory", "fifo", "socket" or "null". Anything else
    // falls to /dev/null.
    QTest::addColumn<QString>("kind");  // what to put at the path
    QTest::addColumn<QString>("named"); // how the message names it

    QTest::newRow("regular file") << "file"
                                  << "通常のファイル";
    QTest::newRow("read-only regular file") << "read-only file"
                                            << "通常のファイル";
    QTest::newRow("directory") << "directory"
                               << "ディレクトリ";
    QTest::newRow("FIFO") << "fifo"
                          << "名前付きパイプ";
    QTest::newRow("socket") << "socket"
                            << "ソケット";
    QTest::newRow("/dev/null") << "null"
                               << "端末ではない文字デバイス";
}

void TestTermiosDevice::refusesWhatIsNoTerminal()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("port"));
    // The local 8-bit form of the path, for the POSIX calls.
    const QByteArray native = path.toLocal8Bit();
    const QByteArray content = "contents that must stay\n";
    int socketFd = -1;
    // Both file rows end in "file", and only the read-only one is then made mode 0444.
    if (kind.endsWith(QLatin1String("file"))) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        f.close();
        if (kind.startsWith(QLatin1String("read-only")))
            QVERIFY(::chmod(native.constData(), 0444) == 0);
    } else if (kind == QLatin1String("directory")) {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(native.constData(), 0600) == 0);
    } else if (kind == QLatin1String("socket")) {
        socketFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path must hold the path and its terminator. address was zeroed, so the copy leaves
        // the terminator in place.
        QVERIFY(size_t(native.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
        // bind() makes the socket node at the path, and listen() lets a connection wait to be
        // accepted.
        QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
        QVERIFY(::listen(socketFd, 1) == 0);
    } else {
        // A character device that is not a terminal.
        path = QStringLiteral("/dev/null");
    }
    // Taken before the open attempt, so afterwards the file can be shown not replaced, resized or
    // written.
    struct stat before = {};
    QVERIFY(::stat(path.toLocal8Bit().constData(), &before) == 0);

    const CommError e = openRefusal(path);
    QCOMPARE(e.code(), CommError::NotSerialDevice);
    QVERIFY2(e.description().contains(path), qPrintable(e.description()));
    QVERIFY2(e.description().contains(named), qPrintable(e.description()));

    struct stat after = {};
    QVERIFY(::stat(path.toLocal8Bit().constData(), &after) == 0);
    // Same inode, size and modification time: the refused open left the node as it was.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    if (kind.endsWith(QLatin1String("file"))) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A regular file's contents are also checked byte for byte.
        QCOMPARE(f.readAll(), content);
    }
    if (kind == QLatin1String("fifo")) {
        // Nobody opened it for reading: a writer that does not wait still finds no reader.
        const int writer = ::open(native.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        QCOMPARE(writer, -1);
        QCOMPARE(errno, ENXIO);
    }
    if (kind == QLatin1String("socket")) {
        // Nobody connected to it.
        const int client = ::accept4(socketFd, nullptr, nullptr, SOCK_CLOEXEC);
        QCOMPARE(client, -1);
        ::close(socketFd);
    }
}

void TestTermiosDevice::missingPathIsNamedAndNotMade()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyUSB0"));
    // The path names nothing in an empty temporary directory.
    const CommError e = openRefusal(path);
    QCOMPARE(e.code(), CommError::DeviceMissing);
    QVERIFY2(e.description().contains(path), qPrintable(e.description()));
    QVERIFY2(e.description().contains(QStringLiteral("存在しません")), qPrintable(e.description()));
    // Refusing must not leave a file behind at the path.
    QVERIFY(!QFileInfo::exists(path));

    // A link to a device that is gone (an adapter unplugged) reads the same.
    const QString link = dir.filePath(QStringLiteral("by-id-link"));
    // The link points at the missing path, so it dangles.
    QVERIFY(QFile::link(path, link));
    const CommError dangling = openRefusal(link);
    QCOMPARE(dangling.code(), CommError::DeviceMissing);
    QVERIFY(dangling.description().contains(link));
    // Opening through the dangling link did not create its target either.
    QVERIFY(!QFileInfo::exists(path));
}

void TestTermiosDevice::permissionNamesGroupAndRemedy_data()
{
    QTest::addColumn<QString>("group");    // the device's group
    QTest::addColumn<int>("mode");         // the device's permissions
    QTest::addColumn<bool>("member");      // whether the other user has the group
    QTest::addColumn<QStringList>("told"); // what the message says

    // The message names the user nobody because the open is tried as that user.
    QTest::newRow("not in dialout")
        << "dialout" << 0660 << false
        << QStringList{"グループ dialout", "sudo adduser nobody dialout", "ログインし直して"};
    QTest::newRow("group read from the device")
        << "uucp" << 0660 << false
        << QStringList{"グループ uucp", "sudo adduser nobody uucp", "ログインし直して"};
    // Mode 0600 gives the group no rights, so membership does not help and the message quotes the
    // mode instead.
    QTest::newRow("member, but the group may not")
        << "dialout" << 0600 << true
        << QStringList{"グループ dialout", "0600", "グループにも読み書きを許していません"};
}

void TestTermiosDevice::permissionNamesGroupAndRemedy()
{
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(bool, member);
    QFETCH(QStringList, told);
    // Changing the device's owner and becoming another user both need root.
    if (::geteuid() != 0)
        QSKIP("needs root, to hand a device to a group and drop to another user");
    const passwd *nobody = ::getpwnam("nobody");
    const ::group *owner = ::getgrnam(group.toLatin1().constData());
    if (!nobody || !owner)
        QSKIP("this system has no user nobody or no such group");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const gid_t ownerGid = owner->gr_gid;

    PtyPair pty;
    QVERIFY(pty.isValid());
    const QByteArray slave = pty.slavePath().toLocal8Bit();
    // The slave is given to root and the row's group, with the row's mode.
    QVERIFY(::chown(slave.constData(), 0, ownerGid) == 0);
    QVERIFY(::chmod(slave.constData(), mode_t(mode)) == 0);

    const QByteArray answer = inChild([&] {
        const gid_t groups[] = {ownerGid};
        // Supplementary groups, then group, then user: after setuid() the process could no longer
        // change the other two. member decides whether the row's group is kept.
        if (::setgroups(member ? 1 : 0, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            return QByteArray("could not become nobody");
        const CommError e = openRefusal(pty.slavePath());
        return QByteArray::number(e.code()) + '\n' + e.description().toUtf8();
    });
    const QString text = QString::fromUtf8(answer);
    // The child's answer is the refusal's code, a line break, then its description.
    QVERIFY2(text.startsWith(QString::number(CommError::PermissionDenied) + QLatin1Char('\n')),
             qPrintable(text));
    QVERIFY2(text.contains(pty.slavePath()), qPrintable(text));
    for (const QString &part : told)
        QVERIFY2(text.contains(part),
                 qPrintable(QStringLiteral("no \"%1\" in: %2").arg(part, text)));
}

void TestTermiosDevice::busyNamesHolder_data()
{
    QTest::addColumn<Lock>("lock"); // how the holder holds the port
    QTest::addColumn<bool>(
        "asNobody"); // the open is tried by another user, who cannot see the holder
    // Another process holds the terminal of the same number in a pty instance of its own (a
    // container's, a private mount namespace's): it holds another device and is not named.
    QTest::addColumn<bool>("twinElsewhere");

    QTest::newRow("holder with flock") << Lock::Flock << false << false;
    QTest::newRow("holder in exclusive mode") << Lock::Exclusive << false << false;
    QTest::newRow("holder without any lock (as cat, screen)") << Lock::None << false << false;
    QTest::newRow("flock, holder unseen") << Lock::Flock << true << false;
    QTest::newRow("exclusive mode, holder unseen") << Lock::Exclusive << true << false;
    QTest::newRow("flock, same number held in another pty instance")
        << Lock::Flock << false << true;
}

void TestTermiosDevice::busyNamesHolder()
{
    QFETCH(Lock, lock);
    QFETCH(bool, asNobody);
    QFETCH(bool, twinElsewhere);
    const passwd *nobody = ::getpwnam("nobody");
    // Both skips come before anything is made, so a skipped row leaves nothing behind.
    if (asNobody && (::geteuid() != 0 || !nobody))
        QSKIP("needs root and a user nobody, to try the open as another user");
    if (twinElsewhere && ::geteuid() != 0)
        QSKIP("needs root, to mount a pty instance of its own");
    // nobody may be null when asNobody is false. The ids are then 0 and never used.
    const uid_t nobodyUid = nobody ? nobody->pw_uid : 0;
    const gid_t nobodyGid = nobody ? nobody->pw_gid : 0;
    PtyPair pty;
    QVERIFY(pty.isValid());
    const QByteArray slave = pty.slavePath().toLocal8Bit();
    // World-writable, so the user nobody gets past permissions and meets the busy check instead.
    if (asNobody)
        QVERIFY(::chmod(slave.constData(), 0666) == 0);

    // The holder: another process with the port open, until released.
    Holder holder("port-holder", [&] {
        const int fd = ::open(slave.constData(), O_RDWR | O_NOCTTY);
        switch (lock) {
        case Lock::Flock: return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        case Lock::Exclusive: return fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0;
        case Lock::None: return fd >= 0;
        }
        return false;
    });
    std::optional<Holder> twin;
    if (twinElsewhere)
        twin.emplace("twin-holder", [&] { return holdTwin(pty.slavePath()); });

    QString text; // the refusal's number, a line break, its description
    if (asNobody) {
        text = QString::fromUtf8(inChild([&] {
            // setgroups(0, nullptr) drops all supplementary groups before dropping group and user.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobodyGid) != 0
                || ::setuid(nobodyUid) != 0)
                return QByteArray("could not become nobody");
            const CommError e = openRefusal(pty.slavePath());
            return QByteArray::number(e.code()) + '\n' + e.description().toUtf8();
        }));
    } else {
        const CommError e = openRefusal(pty.slavePath());
        text = QString::number(e.code()) + QLatin1Char('\n') + e.description();
    }
    // Read first, because release() sets the stored id back to -1.
    const pid_t holderPid = holder.pid();
    holder.release();
    if (twin)
        twin->release();

    // If the holder could not take the port, the checks on the refusal would prove nothing.
    QVERIFY(holder.holds());
    if (twin) {
        QVERIFY2(twin->holds(),
                 "the twin could not hold the same number in a pty instance of its own");
        // The twin holds a different device, so the message must not name it as a holder.
        QVERIFY2(!text.contains(QStringLiteral("twin-holder")), qPrintable(text));
    }
    QVERIFY2(text.startsWith(QString::number(CommError::PortBusy) + QLatin1Char('\n')),
             qPrintable(text));
    QVERIFY2(text.contains(pty.slavePath()), qPrintable(text));
    // A holder is named as its process name followed by its process id.
    const QString named = QStringLiteral("port-holder (プロセス ID %1)").arg(holderPid);
    if (asNobody)
        QVERIFY2(!text.contains(named)
                     && text.contains(QStringLiteral("このユーザーからは見えません")),
                 qPrintable(text));
    else
        QVERIFY2(text.contains(named), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("プロセス ID %1)").arg(::getpid())),
             "this process holds the pty's other side for the test and is not the holder");
}

void TestTermiosDevice::controllingTerminalOrPathAloneHoldsNothing()
{
    // A session whose controlling terminal is the port but which has no descriptor on it (a shell
    // started on it, that has since moved its input elsewhere) is not another holder.
    PtyPair pty;
    QVERIFY(pty.isValid());
    const QByteArray slave = pty.slavePath().toLocal8Bit();
    Holder session("session-leader", [&] {
        // A new session has no controlling terminal, so the open without O_NOCTTY gives it the
        // slave as one.
        if (::setsid() < 0)
            return false;
        const int fd = ::open(slave.constData(),
                              O_RDWR); // without O_NOCTTY: it becomes the controlling terminal
        if (fd < 0)
            return false;
        ::close(fd);
        // /dev/tty opens the session's controlling terminal. Success shows the session still has
        // the slave after its descriptor was closed.
        const int tty
            = ::open("/dev/tty", O_RDWR | O_NOCTTY); // the terminal is still this session's
        return tty >= 0 && ::close(tty) == 0;
    });
    QVERIFY(session.holds());
    const CommError e = openRefusal(pty.slavePath());
    // The open goes through: a controlling terminal with no open descriptor does not make the port
    // busy.
    QVERIFY2(e.code() == CommError::Code(0), qPrintable(e.description()));

    // Nor is a process whose descriptor only names the node (O_PATH): it cannot touch the line.
    Holder namer("path-holder", [&] { return ::open(slave.constData(), O_PATH | O_CLOEXEC) >= 0; });
    QVERIFY(namer.holds());
    const CommError again = openRefusal(pty.slavePath());
    QVERIFY2(again.code() == CommError::Code(0), qPrintable(again.description()));
}

void TestTermiosDevice::lockFileNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("a device of /dev")
        << QStringLiteral("/dev/ttyUSB0") << QStringList{QStringLiteral("LCK..ttyUSB0")};
    // Under a subfolder of /dev, the path below /dev with "/" turned into "_" comes first, then
    // the last component alone.
    QTest::newRow("a node in a subfolder")
        << QStringLiteral("/dev/pts/3")
        << QStringList{QStringLiteral("LCK..pts_3"), QStringLiteral("LCK..3")};
    // The doubled slash and "." are ignored, so this gives the same names as "/dev/usb/tty1".
    QTest::newRow("untidy, in a subfolder")
        << QStringLiteral("/dev//usb/./tty1")
        << QStringList{QStringLiteral("LCK..usb_tty1"), QStringLiteral("LCK..tty1")};
    // Outside /dev only the last component names the lock.
    QTest::newRow("outside /dev") << QStringLiteral("/tmp/line")
                                  << QStringList{QStringLiteral("LCK..line")};
}

void TestTermiosDevice::lockFileNames()
{
    QFETCH(QString, path);
    QFETCH(QStringList, names);
    // The order matters: the device-relative name comes first.
    QCOMPARE(uucpLockNames(path), names);
}

void TestTermiosDevice::lockFiles_data()
{
    QTest::addColumn<QString>(
        "content");                   // %1: the pid of the lock's process as "%10d", %2: as digits
    QTest::addColumn<bool>("binary"); // the pid as a 4-byte int instead
    QTest::addColumn<int>("whose"); // 0: a live program's, 1: an ended process's, 2: this process's
    QTest::addColumn<QString>("name"); // %1: the slave's number; %2: the link's name
    QTest::addColumn<int>("folder");   // which of the two lock folders
    QTest::addColumn<bool>("viaLink"); // the port is named by a symbolic link to the slave
    QTest::addColumn<bool>("refused");

    // With %1 the pid is right-justified in 10 characters, so pid 4321 writes six spaces, "4321"
    // and a line break.
    const QString ascii = QStringLiteral("%1\n");
    QTest::newRow("ASCII, as written by most")
        << ascii << false << 0 << "LCK..pts_%1" << 0 << false << true;
    QTest::newRow("in the second folder")
        << ascii << false << 0 << "LCK..pts_%1" << 1 << false << true;
    QTest::newRow("named by the last component")
        << ascii << false << 0 << "LCK..%1" << 0 << false << true;
    QTest::newRow("bare digits") << QStringLiteral("%2") << false << 0 << "LCK..pts_%1" << 0
                                 << false << true;
    QTest::newRow("binary int, the old form")
        << QString() << true << 0 << "LCK..pts_%1" << 0 << false << true;
    QTest::newRow("stale: its process has ended")
        << ascii << false << 1 << "LCK..pts_%1" << 0 << false << false;
    QTest::newRow("stale, binary")
        << QString() << true << 1 << "LCK..pts_%1" << 0 << false << false;
    // A lock written with this process's own id does not stop this process.
    QTest::newRow("this process's own")
        << ascii << false << 2 << "LCK..pts_%1" << 0 << false << false;
    // Unreadable contents, no contents and pid 0 name no holder, and the open goes through.
    QTest::newRow("garbage") << QStringLiteral("not a pid\n") << false << 0 << "LCK..pts_%1" << 0
                             << false << false;
    QTest::newRow("empty") << QString() << false << 0 << "LCK..pts_%1" << 0 << false << false;
    QTest::newRow("pid 0") << QStringLiteral("         0\n") << false << 0 << "LCK..pts_%1" << 0
                           << false << false;
    // A lock file for a different device name is not this port's.
    QTest::newRow("another device's")
        << ascii << false << 0 << "LCK..ttyUSB9" << 0 << false << false;
    // Through a link, a lock under either the target's name or the link's own name refuses the
    // open.
    QTest::newRow("by link, lock of the device it names")
        << ascii << false << 0 << "LCK..pts_%1" << 0 << true << true;
    QTest::newRow("by link, lock of the link's own name")
        << ascii << false << 0 << "LCK..%2" << 0 << true << true;
}

void TestTermiosDevice::lockFiles()
{
    QFETCH(QString, content);
    QFETCH(bool, binary);
    QFETCH(int, whose);
    QFETCH(QString, name);
    QFETCH(int, folder);
    QFETCH(bool, viaLink);
    QFETCH(bool, refused);
    PtyPair pty;
    QVERIFY(pty.isValid());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two lock folders inside the temporary directory, handed to the device, so no system lock
    // folder is read or written.
    const QStringList folders{dir.filePath(QStringLiteral("run-lock")),
                              dir.filePath(QStringLiteral("var-lock"))};
    for (const QString &f : folders)
        QVERIFY(QDir().mkpath(f));
    QString path = pty.slavePath();
    // Used as the link's file name and as %2 in the lock file names.
    const QString linkName = QStringLiteral("usb-Maker_Adapter_0001-if00-port0");
    if (viaLink) {
        path = dir.filePath(linkName);
        QVERIFY(QFile::link(pty.slavePath(), path));
    }

    Holder program("lock-holder", [] { return true; }); // holds nothing but the lock file's word
    QVERIFY(program.holds());
    // 0 gives the live holder's id, 1 the id of an ended process, and 2 this process's own id.
    const qint64 pid = whose == 0 ? program.pid() : whose == 1 ? endedPid() : ::getpid();
    QByteArray bytes;
    if (binary) {
        // The old binary form: the id as a 4-byte int in native byte order.
        const std::int32_t value = std::int32_t(pid);
        bytes = QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
    } else {
        // Content without placeholders, such as the garbage row, is written as it is.
        bytes = content.contains(QLatin1Char('%'))
            ? content
                  .arg(QString::number(pid).rightJustified(10, QLatin1Char(' ')),
                       QString::number(pid))
                  .toLatin1()
            : content.toLatin1();
    }
    // The slave's last path component, such as "3" for "/dev/pts/3".
    const QString number = pty.slavePath().section(QLatin1Char('/'), -1);
    QVERIFY(writeLock(folders[folder], name.arg(number, linkName), bytes));

    // The device looks for lock files only in the two temporary folders.
    TermiosDevice device(folders);
    CommError got(CommError::Code(0), QStringLiteral("opened"));
    try {
        device.open(path, kSettings);
        device.close({});
    } catch (const CommError &e) {
        got = e;
    }
    if (!refused) {
        QVERIFY2(got.code() == CommError::Code(0), qPrintable(got.description()));
        return;
    }
    QCOMPARE(got.code(), CommError::PortBusy);
    // The refusal names the live holder by its process name and id, along with the path as given,
    // which may be the link.
    const QString named = QStringLiteral("lock-holder (プロセス ID %1)").arg(program.pid());
    QVERIFY2(got.description().contains(named) && got.description().contains(path),
             qPrintable(got.description()));
    // Nobody holds it once the program has ended: its lock file is stale.
    program.release();
    // With the holder reaped, its id names no process, so the same lock file counts for nothing.
    QVERIFY2(lockHoldersOf(path, folders).isEmpty(),
             "a lock file of an ended process still counts");
}

// Builds main() for these slots. A macro's place among the definitions does not matter, since only
// the class declaration is needed.
QTEST_GUILESS_MAIN(TestTermiosDevice)
void TestTermiosDevice::anyRateIsSetAndReadBack_data()
{
    QTest::addColumn<QString>("settings");
    // Only the CBAUD bits of c_cflag are compared with this.
    QTest::addColumn<unsigned>("code"); // the rate's code as the kernel holds it
    QTest::addColumn<unsigned>("rate");

    // The default stays exactly what it always was: the standard code, as cfsetospeed() sets it.
    QTest::newRow("9600, the default") << "9600,n,8,1" << unsigned(B9600) << 9600u;
    QTest::newRow("115200") << "115200,n,8,1" << unsigned(B115200) << 115200u;
    // BOTHER marks a rate with no standard code, and c_ospeed then holds the rate itself.
    QTest::newRow("250000, no code of its own") << "250000,n,8,1" << unsigned(BOTHER) << 250000u;
    QTest::newRow("31250, 2 stop bits") << "31250,n,8,2" << unsigned(BOTHER) << 31250u;
}

void TestTermiosDevice::anyRateIsSetAndReadBack()
{
    QFETCH(QString, settings);
    QFETCH(unsigned, code);
    QFETCH(unsigned, rate);
    PtyPair pty;
    QVERIFY(pty.isValid());
    // A second descriptor on the slave. Terminal settings belong to the terminal, so this one sees
    // what the device sets.
    const int observer = ::open(pty.slavePath().toLocal8Bit().constData(),
                                O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(observer >= 0);
    termios2 before{};
    // TCGETS2 reads the termios2 form, which carries c_ospeed next to c_cflag.
    QVERIFY(::ioctl(observer, TCGETS2, &before) == 0);

    TermiosDevice device;
    device.open(pty.slavePath(), LineSettings::parse(settings));
    termios2 open{};
    QVERIFY(::ioctl(observer, TCGETS2, &open) == 0);
    QCOMPARE(unsigned(open.c_cflag & CBAUD), code);
    QCOMPARE(open.c_ospeed, rate);
    // Termios2::rateOf() must read the same rate back from the settings.
    QCOMPARE(Termios2::rateOf(open), rate);
    // CSTOPB is set only for the rows whose settings end in "2".
    QCOMPARE(bool(open.c_cflag & CSTOPB), settings.endsWith(u'2'));

    device.close({});
    termios2 after{};
    QVERIFY(::ioctl(observer, TCGETS2, &after) == 0);
    // Closing the device puts back the flags and speed that the terminal had before it was opened.
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_ospeed, before.c_ospeed);
    ::close(observer);
}

#include "test_termios_device.moc"
