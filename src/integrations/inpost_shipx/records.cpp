// integrations/inpost_shipx/records.cpp
#include "integrations/inpost_shipx/records.h"

#include "support/json/record_read.h"

// Compiles once the ShipX reply readers that the header declares extern.
KX_JSON_READERS(kx::shipx::ShipxOrgList);
KX_JSON_READERS(kx::shipx::ShipxShipment);
KX_JSON_READERS(kx::shipx::ShipxShipmentList);
