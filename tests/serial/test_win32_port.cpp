// The Win32 device on a real port: the one QUILLET_TEST_COM names, whose far end sends back every
// byte (scripts/windows maps COM1 of a fresh Wine prefix to a pty with such a far end). The line
// settings are taken and read back, every byte value goes out and comes back exactly, and a
// character cut across the far end's writes reaches the receive text whole. Without the variable
// the test skips.
#include "serial/comm_error.h"
#include "serial/serial_control.h"
#include "serial/win32_device.h"
#include "support/counting_device.h"

#include <QSignalSpy>
#include <QTest>

namespace {

QString testPort()
{
    return qEnvironmentVariable("QUILLET_TEST_COM");
}

// What comes back from a far end that echoes, in the form read() gives it (0xFF doubled).
QByteArray marked(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        out.append(c);
        if (c == '\xff')
            out.append(c);
    }
    return out;
}

// An open device with its watch: writes go out as the device takes them, reads collect.
struct Line
{
    Win32Device device;
    QObject owner;
    DeviceWatch *watch = nullptr;
    QByteArray received;
    QByteArray toSend;
    std::optional<IoResult> failure;

    explicit Line(const LineSettings &settings)
    {
        device.open(testPort(), settings);
        watch = device.watch(&owner);
        QObject::connect(watch, &DeviceWatch::readable, [this] { readWhatWaits(); });
        QObject::connect(watch, &DeviceWatch::writable, [this] { writeWhatWaits(); });
    }
    ~Line() { device.close({}); }

    void send(const QByteArray &bytes)
    {
        toSend += bytes;
        writeWhatWaits();
    }

    void readWhatWaits()
    {
        char buffer[512];
        for (;;) {
            const IoResult r = device.read(buffer, sizeof buffer);
            if (r.status == IoResult::WouldBlock)
                return;
            if (r.status != IoResult::Done) {
                failure = r;
                return;
            }
            received.append(buffer, r.count);
        }
    }

    void writeWhatWaits()
    {
        while (!toSend.isEmpty()) {
            const IoResult r = device.write(toSend.constData(), toSend.size());
            if (r.status == IoResult::WouldBlock)
                break;
            if (r.status != IoResult::Done) {
                failure = r;
                return;
            }
            toSend.remove(0, r.count);
        }
        watch->setWriteWanted(!toSend.isEmpty());
    }
};

} // namespace

class TestWin32Port : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void settingsAreTakenAndReadBack_data();
    void settingsAreTakenAndReadBack();
    void everyByteValueBothWays();
    void aCharacterCutAcrossWritesStaysWhole();
};

void TestWin32Port::init()
{
    if (testPort().isEmpty())
        QSKIP("QUILLET_TEST_COM names no port (scripts/windows sets it under Wine)");
}

void TestWin32Port::settingsAreTakenAndReadBack_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("taken");
    QTest::newRow("9600,n,8,1") << "9600,n,8,1" << true;
    QTest::newRow("115200,n,8,2") << "115200,n,8,2" << true;
    // Wine on a pty reads back 8 data bits and no parity whatever was set: refused, clearly.
    QTest::newRow("19200,e,7,2 (not kept by a pty under Wine)") << "19200,e,7,2" << false;
}

void TestWin32Port::settingsAreTakenAndReadBack()
{
    QFETCH(QString, settings);
    QFETCH(bool, taken);
    // The open reads the DCB back and refuses a line the driver did not take.
    if (!taken) {
        try {
            Line refused(LineSettings::parse(settings));
            QSKIP("the driver kept these settings");
        } catch (const CommError &e) {
            QCOMPARE(e.code(), CommError::SettingsNotTaken);
            QVERIFY2(e.description().contains(settings), qPrintable(e.description()));
        }
        settings = QStringLiteral("9600,n,8,1"); // the port was given back: it opens again
    }
    Line line(LineSettings::parse(settings));
    line.send("ok");
    QTRY_COMPARE(line.received, QByteArray("ok"));
    QVERIFY(!line.failure);
}

void TestWin32Port::everyByteValueBothWays()
{
    QByteArray all;
    for (int v = 0; v < 256; ++v)
        all.append(char(v));
    for (int run = 0; run < 3; ++run) {
        Line line(LineSettings::parse(QStringLiteral("9600,n,8,1")));
        line.send(all);
        QTRY_COMPARE_WITH_TIMEOUT(line.received.size(), marked(all).size(), 30000);
        QCOMPARE(line.received, marked(all));
        QVERIFY(!line.failure);
    }
}

void TestWin32Port::aCharacterCutAcrossWritesStaysWhole()
{
    Win32Device *device = nullptr;
    qint64 bytesRead = 0;
    SerialControl comm([](int) { return testPort(); },
                       [&] {
                           auto counting = std::make_unique<CountingDevice<Win32Device>>(bytesRead);
                           device = &counting->inner(); // the test writes raw bytes through it
                           return counting;
                       });
    comm.setRThreshold(1);
    QString text;
    connect(&comm, &SerialControl::OnComm, this, [&] { text += comm.Input(); });
    comm.setPortOpen(true);
    QVERIFY(device);

    // 受 is E5 8F 97: its first two bytes come back and are read before the third is sent.
    QCOMPARE(device->write("\xe5\x8f", 2).status, IoResult::Done);
    QTRY_COMPARE(bytesRead, qint64(2));
    QCOMPARE(text, QString());
    // The rest goes once the device takes a write again (the first may still be under way).
    IoResult rest{IoResult::WouldBlock, 0, 0};
    const auto sendRest = [&] {
        if (rest.status == IoResult::WouldBlock)
            rest = device->write("\x97\xe4\xbf\xa1", 4);
        return rest.status != IoResult::WouldBlock;
    };
    QTRY_VERIFY(sendRest());
    QCOMPARE(rest.status, IoResult::Done);
    QCOMPARE(rest.count, qsizetype(4));
    QTRY_COMPARE(text, QStringLiteral("受信"));
    comm.setPortOpen(false);
}

QTEST_GUILESS_MAIN(TestWin32Port)
#include "test_win32_port.moc"
