// integrations/allegro/records_command_status.cpp
#include "integrations/allegro/records_command_status.h"

#include "support/json/record_read.h"

// Provides the readers for both command-status records, matching the header's extern lines.
KX_JSON_READERS(kx::allegro::CreateShipmentCommandStatus);
KX_JSON_READERS(kx::allegro::PickupCommandStatus);
