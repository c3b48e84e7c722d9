// integrations/allegro/shipping_details.cpp
//
// Shipment details read back from Allegro and stored in the register: see
// shipping.h. The store only fills blank columns and records cancellations
// (domain/shipments/shipment_management.h); a cancellation moves the
// order's local state as a cancel does.
#include <map>

#include "db/database.h"
#include "db/settings.h"
#include "domain/shipments/shipment_management.h"
#include "integrations/allegro/readers.h"
#include "integrations/allegro/shipping.h"
#include "integrations/allegro/shipping_steps.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx::allegro {
namespace {

using namespace shipping_detail;

// Fetches shipment details with one GET per id and stores the usable ones under the signed-in
// user. Each reply becomes a ShipmentInfo that holds either the details or an error text, so one
// bad shipment does not spoil the batch, while a missing token or client ends the whole fetch.
// allegro_get_shipments_info runs fetch and store for ids the caller names;
// allegro_sync_shipment_details takes its ids from the register and does the same account by
// account. The database lock is taken for the register's reads and writes only, not across the
// network requests.
constexpr std::uint32_t kDefaultSyncLimit = 120;

// The result is a view into `text`, so it must not outlive it. Blank input gives an empty view,
// which the store reads as "no waybill".
std::string_view trimmed_waybill(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  return text.substr(first, last - first + 1);
}

ShipmentInfo error_entry(std::string id, std::string text) {
  ShipmentInfo info;
  info.id = std::move(id);
  info.error = std::move(text);
  return info;
}

// The id from the reply wins; the requested one fills in when the reply has none, so an entry can
// still be matched to its shipment.
ShipmentInfo info_of(std::string requested, ShipmentInfoRaw raw) {
  ShipmentInfo info;
  info.id = raw.id ? std::move(*raw.id) : std::move(requested);
  if (raw.transport) info.transport = std::move(*raw.transport);
  // Packages without a waybill are skipped, so a position in `waybills` need not match the
  // package's position.
  if (raw.packages)
    for (auto& package : *raw.packages)
      if (package.waybill) info.waybills.push_back(std::move(*package.waybill));
  if (raw.carrier) {
    info.carrier = std::move(raw.carrier);
  } else if (!info.transport.empty()) {
    // Copied rather than moved, because `transport` is reported whole as well. With no carrier and
    // transport ["A", "B"], the carrier becomes "A" and the list keeps both.
    info.carrier = info.transport.front();
  }
  info.created_date = std::move(raw.created_date);
  // The presence of a cancellation date is the only sign of a cancellation; its text is not
  // examined.
  info.canceled = raw.canceled_date.has_value();
  info.canceled_date = std::move(raw.canceled_date);
  return info;
}

}  // namespace

Result<std::vector<ShipmentInfo>> allegro_fetch_shipment_details(const AllegroShippingServices& services,
                                                                 std::string_view login,
                                                                 const std::vector<std::string>& shipment_ids) {
  auto token = TRY(token_for(services, login));
  auto client = TRY(integration_http_client());
  Clock& clock = clock_or_system(services.clock);
  std::vector<ShipmentInfo> infos;
  // Ids beyond kDetailsBatchLimit are not requested and get no entry, so the result can be shorter
  // than `shipment_ids`. The entries that exist keep the order of the ids.
  const std::size_t count = std::min(shipment_ids.size(), kDetailsBatchLimit);
  infos.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& id = shipment_ids[i];
    // Encoding keeps an id inside one path segment: "a/b" is sent as "a%2Fb". A request that
    // cannot be built ends the fetch, unlike the failures below, which become entries.
    auto request =
        TRY(request_for(services, "GET", "/shipment-management/shipments/" + percent_encode_url_component(id), token));
    auto response = allegro_send_with_retry(client, request, clock);
    if (!response) {
      infos.push_back(error_entry(id, std::move(response.error().text)));
      continue;
    }
    if (response->status < 200 || response->status > 299) {
      infos.push_back(error_entry(id, "HTTP " + http_status_text(response->status)));
      continue;
    }
    auto raw = json::from_text<ShipmentInfoRaw>(response->body);
    if (!raw) {
      infos.push_back(error_entry(id, "parse: " + raw.error()));
      continue;
    }
    infos.push_back(info_of(id, std::move(*raw)));
  }
  return infos;
}

// Returns the count reported by shipment_details_store. The facts are built before the lock is
// taken, so the connection is held only for the write.
Result<std::int64_t> allegro_store_shipment_details(Database& database, std::string_view owner,
                                                    const std::vector<ShipmentInfo>& infos) {
  std::vector<shipments::ShipmentDetailsFacts> facts;
  facts.reserve(infos.size());
  for (const auto& info : infos) {
    // An error entry carries no details, and its default `canceled` says nothing about the
    // shipment, so it must not reach the register.
    if (info.error) continue;
    shipments::ShipmentDetailsFacts fact;
    fact.id = info.id;
    // Only one waybill is stored, the first that is not blank, in trimmed form: [" ", " 123 ",
    // "456"] stores "123". The full list stays in `infos` for the reply.
    for (const auto& waybill : info.waybills) {
      if (auto kept = trimmed_waybill(waybill); !kept.empty()) {
        fact.waybill = std::string(kept);
        break;
      }
    }
    fact.carrier = info.carrier;
    fact.created_date = info.created_date;
    fact.canceled = info.canceled;
    fact.canceled_date = info.canceled_date;
    facts.push_back(std::move(fact));
  }
  auto held = TRY(db_lock_connection(database, "shipment.details.database_lock"));
  return shipments::shipment_details_store(held.connection, owner, kWzaProvider, facts);
}

// Failing to store does not fail the call: the error is logged and the fetched details are
// returned as they are. Only a failed fetch is passed on to the caller.
Result<std::vector<ShipmentInfo>> allegro_get_shipments_info(const AllegroShippingServices& services,
                                                             Database& database, std::string_view login,
                                                             const std::vector<std::string>& shipment_ids) {
  auto infos = TRY(allegro_fetch_shipment_details(services, login, shipment_ids));
  // Nobody signed in: the details are still shown, only not stored.
  if (auto owner = account_current_user_id(database)) {
    if (auto stored = allegro_store_shipment_details(database, *owner, infos); !stored)
      app_log("WARN", "allegro.shipments", "zapis szczegółów: " + stored.error().display());
  }
  return infos;
}

// An entry with an error is written with just "id" and "error", so a reader must look for "error"
// before expecting the other keys.
void write_shipments_info_json(const std::vector<ShipmentInfo>& infos, json::ReplyWriter& out) {
  out.begin_array();
  for (const auto& info : infos) {
    out.begin_object();
    json::json_map_entry_str(out, "id", info.id);
    if (info.error) {
      json::json_map_entry_str(out, "error", *info.error);
    } else {
      json::json_map_entry_opt_str(out, "carrier", info.carrier);
      json::json_entry_str_list(out, "transport", info.transport);
      json::json_map_entry_opt_str(out, "createdDate", info.created_date);
      json::json_entry_bool(out, "canceled", info.canceled);
      json::json_map_entry_opt_str(out, "canceledDate", info.canceled_date);
      json::json_entry_str_list(out, "waybills", info.waybills);
    }
    out.end_object();
  }
  out.end_array();
}

// Unlike allegro_get_shipments_info, this needs a signed-in user, since the candidates are looked
// up by owner.
Result<std::int64_t> allegro_sync_shipment_details(const AllegroShippingServices& services, Database& database,
                                                   std::optional<std::uint32_t> limit) {
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  std::int64_t effective = limit.value_or(kDefaultSyncLimit);
  // The upper bound is the same one the fetch cuts at, so a candidate list within `effective`
  // loses no ids there, even if all belong to one account. A limit of 0 becomes 1.
  effective = std::clamp<std::int64_t>(effective, 1, static_cast<std::int64_t>(kDetailsBatchLimit));
  std::map<std::string, std::vector<std::string>> by_account;  // ascending byte order of the names
  {
    // The inner block ends the lock before the network requests start. It must also be gone before
    // allegro_store_shipment_details, which takes the lock itself.
    auto held = TRY(db_lock_connection(database, "shipment.details.database_lock"));
    auto rows = TRY(shipments::shipment_details_candidates(held.connection, *owner, kWzaProvider, effective));
    // Grouping lets each account be fetched with its own token, obtained once per group.
    for (auto& [account, id] : rows) by_account[std::move(account)].push_back(std::move(id));
  }
  std::int64_t total = 0;
  for (const auto& [account, ids] : by_account) {
    auto infos = allegro_fetch_shipment_details(services, account, ids);
    // A fetch that fails as a whole, for example for want of a token, costs only this account; the
    // loop goes on with the next.
    if (!infos) {
      app_log("WARN", "allegro.shipments", account + ": " + infos.error().display());
      continue;
    }
    // A store failure, by contrast, ends the sync with that error and the total so far is not
    // reported.
    total += TRY(allegro_store_shipment_details(database, *owner, *infos));
  }
  return total;
}

}  // namespace kx::allegro
