// integrations/inpost_merchant/shipment_request.cpp
#include "integrations/inpost_merchant/shipment_request.h"

#include "support/json/record_read.h"

// Defines here, once, the JSON readers its header declares as extern.
KX_JSON_READERS(kx::inpost_merchant::CreateInpostMerchantShipmentRequest);
