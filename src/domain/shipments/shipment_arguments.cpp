// domain/shipments/shipment_arguments.cpp
#include "domain/shipments/shipment_arguments.h"

KX_JSON_READERS(kx::shipments::ShipmentsQuery);
