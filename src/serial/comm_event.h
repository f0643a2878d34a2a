// The event codes the serial control reports through CommEvent.
#pragma once

namespace comm {

enum EventCode : short {
    // Notifications
    EvSend = 1,    // the send buffer has gone below SThreshold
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
