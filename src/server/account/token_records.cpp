// server/account/token_records.cpp
#include "server/account/token_records.h"

#include "support/json/record_read.h"

// Pairs with KX_JSON_EXTERN_READERS in the header, which names the same two vector types.
KX_JSON_READERS(std::vector<kx::account::TokenEntry>);
KX_JSON_READERS(std::vector<kx::account::IntegrationTokenError>);
