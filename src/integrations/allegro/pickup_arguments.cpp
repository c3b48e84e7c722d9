// integrations/allegro/pickup_arguments.cpp
#include "integrations/allegro/pickup_arguments.h"

#include "support/json/record_read.h"

// Emits the JSON readers whose extern declarations close the header.
KX_JSON_READERS(kx::allegro::CreatePickupRequest);
KX_JSON_READERS(std::vector<kx::allegro::ProposalResp>);
