#include "window/device_tip.h"

#include "serial/port_details.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

DeviceTip::DeviceTip(QWidget *widget, DeviceSource device, QString sysRoot)
    : QObject(widget), m_device(std::move(device)), m_sysRoot(std::move(sysRoot))
{
    widget->installEventFilter(this);
}

QString DeviceTip::text() const
{
    const QString path = m_device();
    if (path.isEmpty())
        return QStringLiteral("開くポートがありません: シリアル ポートが見つかりません");
    QString text = QStringLiteral("開くポート: %1").arg(path);
    const PortDetails details = portDetails(path, m_sysRoot);
    if (details.kind == PortDetails::Kind::Usb) {
        const QString name = details.makerAndProduct();
        text += QLatin1Char('\n')
            + (name.isEmpty() ? QStringLiteral("USB %1:%2").arg(details.vendorId, details.productId) : name);
    } else if (details.kind == PortDetails::Kind::Uart) {
        text += QStringLiteral("\n内蔵 UART (%1)").arg(details.uartType);
    }
    return text;
}

bool DeviceTip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget) {
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), widget);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
