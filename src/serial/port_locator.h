// Port numbering: which device node serial port N names.
//
// Ports are numbered from 1 in a stable order: the on-board UARTs that sysfs reports as real
// (class/tty/ttyS*/type not 0) in numeric order, then USB adapters (ttyUSB*) and CDC-ACM devices
// (ttyACM*), each in numeric order. The roots are parameters so that a fixture tree can stand in
// for /sys and /dev. The result is a path under the dev root; the node itself is not inspected.
// An empty result means there is no port N; nothing is thrown.
#pragma once

#include <QString>
#include <QStringList>

QStringList serialPortPaths(const QString &sysRoot = QStringLiteral("/sys"),
                            const QString &devRoot = QStringLiteral("/dev"));

QString serialPortPath(int port, const QString &sysRoot = QStringLiteral("/sys"),
                       const QString &devRoot = QStringLiteral("/dev"));
