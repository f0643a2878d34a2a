// The modem lines of an opened port: DTR asserted and RTS low while it is open.
//
// A pty has no modem lines (its modem-line ioctls answer ENOTTY), so this test stands in for the
// driver: its own ioctl(), which the program's calls reach before the C library's, keeps DTR and
// RTS for the pty's slave as a UART driver does and passes every other call on. Each case starts
// with both lines raised, as Linux leaves them when a port is opened.
#include "serial/comm_error.h"
#include "serial/termios_device.h"
#include "support/pty_pair.h"

#include <QTest>

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The stand-in driver's state: one device, the pty's slave.
struct ModemLines
{
    dev_t device = 0;    // 0: answer nothing, pass everything on
    int lines = 0;       // TIOCM_* bits
    int failRequest = 0; // a modem-line request that fails ...
    int failBit = 0;     // ... when it changes this line ...
    int failErrno = 0;   // ... with this errno (any request, any line, if failRequest is 0)
};
ModemLines g_modem;

bool isModemDevice(int fd)
{
    struct stat st = {};
    return g_modem.device != 0 && ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)
        && st.st_rdev == g_modem.device;
}

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void *argument = va_arg(args, void *);
    va_end(args);

    const bool modemRequest
        = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (modemRequest && isModemDevice(fd)) {
        auto *bits = static_cast<int *>(argument);
        const bool failing = g_modem.failErrno != 0
            && (g_modem.failRequest == 0
                || (static_cast<unsigned long>(g_modem.failRequest) == request
                    && (*bits & g_modem.failBit)));
        if (failing) {
            errno = g_modem.failErrno;
            return -1;
        }
        switch (request) {
        case TIOCMGET: *bits = g_modem.lines; break;
        case TIOCMSET: g_modem.lines = *bits & (TIOCM_DTR | TIOCM_RTS); break;
        case TIOCMBIS: g_modem.lines |= *bits & (TIOCM_DTR | TIOCM_RTS); break;
        case TIOCMBIC: g_modem.lines &= ~*bits; break;
        }
        return 0;
    }
    using Ioctl = int (*)(int, unsigned long, ...);
    static const auto next = reinterpret_cast<Ioctl>(::dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, argument);
}

class TestModemLines : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openLeavesDtrOnlyAndCloseDropsIt_data();
    void openLeavesDtrOnlyAndCloseDropsIt();
};

void TestModemLines::init()
{
    g_modem = ModemLines{};
}

void TestModemLines::cleanup()
{
    g_modem = ModemLines{};
}

void TestModemLines::openLeavesDtrOnlyAndCloseDropsIt_data()
{
    QTest::addColumn<int>("failRequest");
    QTest::addColumn<int>("failBit");
    QTest::addColumn<int>("failErrno");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<int>("linesWhileOpen");

    QTest::newRow("a UART: DTR stays, RTS goes") << 0 << 0 << 0 << true << int(TIOCM_DTR);
    QTest::newRow("no modem lines (ENOTTY)")
        << 0 << 0 << ENOTTY << true << int(TIOCM_DTR | TIOCM_RTS);
    QTest::newRow("no modem lines (EINVAL)")
        << 0 << 0 << EINVAL << true << int(TIOCM_DTR | TIOCM_RTS);
    QTest::newRow("dropping RTS fails") << int(TIOCMBIC) << int(TIOCM_RTS) << EIO << false << 0;
    QTest::newRow("raising DTR fails") << int(TIOCMBIS) << int(TIOCM_DTR) << EIO << false << 0;
}

void TestModemLines::openLeavesDtrOnlyAndCloseDropsIt()
{
    QFETCH(int, failRequest);
    QFETCH(int, failBit);
    QFETCH(int, failErrno);
    QFETCH(bool, opens);
    QFETCH(int, linesWhileOpen);

    PtyPair pty;
    QVERIFY(pty.isValid());
    struct stat st = {};
    QVERIFY(::stat(pty.slavePath().toLocal8Bit().constData(), &st) == 0);
    g_modem.device = st.st_rdev;
    g_modem.lines = TIOCM_DTR | TIOCM_RTS; // as the kernel leaves them after open()
    g_modem.failRequest = failRequest;
    g_modem.failBit = failBit;
    g_modem.failErrno = failErrno;

    TermiosDevice device;
    try {
        device.open(pty.slavePath(), LineSettings{});
        QVERIFY2(opens, "the open went ahead although the modem lines could not be set");
    } catch (const CommError &e) {
        QVERIFY2(!opens, qPrintable(e.description()));
        QVERIFY(device.handle() < 0);
        // Nothing is left holding the port.
        const int other
            = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(other >= 0);
        QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
        return;
    }
    QCOMPARE(g_modem.lines, linesWhileOpen);
    device.close({});
    if (failErrno == 0)
        QCOMPARE(g_modem.lines, 0); // DTR drops at close; RTS stayed low
}

QTEST_GUILESS_MAIN(TestModemLines)
#include "test_modem_lines.moc"
