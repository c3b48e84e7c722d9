// integrations/erli/records.cpp
#include "integrations/erli/records.h"

KX_JSON_READERS(std::vector<kx::erli::ErliItem>);
