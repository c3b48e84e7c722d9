// support/clock.h
//
// How a module reads its injectable clock. Service sets and contexts carry a
// `Clock*` that tests set to a manual clock and production leaves empty; an
// empty one is the system clock (support/time.h). Every module reads it
// through these two, never through a copy of its own.
#pragma once

#include "support/time.h"

namespace kx {

// The injected clock, or the system clock when none is injected.
inline Clock& clock_or_system(Clock* clock) { return clock ? *clock : system_clock_source(); }

// The present time of that clock.
inline WallTime now_of(Clock* clock) { return clock_or_system(clock).now_utc(); }

}  // namespace kx
