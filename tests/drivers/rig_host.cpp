// The host side of the driver rig: boots the guest and is the far end of its serial lines.
//
//   drivers_rig --kernel VMLINUZ --initrd INITRAMFS --scratch FOLDER
//
// Runs the guest (GuestMachine), connects to its UART's and adapter's sockets and to its monitor,
// and carries out what the guest's tests ask through FOLDER (CommandServer). Exits with the
// status the guest reports, or 1 with the reason on standard error.
#include "command_server.h"
#include "guest_machine.h"
#include "line_end.h"
#include "monitor.h"
#include "rig_guest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace std::chrono_literals;

namespace {

constexpr auto kAttachLimit = 120s;

QStringList qemuArguments(const QString &kernel, const QString &initrd, const QString &scratch,
                          const QDir &sockets)
{
    const auto socket = [&](const char *name) { return sockets.filePath(QLatin1String(name)); };
    return {
        QStringLiteral("-accel"),
        QStringLiteral("tcg"),
        QStringLiteral("-nodefaults"),
        QStringLiteral("-no-user-config"),
        QStringLiteral("-display"),
        QStringLiteral("none"),
        QStringLiteral("-m"),
        QStringLiteral("1024"),
        QStringLiteral("-smp"),
        QStringLiteral("1"),
        QStringLiteral("-no-reboot"),
        QStringLiteral("-kernel"),
        kernel,
        QStringLiteral("-initrd"),
        initrd,
        QStringLiteral("-append"),
        QStringLiteral(
            "console=ttyS0 panic=-1 loglevel=3 8250.nr_uarts=4 tsc=reliable no_timer_check %1")
            .arg(QLatin1String(RigGuestMark)),
        // The guest's console, its ttyS0, on QEMU's stdio.
        QStringLiteral("-chardev"),
        QStringLiteral("stdio,id=console,signal=off"),
        QStringLiteral("-serial"),
        QStringLiteral("chardev:console"),
        // The UART under test, the guest's ttyS1.
        QStringLiteral("-chardev"),
        QStringLiteral("socket,id=uartline,path=%1,server=on,wait=off,telnet=on")
            .arg(socket("uart.sock")),
        QStringLiteral("-serial"),
        QStringLiteral("chardev:uartline"),
        // The USB adapter, the guest's ttyUSB0.
        QStringLiteral("-device"),
        QStringLiteral("qemu-xhci,id=xhci"),
        QStringLiteral("-chardev"),
        QStringLiteral("socket,id=usbline,path=%1,server=on,wait=off,telnet=on")
            .arg(socket("usb.sock")),
        QStringLiteral("-device"),
        QStringLiteral("usb-serial,chardev=usbline,id=usbser,bus=xhci.0"),
        QStringLiteral("-monitor"),
        QStringLiteral("unix:%1,server=on,wait=off").arg(socket("mon.sock")),
        QStringLiteral("-virtfs"),
        QStringLiteral(
            "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap"),
        QStringLiteral("-virtfs"),
        QStringLiteral("local,path=%1,mount_tag=scratch,security_model=none,multidevs=remap")
            .arg(scratch),
    };
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("kernel"), QStringLiteral("The guest's kernel."), QStringLiteral("file")},
         {QStringLiteral("initrd"), QStringLiteral("The guest's initramfs."),
          QStringLiteral("file")},
         {QStringLiteral("scratch"), QStringLiteral("The folder shared with the guest."),
          QStringLiteral("folder")}});
    parser.process(app);
    const QString kernel = parser.value(QStringLiteral("kernel"));
    const QString initrd = parser.value(QStringLiteral("initrd"));
    const QString scratch = QFileInfo(parser.value(QStringLiteral("scratch"))).absoluteFilePath();
    if (!QFileInfo::exists(kernel) || !QFileInfo::exists(initrd) || !QFileInfo(scratch).isDir()) {
        std::fprintf(stderr,
                     "drivers_rig: --kernel, --initrd and --scratch must name what exists\n");
        return 2;
    }

    // Socket paths are short (a unix socket's path has a small limit), so they live in a
    // temporary folder of their own.
    QTemporaryDir sockets;
    if (!sockets.isValid()) {
        std::fprintf(stderr, "drivers_rig: no temporary folder: %s\n",
                     qPrintable(sockets.errorString()));
        return 1;
    }
    const QDir socketDir(sockets.path());

    GuestMachine machine(
        qemuArguments(kernel, initrd, scratch, socketDir),
        {{QStringLiteral("init"), QStringLiteral("the kernel booted to the initramfs"), 300s},
         {QStringLiteral("modules"), QStringLiteral("the drivers' modules loaded"), 180s},
         {QStringLiteral("root"), QStringLiteral("the shared root mounted in the guest"), 120s},
         {QStringLiteral("adapter"), QStringLiteral("the USB adapter appeared as /dev/ttyUSB0"),
          120s},
         {QStringLiteral("done"), QStringLiteral("the guest's tests finished"), 1200s}});
    LineEnd uart(QStringLiteral("uart"), socketDir.filePath(QStringLiteral("uart.sock")));
    LineEnd usb(QStringLiteral("usb"), socketDir.filePath(QStringLiteral("usb.sock")));
    Monitor monitor(socketDir.filePath(QStringLiteral("mon.sock")));
    CommandServer server(scratch, uart, usb, monitor);

    int status = 1;
    QObject::connect(&machine, &GuestMachine::finished, &app,
                     [&](int guestStatus, const QString &why) {
                         status = guestStatus;
                         if (!why.isEmpty())
                             std::fprintf(stderr, "drivers_rig: %s\n", qPrintable(why));
                         app.quit();
                     });

    // QEMU listens on its sockets once it has started: connect as soon as they are there.
    QTimer attach;
    QElapsedTimer attaching;
    attach.setInterval(20ms);
    QObject::connect(&attach, &QTimer::timeout, &app, [&] {
        uart.attach();
        usb.attach();
        monitor.attach();
        if (uart.attached() && usb.attached() && monitor.attached()) {
            attach.stop();
            server.start();
        } else if (attaching.elapsed() > std::chrono::milliseconds(kAttachLimit).count()) {
            attach.stop();
            std::fprintf(stderr,
                         "drivers_rig: timed out: QEMU's sockets not there within %lld s (%s%s)\n",
                         qint64(kAttachLimit.count()), qPrintable(uart.lastError()),
                         qPrintable(usb.lastError()));
            status = 1;
            app.quit();
        }
    });
    attaching.start();
    attach.start();
    machine.start();
    app.exec();
    return status;
}
