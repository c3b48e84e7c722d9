// integrations/inpost_merchant/records_orders.cpp
#include "integrations/inpost_merchant/records_orders.h"

#include "support/json/record_read.h"

// Provides the JSON readers for the types the header names in KX_JSON_EXTERN_READERS; a type added
// there needs its line here too.
KX_JSON_READERS(kx::inpost_merchant::InpostOrdersPage);
KX_JSON_READERS(kx::inpost_merchant::InpostOrdersRawPage);
KX_JSON_READERS(kx::inpost_merchant::InpostOrderId);
KX_JSON_READERS(kx::inpost_merchant::InpostMerchantOrder);
KX_JSON_READERS(std::vector<kx::inpost_merchant::InpostMerchantOrder>);
