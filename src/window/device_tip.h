// DeviceTip: a widget's tooltip that names the device behind a port, looked up as it shows.
//
// Installed on a widget (the button that opens the port), it answers the widget's tooltip events
// with text(): the device path the source gives now and, for a USB adapter, its maker and product
// (for a built-in UART, its type), read from sysfs at that moment, so an adapter plugged in or a
// setting changed since start shows as it is. A device sysfs knows nothing of shows by path alone.
// Given a settings source, the tip ends with the line settings it gives ("通信設定: 115200,n,8,1", and
// for the window also "文字コード: utf-8" on a line of its own).
// It lives as a child of the widget.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

class DeviceTip : public QObject
{
    Q_OBJECT

public:
    using DeviceSource = std::function<QString()>; // the device path now; empty when there is none
    using SettingsSource = std::function<QString()>; // the line settings in use

    DeviceTip(QWidget *widget, DeviceSource device, QString sysRoot = QStringLiteral("/sys"),
              SettingsSource settings = {});

    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DeviceSource m_device;
    SettingsSource m_settings;
    QString m_sysRoot;
};
