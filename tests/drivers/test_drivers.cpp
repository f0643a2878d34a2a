// The serial control on the kernel's real drivers: the 8250 UART (/dev/ttyS1, a 16550A) and the
// FTDI USB adapter (/dev/ttyUSB0) of an emulated machine, driven as an ordinary user, with the far
// end of each line on the host (FarEndLink). Runs only inside the rig (scripts/drivers-rig).
#include "burst_pattern.h"
#include "driver_rate.h"
#include "far_end_link.h"
#include "rig_guest.h"

#include "serial/comm_event.h"
#include "serial/port_locator.h"
#include "serial/serial_control.h"
#include "serial/termios_device.h"
#include "support/fake_texts.h"
#include "window/form1.h"
#include "textview/receive_box.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QProcess>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

// Opens the session's port, or fails the test with the reason.
#define QVERIFY_OPENS(session)                                                                     \
    do {                                                                                           \
        const QString refused = (session).open();                                                  \
        QVERIFY2(refused.isEmpty(), qPrintable(refused));                                          \
    } while (false)

namespace {

// Generous bounds: the guest is emulated and the host may be busy.
constexpr int kStep = 60000;     // one thing to arrive or happen, in ms
constexpr int kBulk = 180000;    // hundreds of KB through the emulated line, in ms
constexpr auto kIdleWindow = 3s; // how long the control is watched after a hang-up
// Event-loop wake-ups an idle control may cause in that window. An idle loop wakes for the
// window's own timer and little else; a loop spinning on a hung-up line wakes on every pass,
// thousands of times a second even on the emulated CPU of a busy host.
constexpr int kIdleWakeUps = 30;
constexpr qsizetype kOverflowBurst = 300 * 1024;

const QString kUart = QStringLiteral("uart");
const QString kUsb = QStringLiteral("usb");

QString deviceOf(const QString &line)
{
    return line == kUart ? QStringLiteral("/dev/ttyS1") : QStringLiteral("/dev/ttyUSB0");
}

double cpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QString utf8Decoded(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// Characters whose UTF-8 form holds every lead byte (C2-DF, E0-EF, F0-F4) and, with U+0080 to
// U+00FF, every continuation byte.
QString everyLeadByte()
{
    QString text;
    for (char32_t c = 0x80; c < 0x800; c += 0x40)
        text += QString::fromUcs4(&c, 1);
    for (char32_t c = 0x800; c < 0x10000; c += 0x1000)
        if (c < 0xD800 || c > 0xDFFF)
            text += QString::fromUcs4(&c, 1);
    text += QChar(0xD7FF);
    for (char32_t c : {0x10000, 0x40000, 0x80000, 0xC0000, 0x100000})
        text += QString::fromUcs4(&c, 1);
    return text;
}

// Whether `part` is `whole` with pieces left out, in order.
bool isSubsequence(const QString &part, const QString &whole)
{
    qsizetype at = 0;
    for (const QChar c : part) {
        at = whole.indexOf(c, at);
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

// A second descriptor of a device, opened before the control opens it (the control's exclusive
// mode refuses later opens): it sees the line's settings and modem lines from beside the control.
class Observer
{
public:
    explicit Observer(const QString &path)
        : m_fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        m_error = errno;
    }
    ~Observer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Observer(const Observer &) = delete;
    Observer &operator=(const Observer &) = delete;

    bool valid() const { return m_fd >= 0; }
    QString why() const { return QString::fromLocal8Bit(std::strerror(m_error)); }
    termios settings() const
    {
        termios t{};
        ::tcgetattr(m_fd, &t);
        return t;
    }
    bool set(const termios &t) const { return ::tcsetattr(m_fd, TCSANOW, &t) == 0; }
    DriverRate rate() const { return driverRate(m_fd); }
    int modemLines() const
    {
        int lines = 0;
        return ::ioctl(m_fd, TIOCMGET, &lines) == 0 ? lines : -1;
    }

private:
    int m_fd;
    int m_error;
};

// The serial control on one device of the guest as port 1, with what it reports recorded.
struct Session
{
    explicit Session(const QString &path)
        : control([path](int port) { return port == 1 ? path : QString(); },
                  [this] {
                      auto device = std::make_unique<TermiosDevice>();
                      this->device = device.get();
                      return device;
                  })
    {
        control.setCommPort(1);
        control.setSettings(QStringLiteral("9600,n,8,1"));
        control.setRThreshold(1);
        control.setSThreshold(1);
        QObject::connect(&control, &SerialControl::OnComm, &control, [this] {
            const short code = control.CommEvent();
            if (code == comm::EvReceive) {
                if (reading)
                    text += control.Input();
            } else if (code != comm::EvSend) {
                codes << code;
            }
        });
        QObject::connect(&control, &SerialControl::Failed, &control,
                         [this](const CommError &error) { failures << error; });
    }

    // Opens the port; the reason when it is refused.
    QString open()
    {
        try {
            control.setPortOpen(true);
        } catch (const CommError &e) {
            return QString::fromStdString(e.what());
        }
        return {};
    }

    std::optional<serial_icounter_struct> counters() const
    {
        serial_icounter_struct c{};
        if (!device || !control.PortOpen() || ::ioctl(device->handle(), TIOCGICOUNT, &c) < 0)
            return std::nullopt;
        return c;
    }
    int inputQueued() const
    {
        int n = -1;
        if (device && control.PortOpen())
            ::ioctl(device->handle(), TIOCINQ, &n);
        return n;
    }

    SerialControl control;
    TermiosDevice *device = nullptr;
    bool reading = true;
    QString text;
    QList<short> codes;
    QList<CommError> failures;
};

void addBothLines()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("8250 UART") << kUart;
    QTest::newRow("FTDI adapter") << kUsb;
}

} // namespace

class TestDrivers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void portsAreNumberedFromTheRealDevices();
    void openTakesTheLineAndCloseGivesItBack_data() { addBothLines(); }
    void openTakesTheLineAndCloseGivesItBack();
    void chosenRateIsTakenOrRefused_data();
    void chosenRateIsTakenOrRefused();
    void everyByteValueCrossesExactly_data() { addBothLines(); }
    void everyByteValueCrossesExactly();
    void characterSplitAcrossWritesStaysWhole_data() { addBothLines(); }
    void characterSplitAcrossWritesStaysWhole();
    void breakIsReportedOnceAndAddsNothing_data() { addBothLines(); }
    void breakIsReportedOnceAndAddsNothing();
    void stalledTransmitterIsReportedOnceAndCatchesUp();
    void unreadControlReportsWhatTheKernelDropped();
    void nothingIsLostThroughTheWindowWhileABoxIsOpen();
    void pulledAdapterIsReportedOnceAndIdles();
    void closeSendsWhatIsQueued();

private:
    FarEndLink m_far;
};

void TestDrivers::initTestCase()
{
    QVERIFY2(insideRigGuest(),
             "not the rig's emulated machine: this test opens serial devices only there");
    QVERIFY2(m_far.valid(),
             "QUILLET_RIG_DIR names no folder: this test runs inside scripts/drivers-rig");
    QVERIFY2(::geteuid() != 0,
             "the driver tests run as an ordinary user, so that exclusivity is the kernel's");
    QVERIFY2(m_far.hello(), qPrintable(m_far.why()));
}

void TestDrivers::init()
{
    // What an earlier case left on a line does not reach the next one.
    for (const QString &line : {kUart, kUsb}) {
        QVERIFY2(m_far.release(line), qPrintable(m_far.why()));
        QVERIFY2(m_far.discard(line), qPrintable(m_far.why()));
        QVERIFY2(m_far.take(line), qPrintable(m_far.why()));
    }
}

void TestDrivers::portsAreNumberedFromTheRealDevices()
{
    // The fixture as QEMU makes it: two UARTs it emulates, two that the kernel probed and found
    // absent (type 0), one adapter.
    const auto type = [](const char *tty) {
        QFile file(QStringLiteral("/sys/class/tty/%1/type").arg(QLatin1String(tty)));
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("none");
    };
    QCOMPARE(type("ttyS0"), QByteArray("4"));
    QCOMPARE(type("ttyS1"), QByteArray("4"));
    QCOMPARE(type("ttyS2"), QByteArray("0"));
    QCOMPARE(type("ttyS3"), QByteArray("0"));

    const QStringList expected{QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyS1"),
                               QStringLiteral("/dev/ttyUSB0")};
    QCOMPARE(serialPortPaths(), expected);
    QCOMPARE(serialPortPath(2), QStringLiteral("/dev/ttyS1"));
    QCOMPARE(serialPortPath(3), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(serialPortPath(4), QString());
}

void TestDrivers::openTakesTheLineAndCloseGivesItBack()
{
    QFETCH(QString, line);
    const QString path = deviceOf(line);
    // Held apart so that this process lets go of the device before the last open below: a
    // program with the device open holds it.
    std::optional<Observer> observer(std::in_place, path);
    QVERIFY2(observer->valid(), qPrintable(observer->why()));

    // Settings the control must replace and then give back: 19200 baud, 7E2, cooked, echo.
    termios before = observer->settings();
    cfsetispeed(&before, B19200);
    cfsetospeed(&before, B19200);
    before.c_cflag = (before.c_cflag & ~tcflag_t(CSIZE)) | CS7 | PARENB | CSTOPB;
    before.c_lflag |= ICANON | ECHO;
    before.c_iflag |= ICRNL | IXON;
    before.c_iflag &= ~tcflag_t(PARMRK);
    before.c_oflag |= OPOST;
    QVERIFY(observer->set(before));
    before = observer->settings();

    Session s(path);
    QVERIFY_OPENS(s);

    const termios open = observer->settings();
    QCOMPARE(cfgetispeed(&open), speed_t(B9600));
    QCOMPARE(cfgetospeed(&open), speed_t(B9600));
    QCOMPARE(open.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
    QCOMPARE(open.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    QCOMPARE(open.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(open.c_iflag
                 & (INPCK | PARMRK | BRKINT | IGNBRK | IGNPAR | ISTRIP | ICRNL | IXON | IXOFF),
             tcflag_t(INPCK | PARMRK));
    QCOMPARE(open.c_oflag & OPOST, tcflag_t(0));
    const int lines = observer->modemLines();
    QVERIFY(lines >= 0);
    QVERIFY2(lines & TIOCM_DTR, "DTR is not asserted while the port is open");
    QVERIFY2(!(lines & TIOCM_RTS), "RTS is asserted while the port is open");

    // Another process is refused, and told which device and why.
    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--try-open"), path});
    QVERIFY(QTest::qWaitFor([&] { return other.state() == QProcess::NotRunning; }, kStep));
    const QString said = QString::fromUtf8(other.readAll());
    QCOMPARE(other.exitCode(), 3);
    QVERIFY2(said.startsWith(QString::number(CommError::PortBusy) + QLatin1Char(':')),
             qPrintable(said));
    QVERIFY2(said.contains(path) && said.contains(QStringLiteral("他のプログラムが使用中です")),
             qPrintable(said));

    s.control.setPortOpen(false);
    const termios after = observer->settings();
    QCOMPARE(cfgetispeed(&after), cfgetispeed(&before));
    QCOMPARE(cfgetospeed(&after), cfgetospeed(&before));
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(after.c_iflag, before.c_iflag);
    QCOMPARE(after.c_oflag, before.c_oflag);
    QCOMPARE(after.c_lflag, before.c_lflag);
    QVERIFY2(!(observer->modemLines() & TIOCM_DTR), "DTR is still asserted after close");

    // Closed, the port is free for the next program.
    observer.reset();
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--try-open"), path});
    QVERIFY(QTest::qWaitFor([&] { return other.state() == QProcess::NotRunning; }, kStep));
    QVERIFY2(other.exitCode() == 0, qPrintable(QString::fromUtf8(other.readAll())));
}

void TestDrivers::chosenRateIsTakenOrRefused_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("standard"); // held as a standard code (else as a number, BOTHER)

    // The 16550A's clock makes 115200 divided by a whole number, and nothing above it.
    QTest::newRow("8250 UART, 115200") << kUart << "115200,n,8,1" << true << true;
    QTest::newRow("8250 UART, 23040 (115200 / 5, no code)")
        << kUart << "23040,n,8,1" << true << false;
    QTest::newRow("8250 UART, 250000: beyond its clock")
        << kUart << "250000,n,8,1" << false << false;
    QTest::newRow("FTDI adapter, 250000") << kUsb << "250000,n,8,1" << true << false;
    QTest::newRow("FTDI adapter, 115200") << kUsb << "115200,e,7,2" << true << true;
}

void TestDrivers::chosenRateIsTakenOrRefused()
{
    QFETCH(QString, line);
    QFETCH(QString, settings);
    QFETCH(bool, taken);
    QFETCH(bool, standard);
    const QString path = deviceOf(line);
    Observer observer(path);
    QVERIFY2(observer.valid(), qPrintable(observer.why()));
    const DriverRate before = observer.rate();
    QVERIFY(before.read);

    Session s(path);
    s.control.setSettings(settings);
    const QString refused = s.open();
    const LineSettings asked = LineSettings::parse(settings);
    if (!taken) {
        // Refused with the rate named, and the line left as it was.
        QVERIFY2(!refused.isEmpty(), "a rate the driver cannot make was taken");
        QVERIFY2(refused.contains(QString::number(asked.baud))
                     && refused.contains(QStringLiteral("ボーレート")),
                 qPrintable(refused));
        QVERIFY(!s.control.PortOpen());
        const DriverRate after = observer.rate();
        QCOMPARE(after.rate, before.rate);
        QCOMPARE(after.standard, before.standard);
        return;
    }
    QVERIFY2(refused.isEmpty(), qPrintable(refused));
    // The driver's own account of the line, read from beside the control.
    const DriverRate open = observer.rate();
    QVERIFY(open.read);
    QCOMPARE(open.rate, unsigned(asked.baud));
    QCOMPARE(open.standard, standard);
    const termios t = observer.settings();
    QCOMPARE(bool(t.c_cflag & PARENB), asked.parity != LineSettings::Parity::None);
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(asked.dataBits == 7 ? CS7 : CS8));
    QCOMPARE(bool(t.c_cflag & CSTOPB), asked.stopBits == 2);

    // Bytes cross at that rate both ways.
    s.control.setOutput(QStringLiteral("at %1").arg(asked.baud));
    const QByteArray expected = QStringLiteral("at %1").arg(asked.baud).toUtf8();
    QCOMPARE(m_far.collect(line, expected.size(), std::chrono::milliseconds(kStep)), expected);
    if (asked.dataBits == 8) {
        QVERIFY2(m_far.send(line, "back"), qPrintable(m_far.why()));
        QTRY_COMPARE_WITH_TIMEOUT(s.text, QStringLiteral("back"), kStep);
    }

    s.control.setPortOpen(false);
    const DriverRate after = observer.rate();
    QCOMPARE(after.rate, before.rate);
    QCOMPARE(after.standard, before.standard);
}

void TestDrivers::everyByteValueCrossesExactly()
{
    QFETCH(QString, line);
    Session s(deviceOf(line));
    QVERIFY_OPENS(s);

    // Towards the far end: every character U+0000 to U+00FF and every UTF-8 lead byte.
    QString outgoing;
    for (int c = 0; c < 256; ++c)
        outgoing += QChar(c);
    outgoing += everyLeadByte();
    s.control.setOutput(outgoing);
    const QByteArray expectedOut = outgoing.toUtf8();
    const QByteArray got
        = m_far.collect(line, expectedOut.size(), std::chrono::milliseconds(kStep));
    QCOMPARE(got.toHex(' '), expectedOut.toHex(' '));

    // From the far end: every byte value 0 to 255 (0xFF arrives doubled by the kernel's marking),
    // then the same characters.
    QByteArray incoming;
    for (int b = 0; b < 256; ++b)
        incoming += char(b);
    incoming += everyLeadByte().toUtf8();
    QVERIFY2(m_far.send(line, incoming), qPrintable(m_far.why()));
    const QString expectedIn = utf8Decoded(incoming);
    QVERIFY2(QTest::qWaitFor([&] { return s.text.size() >= expectedIn.size(); }, kStep),
             qPrintable(QStringLiteral("%1 of %2 characters arrived: %3")
                            .arg(s.text.size())
                            .arg(expectedIn.size())
                            .arg(QString::fromLatin1(s.text.toUtf8().toHex(' ')))));
    QCOMPARE(s.text, expectedIn);
    QCOMPARE(s.codes, QList<short>());
}

void TestDrivers::characterSplitAcrossWritesStaysWhole()
{
    QFETCH(QString, line);
    Session s(deviceOf(line));
    QVERIFY_OPENS(s);

    const QByteArray nichi = QStringLiteral("日").toUtf8(); // E6 97 A5
    QVERIFY2(m_far.send(line, "x" + nichi.left(1)), qPrintable(m_far.why()));
    QTRY_COMPARE_WITH_TIMEOUT(s.text, QStringLiteral("x"), kStep);
    // The lead byte went with the "x": once the kernel holds nothing more, the control has it.
    QVERIFY2(m_far.drained(line), qPrintable(m_far.why()));
    QTRY_COMPARE_WITH_TIMEOUT(s.inputQueued(), 0, kStep);

    QVERIFY2(m_far.send(line, nichi.mid(1) + "y"), qPrintable(m_far.why()));
    QTRY_COMPARE_WITH_TIMEOUT(s.text, QStringLiteral("x日y"), kStep);
    QCOMPARE(s.codes, QList<short>());
}

void TestDrivers::breakIsReportedOnceAndAddsNothing()
{
    QFETCH(QString, line);
    if (line == kUsb)
        QSKIP("QEMU's FTDI chip reports a break in a packet with no data, which Linux's ftdi_sio "
              "ignores by design (it takes a break only with the NUL character a real chip sends)");
    Session s(deviceOf(line));
    QVERIFY_OPENS(s);
    const std::optional<serial_icounter_struct> start = s.counters();
    const auto breaks = [&] {
        const std::optional<serial_icounter_struct> now = s.counters();
        return start && now ? QString::number(now->brk - start->brk) : QStringLiteral("no");
    };

    QVERIFY2(m_far.send(line, "before") && m_far.sendBreak(line), qPrintable(m_far.why()));
    QTRY_COMPARE_WITH_TIMEOUT(s.text, QStringLiteral("before"), kStep);
    QVERIFY2(
        QTest::qWaitFor([&] { return s.codes.contains(comm::Break); }, kStep),
        qPrintable(
            QStringLiteral("no break reported; the driver counted %1 break(s)").arg(breaks())));
    // Whatever else the break could cause has come before text sent after it.
    QVERIFY2(m_far.send(line, "after"), qPrintable(m_far.why()));
    QTRY_COMPARE_WITH_TIMEOUT(s.text, QStringLiteral("beforeafter"), kStep);
    QCOMPARE(s.codes, QList<short>{comm::Break});
    QCOMPARE(breaks(), QStringLiteral("1"));
}

void TestDrivers::stalledTransmitterIsReportedOnceAndCatchesUp()
{
    Session s(deviceOf(kUart));
    QVERIFY_OPENS(s);
    QVERIFY2(m_far.hold(kUart), qPrintable(m_far.why()));

    // More than the kernel's and QEMU's buffers and the socket between QEMU and the host hold.
    const QByteArray data = burstBytes(1024 * 1024);
    s.control.setOutput(QString::fromLatin1(data));
    QTRY_VERIFY_WITH_TIMEOUT(s.codes.contains(comm::TxFull), kBulk);
    QVERIFY2(s.control.outputQueued() > SerialControl::OutBufferSize,
             "the send buffer did not fill up");
    // The spell the far end held the line: reported once.
    QCOMPARE(s.codes, QList<short>{comm::TxFull});

    QVERIFY2(m_far.release(kUart), qPrintable(m_far.why()));
    const QByteArray got = m_far.collect(kUart, data.size(), std::chrono::milliseconds(kBulk));
    QCOMPARE(got.size(), data.size());
    QVERIFY2(got == data, "what arrived differs from what was sent");
    QCOMPARE(s.control.outputQueued(), 0);
    // Catching up, the line may stop again for a spell of its own (the host side slow to read on a
    // busy machine), which is reported as one; nothing but stalls is.
    for (const short code : std::as_const(s.codes))
        QCOMPARE(code, short(comm::TxFull));
}

void TestDrivers::unreadControlReportsWhatTheKernelDropped()
{
    const qsizetype burst = kOverflowBurst;
    Session s(deviceOf(kUart));
    QVERIFY_OPENS(s);
    const std::optional<serial_icounter_struct> start = s.counters();
    QVERIFY(start);

    // As while a box is open: the control is not read while the far end sends.
    s.reading = false;
    QVERIFY2(m_far.burst(kUart, burst), qPrintable(m_far.why()));
    QVERIFY2(m_far.drained(kUart, std::chrono::milliseconds(kBulk)), qPrintable(m_far.why()));
    // QEMU took the last byte; once the kernel's count stops, it has all it will get.
    std::optional<serial_icounter_struct> now;
    QVERIFY(QTest::qWaitFor(
        [&] {
            now = s.counters();
            return now && now->rx - start->rx >= burst;
        },
        kStep));

    // Read again: what the kernel kept arrives; with what it dropped, that is all that was sent.
    const auto dropped = [&] {
        now = s.counters();
        return now ? qint64(now->buf_overrun) - start->buf_overrun : 0;
    };
    s.reading = true;
    s.text += s.control.Input();
    QTRY_VERIFY_WITH_TIMEOUT(s.text.size() + dropped() >= burst, kStep);

    const QString sent = QString::fromLatin1(burstBytes(burst));
    QCOMPARE(s.text.size() + dropped(), burst);
    QVERIFY2(isSubsequence(s.text, sent),
             "what arrived is not what was sent, in order, less what was dropped");
    QCOMPARE(s.codes, dropped() > 0 ? QList<short>{comm::RxOver} : QList<short>());
    qInfo("the kernel dropped %lld of %lld bytes", dropped(), qint64(burst));
}

void TestDrivers::nothingIsLostThroughTheWindowWhileABoxIsOpen()
{
    FakeBoxes boxes;
    TermiosDevice *device = nullptr;
    Form1 form(
        boxes, [](int port) { return port == 1 ? deviceOf(kUart) : QString(); },
        [&device] {
            auto made = std::make_unique<TermiosDevice>();
            device = made.get();
            return made;
        });
    form.show();
    form.Command1->click();
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.shown.value(0).prompt));
    QVERIFY(form.MSComm1->PortOpen() && device);
    serial_icounter_struct start{}, now{};
    QVERIFY(::ioctl(device->handle(), TIOCGICOUNT, &start) == 0);

    // A break opens a box; while it is open the far end sends 300 KB, which the kernel has all
    // taken in (or dropped) once its count of received bytes is complete.
    const QString sent = QString::fromLatin1(burstBytes(kOverflowBurst));
    bool arrived = false;
    bool shown = false;
    QString why;
    boxes.whileShown = [&] {
        if (std::exchange(shown, true))
            return;
        if (!m_far.burst(kUart, kOverflowBurst)
            || !m_far.drained(kUart, std::chrono::milliseconds(kBulk))) {
            why = m_far.why();
            return;
        }
        if (!QTest::qWaitFor(
                [&] {
                    return ::ioctl(device->handle(), TIOCGICOUNT, &now) == 0
                        && now.rx - start.rx > kOverflowBurst;
                },
                kStep)) {
            why = QStringLiteral("timed out: the kernel did not count the burst");
            return;
        }
        arrived = QTest::qWaitFor([&] { return form.Text2->store().utf16Size() >= sent.size(); },
                                  kStep);
        if (!arrived)
            why = QStringLiteral(
                      "%1 of %2 characters in the receive box while the box was open (the kernel dropped %3)")
                      .arg(form.Text2->toPlainText().size())
                      .arg(sent.size())
                      .arg(now.buf_overrun - start.buf_overrun);
    };
    QVERIFY2(m_far.sendBreak(kUart), qPrintable(m_far.why()));
    QTRY_VERIFY_WITH_TIMEOUT(shown, kBulk);
    QVERIFY2(arrived, qPrintable(why));
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().prompt, QStringLiteral("中断信号を受信"));
    QVERIFY2(form.Text2->toPlainText() == sent,
             "the receive box does not hold exactly what was sent");
}

void TestDrivers::pulledAdapterIsReportedOnceAndIdles()
{
    const QString path = deviceOf(kUsb);
    Session s(path);
    QVERIFY_OPENS(s);

    const QString sent = QString::fromLatin1(burstBytes(256 * 1024));
    QVERIFY2(m_far.burst(kUsb, sent.size()), qPrintable(m_far.why()));
    QTRY_VERIFY_WITH_TIMEOUT(s.text.size() > 4096, kStep);
    QVERIFY2(m_far.unplug(), qPrintable(m_far.why()));
    QTRY_COMPARE_WITH_TIMEOUT(s.failures.size(), 1, kStep);
    QCOMPARE(s.failures.first().code(), CommError::HungUp);
    QVERIFY(!s.control.PortOpen());

    // What a spin would show: the event loop woken over and over. Counted over a window of the
    // loop's own, with nothing else running in it; the CPU share is only reported, since on an
    // emulated CPU of a busy host it cannot tell idle from a small spin.
    int wakeUps = 0;
    const QMetaObject::Connection counting = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] { ++wakeUps; });
    const double cpuBefore = cpuSeconds();
    QElapsedTimer watched;
    watched.start();
    QEventLoop idle;
    QTimer::singleShot(kIdleWindow, &idle, &QEventLoop::quit);
    idle.exec();
    QObject::disconnect(counting);
    const double share = (cpuSeconds() - cpuBefore) / (double(watched.elapsed()) / 1000);
    qInfo("after the hang-up: %d event-loop wake-ups in %lld ms, %.1f %% CPU", wakeUps,
          qint64(watched.elapsed()), share * 100);
    QVERIFY2(wakeUps <= kIdleWakeUps,
             qPrintable(QStringLiteral("%1 event-loop wake-ups in %2 ms after the hang-up")
                            .arg(wakeUps)
                            .arg(watched.elapsed())));
    QCOMPARE(s.failures.size(), 1);
    QVERIFY2(!s.text.isEmpty() && sent.startsWith(s.text),
             "the text received before the hang-up is not kept whole");

    // Plugged back, the next open works and the line carries data again.
    QVERIFY2(m_far.discard(kUsb), qPrintable(m_far.why()));
    QVERIFY2(m_far.plug(), qPrintable(m_far.why()));
    QTRY_VERIFY_WITH_TIMEOUT(::access(path.toLocal8Bit().constData(), R_OK | W_OK) == 0, kStep);
    QVERIFY_OPENS(s);
    s.text.clear();
    QVERIFY2(m_far.send(kUsb, "plugged back"), qPrintable(m_far.why()));
    QTRY_VERIFY_WITH_TIMEOUT(s.text.endsWith(QStringLiteral("plugged back")), kStep);
    QCOMPARE(s.failures.size(), 1);
}

void TestDrivers::closeSendsWhatIsQueued()
{
    Session s(deviceOf(kUart));
    QVERIFY_OPENS(s);
    const QByteArray data = burstBytes(2048);
    s.control.setOutput(QString::fromLatin1(data));

    // 2 KB at 9600 baud take 2.1 s on a real line; close waits for them, within its bound.
    QElapsedTimer closing;
    closing.start();
    s.control.setPortOpen(false);
    const qint64 took = closing.elapsed();
    QVERIFY2(took < 3000 + 1000, qPrintable(QStringLiteral("close took %1 ms").arg(took)));

    const QByteArray got = m_far.collect(kUart, data.size(), std::chrono::milliseconds(kStep));
    QVERIFY2(got == data,
             qPrintable(QStringLiteral("%1 of %2 bytes arrived").arg(got.size()).arg(data.size())));
}

// With "--try-open PATH", opens PATH as port 1 the way the program does, prints the error it
// gets, and exits 3 when refused, 0 when it opened the port; outside the rig's machine it opens
// nothing and exits 2.
int main(int argc, char *argv[])
{
    if (argc == 3 && qstrcmp(argv[1], "--try-open") == 0) {
        if (!insideRigGuest()) {
            std::fputs(
                "test_drivers: --try-open opens a device only inside the rig's emulated machine\n",
                stderr);
            return 2;
        }
        QCoreApplication app(argc, argv);
        const QString path = QString::fromLocal8Bit(argv[2]);
        SerialControl control([path](int) { return path; },
                              [] { return std::make_unique<TermiosDevice>(); });
        try {
            control.setPortOpen(true);
        } catch (const CommError &e) {
            std::fputs(e.what(), stdout);
            return 3;
        }
        return 0;
    }
    QApplication app(argc, argv);
    TestDrivers test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_drivers.moc"
