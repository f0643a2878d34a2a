// The handling of one communication event (the window's MSComm1_OnComm).
//
// Reads CommEvent once. Received characters (code 2) are read from Input once and appended to
// the receive text; notifications 1 and 3 to 7 are ignored; every other code is a line error and
// is shown in a critical message box with its text, after which the handler returns. A refused
// call goes up to the caller. `Comm` is the serial control (or anything with its CommEvent and
// Input).
#pragma once

#include "link/link_texts.h"
#include "link/message_boxes.h"
#include "serial/comm_event.h"

#include <QString>

// The message for an error code; codes without a text of their own get the last row's.
QString commErrorMessage(comm::EventCode code);

template<class Comm>
void handleCommEvent(Comm &comm, LinkTexts &texts, MessageBoxes &boxes)
{
    const comm::EventCode event = comm::EventCode(comm.CommEvent());
    switch (event) {
    case comm::EvReceive: {
        const QString received = comm.Input();
        texts.appendReceiveText(received);
        return;
    }
    case comm::EvSend:
    case comm::EvCts:
    case comm::EvDsr:
    case comm::EvCd:
    case comm::EvRing:
    case comm::EvEof: return;
    default: boxes.msgBox(commErrorMessage(event), msgbox::Critical); return;
    }
}
