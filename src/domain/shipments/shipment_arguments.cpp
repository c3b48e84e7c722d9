// domain/shipments/shipment_arguments.cpp
#include "domain/shipments/shipment_arguments.h"

#include "support/json/record_read.h"

// Instantiates the JSON readers that the header declares for ShipmentsQuery.
KX_JSON_READERS(kx::shipments::ShipmentsQuery);
