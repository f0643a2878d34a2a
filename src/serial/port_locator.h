// Port numbering: which device node serial port N names.
//
// Ports are numbered from 1 in a stable order: the on-board UARTs that sysfs reports as real
// (class/tty/ttyS<n>/type a positive number) in numeric order, then USB adapters (ttyUSB<n>) and
// CDC-ACM devices (ttyACM<n>), each in numeric order. Only names of the exact form the kernel
// gives are taken (<n> decimal, no sign, no leading zero), and the device path is that name under
// the dev root, never rebuilt from a parsed number. The roots are parameters so that a fixture
// tree can stand in for /sys and /dev; the nodes themselves are not inspected. An empty result
// means there is no port N; nothing is thrown.
#pragma once

#include <QString>
#include <QStringList>

QStringList serialPortPaths(const QString &sysRoot = QStringLiteral("/sys"),
                            const QString &devRoot = QStringLiteral("/dev"));

QString serialPortPath(int port, const QString &sysRoot = QStringLiteral("/sys"),
                       const QString &devRoot = QStringLiteral("/dev"));

// The number a listed port goes by: on Windows its COM number, elsewhere `position`, its place in
// serialPortPaths() counted from 1.
int serialPortNumber(const QString &path, int position);
