// server/account/account_commands.h
//
// The interface commands of the account server client: sign-in and session,
// verification, support and update policy, integrations and their tokens,
// account options and purges, Google sign-in. Failures go back as the error
// text itself (an account-server code or message), not as an AppError.
// What the commands need of the platform clients comes in `platforms`.
#pragma once

#include "server/account/account_platforms.h"

namespace kx {

class Router;

void register_account_commands(Router& router, const AccountPlatforms& platforms);

}  // namespace kx
