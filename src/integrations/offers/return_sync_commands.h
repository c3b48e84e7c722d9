// integrations/offers/return_sync_commands.h
//
// The marketplace return synchronisation of one platform:
//
//   sync_marketplace_return_platform  platform, account (or null)
//     -> {"accountsSynced","fetched","saved","pendingRefunds","setAside"}
//
// The platform text is trimmed and its ASCII letters lower-cased, then the
// return sync of its entry runs (offer_adapters.h): "allegro" the Allegro
// return import (integrations/allegro/returns_import.h) for the account
// given (byte for byte) or every Allegro login, "erli" the refresh of the
// Erli orders and the import of the returned ones
// (integrations/erli/returns.h); any other platform fails with
// "commerce.adapter.missing" for "returns sync". The command is a task on
// the runtime; the database lock is taken for one step at a time and never
// across a request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/returns/return_sync_summary.h"
#include "integrations/allegro/sync.h"
#include "integrations/erli/client.h"
#include "support/app_error.h"
#include "support/http_client.h"

namespace kx {
class Database;
class Router;
}  // namespace kx

namespace kx::commerce {

// The outside pieces of both branches, replaceable in tests.
struct ReturnSyncServices {
  allegro::AllegroSyncServices allegro;
  erli::ErliServices erli;
  const HttpClient* erli_client = nullptr;  // the Erli order refresh's client
};

// The command's body.
[[nodiscard]] Result<returns::ReturnSyncSummary> sync_marketplace_return_platform(
    Database& database, const ReturnSyncServices& services, std::string_view platform,
    const std::optional<std::string>& account);

void register_return_sync_commands(Router& router);

}  // namespace kx::commerce
