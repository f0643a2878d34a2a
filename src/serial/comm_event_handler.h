// The handling of one communication event (the window's MSComm1_OnComm).
//
// Reads CommEvent once. Received characters (code 2) are read from Input once and appended to
// the receive text; notifications 1 and 3 to 7 are ignored; every other code is a line error and
// is shown in a critical message box with its text, after which the handler returns. A refused
// call goes up to the caller.
#pragma once

#include <QString>

class LinkTexts;
class MessageBoxes;
class SerialControl;

// The message for an error code; codes without a text of their own get the last row's.
QString commErrorMessage(short code);

void handleCommEvent(SerialControl &comm, LinkTexts &texts, MessageBoxes &boxes);
