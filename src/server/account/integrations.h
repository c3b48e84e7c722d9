// server/account/integrations.h
//
// The integrations view's commands around the local mirror of the seller's
// connected accounts (listing, refresh, disconnect, token sync), the
// display-name refresh that asks the platforms for readable account names
// (through account_platforms.h), and the address at which the seller
// connects a new account.
#pragma once

#include <string>
#include <string_view>

#include "server/account/account_platforms.h"
#include "server/account/account_request.h"
#include "support/settings.h"
#include "support/time.h"

namespace kx {

// What the commands of this file need besides the account server.
struct IntegrationsContext {
  const AccountServer& server;
  const AppSettings& settings;
  Clock& clock;
  const AccountPlatforms& platforms;
};

[[nodiscard]] AccountReply get_integrations(const IntegrationsContext& context);
[[nodiscard]] AccountReply refresh_integrations(const IntegrationsContext& context);
// The local data of the account goes only with purgeOrders (orders, offers
// and returns) and purgeStock (stock links), each as the caller chose.
[[nodiscard]] AccountReply disconnect_integration(const IntegrationsContext& context, std::string_view integration_id,
                                                  bool purge_orders, bool purge_stock);
[[nodiscard]] AccountReply sync_account_tokens(const IntegrationsContext& context);

void account_refresh_display_names(const IntegrationsContext& context);

// The sign-in address of a new account: a 3xx Location or a 2xx "url"
// member, only https (or http to a loopback host); failures as
// account_request.h describes them.
[[nodiscard]] StepResult<std::string> account_integration_start_url(const AccountServer& server, std::string_view path);

}  // namespace kx
