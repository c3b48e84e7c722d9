// stockcore/push/market_services.h
//
// What the stock register's marketplace steps (the quantity push, the
// listing imports) need from outside, the one interface stock calls the
// marketplaces through. Stock itself sends nothing: the clients
// (integrations/allegro, erli, inpost_merchant) implement the operations
// below and start-up wires them in (lib/stock_market.h), together with what
// the clients need to reach an account: the API bases, the client
// identification Allegro wants as User-Agent, the access token of an
// account, the report of a refused token and the clock the Allegro retries
// wait on. Tests wire the same clients against their stand-ins.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx {
class Database;
struct AppContext;
}  // namespace kx

namespace kx::stockcore {

struct StockMarketServices;

// What one platform's push of a quantity did: the offers that took it, and
// the last failure met (none when nothing failed).
struct MarketPush {
  std::int64_t pushed = 0;
  std::optional<std::string> error;
};

// The ids of the Allegro quantity-change commands, which stock keeps in its
// own journal: `id_for(account, offers, quantity)` is the id to send (none:
// it could not be recorded, nothing is sent); `answered(account, id)` is
// called once Allegro answered below 500, and gives the failure text of
// forgetting the id, if any.
struct AllegroCommandIds {
  std::function<std::optional<std::string>(const std::string& account, const std::string& offers,
                                           std::int64_t quantity)>
      id_for;
  std::function<std::optional<std::string>(const std::string& account, const std::string& command_id)> answered;
};

// The marketplace operations the clients implement.
struct StockMarketOperations {
  // Sets `quantity` on the offers of one Allegro account (one command).
  std::function<MarketPush(const StockMarketServices& services, const std::string& account,
                           const std::vector<std::string>& offer_ids, std::int64_t quantity,
                           const AllegroCommandIds& ids)>
      allegro_quantity;
  // Sets `quantity` on each of the offers of one Erli account.
  std::function<MarketPush(const StockMarketServices& services, const std::string& account,
                           const std::vector<std::string>& offer_ids, std::int64_t quantity)>
      erli_quantity;
  // The listing of one account read as import candidates (marketplace_import.h).
  using Listing =
      std::function<StepResult<nlohmann::json>(const StockMarketServices& services, std::string_view account)>;
  Listing allegro_listing;
  Listing erli_listing;
  Listing inpost_merchant_listing;
};

struct StockMarketServices {
  std::string allegro_api_base;       // a host
  std::string erli_api_base;          // a host followed by "/svc/shop-api"
  std::string inpost_offer_api_base;  // the InPost merchant host followed by "/inpsa"
  std::string client_identification;  // "kartonix/1.0.0 (+...)"
  Clock* clock = nullptr;             // none: the system clock
  // The bundle refresh before an import; its outcome is not looked at.
  std::function<void()> hydrate_tokens;
  // The access token of (platform, account): login, display name or id.
  std::function<StepResult<std::string>(std::string_view platform, std::string_view account)> token;
  // The logins of the owner's integrations of a platform that are not in ERROR.
  std::function<std::vector<std::string>(std::string_view platform)> platform_logins;
  // A 401 or 403 of a platform: the account goes into the reconnect state.
  std::function<void(std::string_view platform, std::string_view account, std::uint16_t status,
                     std::string_view message)>
      report_auth_error;
  // A new Allegro command id (UUID v4); empty: a random one.
  std::function<std::string()> new_command_id;
  // What the clients do for stock.
  StockMarketOperations operations;
};

// The services of a command, made by start-up for the registered Database
// (they may hold what they reach the account server with); they outlive the
// command's steps.
using StockMarketSource =
    std::function<std::shared_ptr<const StockMarketServices>(AppContext& context, Database& database)>;

}  // namespace kx::stockcore
