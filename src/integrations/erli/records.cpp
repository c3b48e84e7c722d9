// integrations/erli/records.cpp
#include "integrations/erli/records.h"

#include "support/json/record_read.h"

// Defines the item-list JSON readers that records.h declares extern.
KX_JSON_READERS(std::vector<kx::erli::ErliItem>);
