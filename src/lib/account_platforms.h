// lib/account_platforms.h
//
// Start-up's wiring of what the account server client asks of the platform
// clients (server/account/account_platforms.h): the Allegro, InPost merchant
// and ShipX clients name the accounts, ShipX names a token's organisation.
#pragma once

#include "server/account/account_platforms.h"

namespace kx {

AccountPlatforms account_platforms();

}  // namespace kx
