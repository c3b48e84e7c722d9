// domain/orders/order_arguments.cpp
#include "domain/orders/order_arguments.h"

#include "support/json/record_read.h"

// Provides the JSON readers which the header declares for the orders filter.
KX_JSON_READERS(kx::orders::OrdersQuery);
