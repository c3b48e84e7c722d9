// integrations/allegro/records_event_stats.cpp
#include "integrations/allegro/records_event_stats.h"

#include "support/json/record_read.h"

// Provides the OrderEventStats readers; the nested LatestEvent has no entry.
KX_JSON_READERS(kx::allegro::OrderEventStats);
