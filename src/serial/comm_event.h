// The event codes the serial control reports through CommEvent: the type every event travels as,
// from the receive pipeline to the window's handler. A code outside the list can still arrive
// (a handler is also given what a caller wrote there) and must be handled as "other".
#pragma once

namespace comm {

enum EventCode : short {
    EvNone = 0, // no event has been raised yet
    // Notifications
    EvSend = 1,    // the send queue has emptied (raised only while SThreshold is above 0)
    EvReceive = 2, // received characters are waiting (RThreshold)
    EvCts = 3,
    EvDsr = 4,
    EvCd = 5,
    EvRing = 6,
    EvEof = 7,
    // Line errors
    Break = 1001,
    CtsTimeout = 1002,
    DsrTimeout = 1003,
    Frame = 1004,
    Overrun = 1006,
    CdTimeout = 1007,
    RxOver = 1008,
    RxParity = 1009,
    TxFull = 1010,
    Dcb = 1011,
};

} // namespace comm
