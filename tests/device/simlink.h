#pragma once
// The serial link's waits for a test against the device simulator.
#include "device/devicelinks.h"

// The simulator answers on its pty within milliseconds, so the link waits a fraction of the
// device's 1.5 s and 0.5 s: each silent or broken reply then costs that much, not seconds.
inline const ModbusLinkTimings kSimLinkTimings{200, 100};
