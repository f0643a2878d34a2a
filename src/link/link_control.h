// The link control: what the window's load, click and unload events do with the serial port.
//
// It keeps no state of its own; the port's state is the control's PortOpen and the texts are the
// window's, reached through LinkTexts. Each operation runs its steps in order and lets a refused
// call (CommError) go up to the caller: the steps after it do not run.
#pragma once

#include "link/link_texts.h"
#include "serial/line_settings.h"
#include "serial/line_encoding.h"

#include <QString>

class SerialControl;

namespace LinkControl {

// Port 1, the line settings (as the person chose them; the default when they chose none), the
// line's encoding (UTF-8 when they chose none), thresholds 1. Does not open the port.
void configure(SerialControl &comm, const QString &settings = LineSettings::defaultText(),
               LineEncoding encoding = LineEncoding::Utf8);
// Opens the port if it is closed, empties the receive text, sends the send text and one CR in the
// line's encoding (a text it cannot write is refused whole: nothing goes out). A
// refused open of a port with no device (NoSuchPort) says how to plug one in or name one.
void send(SerialControl &comm, LinkTexts &texts);
// Closes the port if it is open.
void close(SerialControl &comm);

} // namespace LinkControl
