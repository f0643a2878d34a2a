// The tooltip naming the device a button opens: its text on a fake sysfs tree, looked up each
// time it shows, and on the real window's Command1.
#include "serial/termios_device.h"
#include "support/fake_texts.h"
#include "support/sysfs_tree.h"
#include "window/device_tip.h"
#include "window/form1.h"

#include <QHelpEvent>
#include <QPushButton>
#include <QTest>
#include <QToolTip>

namespace {

// The tooltip `widget` shows when the pointer rests on it.
QString shownTip(QWidget *widget)
{
    // Hiding first means a stale tip from an earlier call cannot be read back; only a tip raised
    // by the event below counts.
    QToolTip::hideText();
    const QPoint inside(4, 4);
    // The same ToolTip help event the pointer resting at (4, 4) would raise. It is sent
    // synchronously, so any tip it shows is up before text() is read.
    QHelpEvent event(QEvent::ToolTip, inside, widget->mapToGlobal(inside));
    QCoreApplication::sendEvent(widget, &event);
    return QToolTip::text();
}

} // namespace

class TestDeviceTip : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void lookedUpWhenShown();
    void command1NamesThePortDevice();
};

void TestDeviceTip::text_data()
{
    QTest::addColumn<QString>("device"); // DEV stands for the fixture's dev root
    QTest::addColumn<QString>("tip");

    QTest::newRow("USB adapter") << "DEV/ttyUSB0"
                                 << "開くポート: DEV/ttyUSB0\nFTDI FT232R USB UART";
    QTest::newRow("USB adapter without strings") << "DEV/ttyACM0"
                                                 << "開くポート: DEV/ttyACM0\nUSB 2341:0043";
    QTest::newRow("built-in UART") << "DEV/ttyS0"
                                   << "開くポート: DEV/ttyS0\n内蔵 UART (16550A)";
    // A path with no sysfs entry gets only the first line, with no description under it.
    QTest::newRow("device sysfs does not know") << "/dev/pts/4"
                                                << "開くポート: /dev/pts/4";
    // An empty device name gives the no-port message in place of a path.
    QTest::newRow("no port") << ""
                             << "開くポートがありません: シリアル ポートが見つかりません";
}

void TestDeviceTip::text()
{
    QFETCH(QString, device);
    QFETCH(QString, tip);
    // One tree serves every row. ttyACM0 has IDs but no maker or product strings, so its tip falls
    // back to vendor:product.
    SysfsTree tree;
    QVERIFY(tree.tty(QStringLiteral("ttyS0"), "4\n"));
    QVERIFY(tree.usbAdapter(QStringLiteral("ttyUSB0"),
                            {"0403", "6001", "FTDI", "FT232R USB UART", "A50285BI"}));
    QVERIFY(tree.usbAdapter(QStringLiteral("ttyACM0"), {"2341", "0043", {}, {}, {}}));
    // Both columns name the dev root as DEV, so the expected text follows the tree's actual
    // location.
    device.replace(QStringLiteral("DEV"), tree.devRoot());
    tip.replace(QStringLiteral("DEV"), tree.devRoot());

    QPushButton button;
    // The lambda reads `device` by reference, and the lookup runs against the fake tree's root,
    // not the real sysfs.
    DeviceTip deviceTip(
        &button, [&] { return device; }, tree.root());
    QCOMPARE(deviceTip.text(), tip);
    // The shown tooltip must equal text(), so both paths build the same string.
    QCOMPARE(shownTip(&button), tip);
}

void TestDeviceTip::lookedUpWhenShown()
{
    SysfsTree tree;
    QString device = tree.devRoot() + QStringLiteral("/ttyUSB0");
    QPushButton button;
    new DeviceTip(
        &button, [&] { return device; }, tree.root());
    // The adapter does not exist yet, so only the path line shows.
    QCOMPARE(shownTip(&button), QStringLiteral("開くポート: %1").arg(device));

    // The adapter comes: its maker and product show from then on.
    QVERIFY(tree.usbAdapter(QStringLiteral("ttyUSB0"),
                            {"10c4", "ea60", "Silicon Labs", "CP2102", "0001"}));
    // The same DeviceTip now shows the maker and product, so nothing from the first lookup was
    // kept.
    QCOMPARE(shownTip(&button), QStringLiteral("開くポート: %1\nSilicon Labs CP2102").arg(device));
    // Another device: the tooltip follows.
    device = QStringLiteral("/dev/pts/9");
    QCOMPARE(shownTip(&button), QStringLiteral("開くポート: /dev/pts/9"));
}

void TestDeviceTip::command1NamesThePortDevice()
{
    FakeBoxes boxes;
    QString port1 = QStringLiteral("/dev/quillet-port-a");
    // Port 1 resolves through `port1` by reference, so editing it changes the tip. No open happens
    // here, so the device factory is never called.
    Form1 form(
        boxes, [&](int port) { return port == 1 ? port1 : QString(); },
        [] { return std::make_unique<TermiosDevice>(); });
    QVERIFY(shownTip(form.Command1).startsWith(QStringLiteral("開くポート: /dev/quillet-port-a")));
    port1 = QStringLiteral("/dev/quillet-port-b");
    QVERIFY(shownTip(form.Command1).startsWith(QStringLiteral("開くポート: /dev/quillet-port-b")));
    port1.clear();
    // With no port, the default settings 9600,n,8,1 and utf-8 still follow the no-port line.
    QCOMPARE(
        shownTip(form.Command1),
        QStringLiteral(
            "開くポートがありません: シリアル ポートが見つかりません\n通信設定: 9600,n,8,1\n文字コード: utf-8"));

    // The settings and the encoding the person chose, before the window loads and once it has.
    port1 = QStringLiteral("/dev/quillet-port-a");
    // Before the window loads, the tip repeats the settings exactly as given, spaces and capital N
    // included.
    form.setLineSettings(QStringLiteral("250000, N ,8,2"));
    form.setLineEncoding(LineEncoding::ShiftJis);
    QVERIFY2(shownTip(form.Command1)
                 .endsWith(QStringLiteral("\n通信設定: 250000, N ,8,2\n文字コード: shift_jis")),
             qPrintable(shownTip(form.Command1)));
    // Loading hands the settings to MSComm1, which normalizes them to "250000,n,8,2". The tip then
    // shows that form.
    form.show();
    QCOMPARE(form.MSComm1->Settings(), QStringLiteral("250000,n,8,2"));
    QCOMPARE(form.MSComm1->Encoding(), LineEncoding::ShiftJis);
    QVERIFY2(shownTip(form.Command1)
                 .endsWith(QStringLiteral("\n通信設定: 250000,n,8,2\n文字コード: shift_jis")),
             qPrintable(shownTip(form.Command1)));
}

QTEST_MAIN(TestDeviceTip)
#include "test_device_tip.moc"
