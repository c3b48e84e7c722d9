// integrations/erli/parcel_request.cpp
#include "integrations/erli/parcel_request.h"

#include "support/json/record_read.h"

// Provides the one reader definition that parcel_request.h declares extern.
KX_JSON_READERS(kx::erli::CreateErliParcelRequest);
