// integrations/erli/order_records.cpp
#include "integrations/erli/order_records.h"

#include "support/json/record_read.h"

// Provides the reader definitions that order_records.h declares extern, so other sources need not
// generate them. The two lists must stay in step when a type is added.
KX_JSON_READERS(kx::erli::ErliOrder);
KX_JSON_READERS(std::vector<kx::erli::ErliOrder>);
KX_JSON_READERS(std::optional<kx::erli::ErliUser>);
KX_JSON_READERS(std::optional<std::vector<kx::erli::ErliItem>>);
KX_JSON_READERS(std::optional<kx::erli::ErliDelivery>);
KX_JSON_READERS(std::optional<kx::erli::ErliTracking>);
KX_JSON_READERS(std::optional<kx::erli::ErliPayment>);
KX_JSON_READERS(std::optional<kx::erli::ErliAddress>);
KX_JSON_READERS(std::optional<kx::erli::ErliPickupPlace>);
