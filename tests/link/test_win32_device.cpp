// The Win32 device over a scripted port: what no pseudo-terminal under Wine can show. The line
// set up and given back, refusals in Windows's terms, a port held by another program, line errors
// and breaks reaching the window's handler once each, the line heard while an error's box stands
// open, waits the driver ends without an event, the 0xFF byte kept apart from the error marks,
// and an adapter pulled out.
#include "link/comm_event_handler.h"
#include "serial/comm_event.h"
#include "serial/serial_control.h"
#include "serial/win32_device.h"
#include "support/fake_texts.h"
#include "support/scripted_comm_win.h"

#include <QSignalSpy>
#include <QTest>

#include <utility>

namespace {

const LineSettings kSettings = LineSettings::parse(QStringLiteral("9600,n,8,1"));

std::unique_ptr<Win32Device> deviceOn(const std::shared_ptr<ScriptedPort> &port)
{
    return std::make_unique<Win32Device>(std::make_unique<ScriptedComm>(port));
}

// A control on the scripted port, opened as the window opens it, with the window's handler.
struct Wired
{
    std::shared_ptr<ScriptedPort> port = std::make_shared<ScriptedPort>();
    SerialControl comm{[](int) { return QStringLiteral("COM3"); },
                       [this] { return deviceOn(port); }};
    FakeTexts texts;
    FakeBoxes boxes;
    QList<short> delivered;
    QList<CommError> failures;

    Wired()
    {
        comm.setSettings(QStringLiteral("9600,n,8,1"));
        comm.setRThreshold(1);
        QObject::connect(&comm, &SerialControl::OnComm, [this] {
            delivered << comm.CommEvent();
            handleCommEvent(comm, texts, boxes);
        });
        QObject::connect(&comm, &SerialControl::Failed,
                         [this](const CommError &e) { failures << e; });
        comm.setPortOpen(true);
    }

    QList<short> errorCodes() const
    {
        QList<short> codes;
        for (const short c : delivered) {
            if (c != comm::EvReceive)
                codes << c;
        }
        return codes;
    }
};

// What read() gives for what the port received, read `size` bytes at a time.
QByteArray readAll(Win32Device &device, qsizetype size)
{
    QByteArray out;
    std::vector<char> buffer(size_t(size), '\0');
    for (;;) {
        const IoResult r = device.read(buffer.data(), size);
        if (r.status != IoResult::Done)
            return out;
        out.append(buffer.data(), r.count);
    }
}

} // namespace

class TestWin32Device : public QObject
{
    Q_OBJECT
private slots:
    void nativeName_data();
    void nativeName();
    void openSetsTheLineAndCloseGivesItBack();
    void refusals_data();
    void refusals();
    void aHeldPortIsRefused();
    void lineErrorsReachTheHandlerOnce_data();
    void lineErrorsReachTheHandlerOnce();
    void textArrivingUnderAnErrorsBoxShowsBeforeItCloses();
    void everyByteValueComesOutMarkedAsTermiosGivesIt_data();
    void everyByteValueComesOutMarkedAsTermiosGivesIt();
    void aCharacterSplitAcrossArrivalsStaysWhole();
    void aWaitEndedWithoutEventIsBegunAgainOnce();
    void pulledAdapterIsReportedOnceAndTheTextStays();
    void writesGoOutWholeAndInOrder();
};

void TestWin32Device::nativeName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("native");
    QTest::newRow("COM1") << "COM1"
                          << "\\\\.\\COM1";
    QTest::newRow("two digits, lower case") << "com12"
                                            << "\\\\.\\com12";
    QTest::newRow("already a device name") << "\\\\.\\COM12"
                                           << "\\\\.\\COM12";
    QTest::newRow("no number") << "COM"
                               << "COM";
    QTest::newRow("leading zero") << "COM01"
                                  << "COM01";
}

void TestWin32Device::nativeName()
{
    QFETCH(QString, path);
    QFETCH(QString, native);
    QCOMPARE(Win32Device::nativeName(path), native);
}

void TestWin32Device::openSetsTheLineAndCloseGivesItBack()
{
    auto port = std::make_shared<ScriptedPort>();
    auto device = deviceOn(port);
    device->open(QStringLiteral("COM3"), LineSettings::parse(QStringLiteral("19200,e,7,2")));
    QCOMPARE(port->openedName, QStringLiteral("\\\\.\\COM3"));
    const DCB &d = port->dcb;
    QCOMPARE(d.BaudRate, DWORD(19200));
    QCOMPARE(int(d.ByteSize), 7);
    QCOMPARE(int(d.Parity), EVENPARITY);
    QCOMPARE(int(d.StopBits), TWOSTOPBITS);
    QCOMPARE(int(d.fDtrControl), DTR_CONTROL_ENABLE);
    QCOMPARE(int(d.fRtsControl), RTS_CONTROL_DISABLE);
    QVERIFY(!d.fOutxCtsFlow && !d.fOutxDsrFlow && !d.fOutX && !d.fInX);
    QVERIFY(d.fBinary && d.fParity && !d.fNull && !d.fAbortOnError);
    QCOMPARE(d.ErrorChar, '?');
    QVERIFY(port->held);

    device->close({});
    QVERIFY(!port->held);
    QVERIFY(port->escapes.contains(DWORD(CLRDTR)));
    QCOMPARE(port->dcb.BaudRate, port->initial.BaudRate);
    QCOMPARE(int(port->dcb.fRtsControl), int(port->initial.fRtsControl));
    QCOMPARE(int(port->dcb.fOutxCtsFlow), int(port->initial.fOutxCtsFlow));
}

void TestWin32Device::refusals_data()
{
    QTest::addColumn<DWORD>("openError");
    QTest::addColumn<bool>("driverDropsTheRate");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("no such port") << DWORD(ERROR_FILE_NOT_FOUND) << false
                                  << int(CommError::DeviceMissing)
                                  << QStringLiteral("デバイス マネージャー");
    QTest::newRow("in use by another program")
        << DWORD(ERROR_ACCESS_DENIED) << false << int(CommError::PortBusy)
        << QStringLiteral("他のプログラムが使用中です");
    QTest::newRow("driver keeps another rate")
        << DWORD(0) << true << int(CommError::SettingsNotTaken) << QStringLiteral("9600,n,8,1");
}

void TestWin32Device::refusals()
{
    QFETCH(DWORD, openError);
    QFETCH(bool, driverDropsTheRate);
    QFETCH(int, code);
    QFETCH(QString, says);
    auto port = std::make_shared<ScriptedPort>();
    port->openError = openError;
    if (driverDropsTheRate)
        port->driver = [](DCB &dcb) { dcb.BaudRate = 115200; };
    auto device = deviceOn(port);
    try {
        device->open(QStringLiteral("COM3"), kSettings);
        QFAIL("the open went through");
    } catch (const CommError &e) {
        QCOMPARE(int(e.code()), code);
        QVERIFY2(e.description().contains(QStringLiteral("COM3")), qPrintable(e.description()));
        QVERIFY2(e.description().contains(says), qPrintable(e.description()));
    }
    QVERIFY(!port->held);
    QCOMPARE(port->dcb.fRtsControl, port->initial.fRtsControl); // the old state is back
}

void TestWin32Device::aHeldPortIsRefused()
{
    auto port = std::make_shared<ScriptedPort>();
    auto first = deviceOn(port);
    first->open(QStringLiteral("COM3"), kSettings);
    auto second = deviceOn(port);
    try {
        second->open(QStringLiteral("COM3"), kSettings);
        QFAIL("a second open of a held port went through");
    } catch (const CommError &e) {
        QCOMPARE(e.code(), CommError::PortBusy);
    }
    QVERIFY(port->held); // the first keeps it
    first->close({});
    second->open(QStringLiteral("COM3"), kSettings);
    second->close({});
}

void TestWin32Device::lineErrorsReachTheHandlerOnce_data()
{
    QTest::addColumn<DWORD>("flags");
    QTest::addColumn<DWORD>("event");
    QTest::addColumn<short>("code");
    QTest::newRow("break") << DWORD(CE_BREAK) << DWORD(EV_BREAK) << short(comm::Break);
    QTest::newRow("framing") << DWORD(CE_FRAME) << DWORD(EV_ERR) << short(comm::Frame);
    QTest::newRow("parity") << DWORD(CE_RXPARITY) << DWORD(EV_ERR) << short(comm::RxParity);
    QTest::newRow("overrun") << DWORD(CE_OVERRUN) << DWORD(EV_ERR) << short(comm::Overrun);
    QTest::newRow("receive overflow") << DWORD(CE_RXOVER) << DWORD(EV_ERR) << short(comm::RxOver);
}

void TestWin32Device::lineErrorsReachTheHandlerOnce()
{
    QFETCH(DWORD, flags);
    QFETCH(DWORD, event);
    QFETCH(short, code);
    Wired w;
    w.port->receive("ab");
    QTRY_COMPARE(w.texts.receive, QStringLiteral("ab"));
    w.port->lineError(flags, event);
    QTRY_COMPARE(w.errorCodes(), QList<short>{code});
    QCOMPARE(w.boxes.shown.size(), 1);
    w.port->receive("cd");
    QTRY_COMPARE(w.texts.receive, QStringLiteral("abcd"));
    QCOMPARE(w.errorCodes(), QList<short>{code}); // once, whatever follows
    QVERIFY(w.failures.isEmpty());
}

// A line error's box opens from inside the read; its event loop must go on hearing the line,
// or a long stream piles up in the driver until it overflows.
void TestWin32Device::textArrivingUnderAnErrorsBoxShowsBeforeItCloses()
{
    Wired w;
    bool first = true;
    w.boxes.whileShown = [&] {
        if (!std::exchange(first, false))
            return;
        for (int i = 0; i < 3; ++i) {
            w.port->receive("under the box ");
            QTRY_VERIFY(w.port->incoming.isEmpty()); // read inside the box's loop
        }
        QTRY_COMPARE(w.texts.receive,
                     QStringLiteral("ab") + QStringLiteral("under the box ").repeated(3));
    };
    w.port->receive("ab");
    QTRY_COMPARE(w.texts.receive, QStringLiteral("ab"));
    // The pass that finds the line empty after "ab" runs now, so that the break is met by the
    // wait's own pass and its box opens inside that pass, as a break arriving alone opens it.
    QCoreApplication::sendPostedEvents();
    w.port->lineError(CE_BREAK, EV_BREAK);
    QTRY_COMPARE(w.boxes.shown.size(), 1);
    QVERIFY(!first);
    QCOMPARE(w.texts.receive, QStringLiteral("ab") + QStringLiteral("under the box ").repeated(3));
    QCOMPARE(w.errorCodes(), QList<short>{comm::Break});
    QVERIFY(w.failures.isEmpty());
}

void TestWin32Device::everyByteValueComesOutMarkedAsTermiosGivesIt_data()
{
    QTest::addColumn<int>("readSize");
    QTest::newRow("large reads") << 4096;
    QTest::newRow("one byte a read") << 1;
    QTest::newRow("odd reads") << 7;
}

void TestWin32Device::everyByteValueComesOutMarkedAsTermiosGivesIt()
{
    QFETCH(int, readSize);
    QByteArray all, marked;
    for (int v = 0; v < 256; ++v) {
        all.append(char(v));
        marked.append(char(v));
        if (v == 0xFF)
            marked.append(char(v));
    }
    auto port = std::make_shared<ScriptedPort>();
    auto device = deviceOn(port);
    device->open(QStringLiteral("COM3"), kSettings);
    port->receive(all + all);
    QCOMPARE(readAll(*device, readSize), marked + marked);
    device->close({});
}

void TestWin32Device::aCharacterSplitAcrossArrivalsStaysWhole()
{
    Wired w;
    w.port->receive("\xe5\x8f");
    QTRY_VERIFY(w.port->incoming.isEmpty()); // read, and held by the decoder
    w.port->receive("\x97\xe4\xbf\xa1 \xff!");
    QTRY_COMPARE(w.texts.receive, QStringLiteral("受信 \uFFFD!"));
    QVERIFY(w.errorCodes().isEmpty());
}

void TestWin32Device::aWaitEndedWithoutEventIsBegunAgainOnce()
{
    Wired w;
    QTRY_VERIFY(w.port->wait.ov);
    // Bytes the driver holds without having raised EV_RXCHAR, as under Wine on a pty.
    w.port->incoming += "queued";
    const int before = w.port->waitsBegun;
    w.port->abortWait();
    QTRY_COMPARE(w.texts.receive, QStringLiteral("queued"));
    QTRY_VERIFY(w.port->wait.ov);
    QCOMPARE(w.port->waitsBegun, before + 1); // begun again once, not polled
    QVERIFY(w.failures.isEmpty());
    QVERIFY(w.comm.PortOpen());
}

void TestWin32Device::pulledAdapterIsReportedOnceAndTheTextStays()
{
    Wired w;
    w.port->receive("last words");
    QTRY_COMPARE(w.texts.receive, QStringLiteral("last words"));
    w.port->pull();
    QTRY_COMPARE(w.failures.size(), 1);
    QCOMPARE(w.texts.receive, QStringLiteral("last words")); // the text so far stays
    QCOMPARE(w.failures.front().code(), CommError::HungUp);
    QVERIFY2(w.failures.front().description().contains(QStringLiteral("COM3")),
             qPrintable(w.failures.front().description()));
    QVERIFY(!w.comm.PortOpen());
    QVERIFY(!w.port->held);

    // Plugged back: the next open starts afresh.
    w.port->lost = 0;
    w.comm.setPortOpen(true);
    w.port->receive("again");
    QTRY_COMPARE(w.texts.receive, QStringLiteral("last wordsagain"));
    QCOMPARE(w.failures.size(), 1); // the loss was not reported again meanwhile
}

void TestWin32Device::writesGoOutWholeAndInOrder()
{
    Wired w;
    w.port->holdWrites = true;
    QByteArray text;
    for (int i = 0; text.size() < 3 * qsizetype(Win32Device::WriteChunk); ++i)
        text += QByteArray::number(i) + "、";
    w.comm.setOutput(QString::fromUtf8(text));
    QCOMPARE(w.port->heldWrites.size(), 1); // one write under way at a time
    while (!w.port->heldWrites.isEmpty()) {
        w.port->finishWrites();
        QTRY_VERIFY(!w.port->heldWrites.isEmpty() || w.comm.outputQueued() == 0);
    }
    QCOMPARE(w.port->written, text);
    QVERIFY(w.failures.isEmpty());
}

QTEST_GUILESS_MAIN(TestWin32Device)
#include "test_win32_device.moc"
