#include "link/link_control.h"

#include "serial/comm_error.h"
#include "serial/serial_control.h"

namespace LinkControl {

namespace {

// Opens the port. A port number with no device behind it is refused with the program's advice
// added: plug in an adapter, or name the device on the command line.
void open(SerialControl &comm)
{
    try {
        comm.setPortOpen(true);
    } catch (const CommError &e) {
        if (e.code() != CommError::NoSuchPort)
            throw;
        throw CommError(
            e.code(),
            e.description()
                + QStringLiteral(
                    "\n\nUSB アダプターをつなぐか、quillet --port でデバイスを指定してください "
                    "(quillet --list-ports でポートの一覧が見られます)。"));
    }
}

} // namespace

void configure(SerialControl &comm, const QString &settings, LineEncoding encoding)
{
    comm.setCommPort(1);
    comm.setSettings(settings);
    comm.setEncoding(encoding);
    comm.setRThreshold(1);
    comm.setSThreshold(1);
}

void send(SerialControl &comm, LinkTexts &texts)
{
    if (!comm.PortOpen())
        open(comm);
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
