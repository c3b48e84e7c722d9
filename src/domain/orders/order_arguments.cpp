// domain/orders/order_arguments.cpp
#include "domain/orders/order_arguments.h"

KX_JSON_READERS(kx::orders::OrdersQuery);
