/*
 * Drives a SerialControl for one exchange. configure() sets port 1 at 9600,n,8,1 with both
 * thresholds at 1. send() opens the port if needed, clears the received text and writes the send
 * text plus a carriage return. close() closes the port only if it is open.
 */
#include "serial/link_control.h"

#include "serial/serial_control.h"

namespace LinkControl {

void configure(SerialControl &comm)
{
    comm.setCommPort(1);
    comm.setSettings(QStringLiteral("9600,n,8,1"));
    comm.setRThreshold(1);
    comm.setSThreshold(1);
}

void send(SerialControl &comm, LinkTexts &texts)
{
    if (!comm.PortOpen())
        comm.setPortOpen(true);
    texts.setReceiveText(QString());
    const QString text = texts.sendText();
    comm.setOutput(text + QChar(13));
}

void close(SerialControl &comm)
{
    if (comm.PortOpen())
        comm.setPortOpen(false);
}

} // namespace LinkControl
