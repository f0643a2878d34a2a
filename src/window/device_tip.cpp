/*
 * Builds the tooltip text anew on each tooltip event the widget gets. The text comes from the
 * device source, a sysfs lookup with portDetails() under m_sysRoot, and the optional settings
 * source.
 */
#include "window/device_tip.h"

#include "serial/port_details.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

DeviceTip::DeviceTip(QWidget *widget, DeviceSource device, QString sysRoot, SettingsSource settings)
    : QObject(widget),
      m_device(std::move(device)),
      m_settings(std::move(settings)),
      m_sysRoot(std::move(sysRoot))
{
    widget->installEventFilter(this);
}

QString DeviceTip::text() const
{
    // Without a settings source, the tip has no settings line.
    const QString settings
        = m_settings ? QStringLiteral("\n通信設定: %1").arg(m_settings()) : QString();
    const QString path = m_device();
    if (path.isEmpty())
        return QStringLiteral("開くポートがありません: シリアル ポートが見つかりません") + settings;
    QString text = QStringLiteral("開くポート: %1").arg(path);
    const PortDetails details = portDetails(path, m_sysRoot);
    // A port of any other kind shows its path alone.
    if (details.kind == PortDetails::Kind::Usb) {
        const QString name = details.makerAndProduct();
        text += QLatin1Char('\n')
            + (name.isEmpty() ? QStringLiteral("USB %1:%2").arg(details.vendorId, details.productId)
                              : name);
    } else if (details.kind == PortDetails::Kind::Uart) {
        text += QStringLiteral("\n内蔵 UART (%1)").arg(details.uartType);
    }
    return text + settings;
}

bool DeviceTip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), widget);
            // The event is handled here, so the widget's own tooltip does not show. Other events,
            // and objects that are not widgets, go on to QObject.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
