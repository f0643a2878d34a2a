// LineRescue on Windows: nothing to arm. When a process ends without closing a port, however it
// ends, the system closes its handles, and a serial driver lowers DTR as its port is closed; the
// DCB a port had before the open is not kept by the driver across opens, so there is nothing to
// give back that the next program does not set itself.
#include "serial/line_rescue.h"

namespace LineRescue {

void install() {}

} // namespace LineRescue
