// integrations/allegro/pickup_candidates.cpp
//
// `get_courier_data` and the carrier names of pickups: see pickups.h. The
// command only reads: a shipment whose details do not come is left out, a
// proposal that does not serve leaves the address {}, delivery services
// that do not come leave the carrier list empty; none of these is logged.

#include <map>
#include <set>
#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/shipments/pickup_repository.h"
#include "integrations/allegro/pickups.h"
#include "integrations/allegro/records_shipping.h"
#include "support/carriers.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/unicode.h"

namespace kx::allegro {
namespace {

constexpr std::string_view kCandidatesPoisoned = "poisoned lock: another task failed inside";

// Upper-cased without blanks, "_" and "-".
std::string carrier_key(std::string_view text) {
  // The separator test runs on single bytes, which is enough because no byte of a multi-byte UTF-8
  // character equals an ASCII one. A tab or other white space stays in the key. "allegro_one" and
  // "Allegro One" both become "ALLEGROONE".
  std::string key;
  for (char c : utf8_to_upper(text)) {
    if (c != ' ' && c != '_' && c != '-') key += c;
  }
  return key;
}

struct CarrierRule {
  std::string_view key;
  std::string_view name;
};
// Keys must be written as carrier_key leaves them, upper-cased and without separators, since they
// are searched for inside such a key. The first hit wins, so order matters: ALLEGROONE has to
// stand before ALLEGRO, or "ALLEGRO_ONE" would be named Allegro Delivery. For the same reason
// "ALLEGRO_INPOST" becomes InPost.
constexpr CarrierRule kCarrierRules[] = {
    {"INPOST", "InPost"},
    {"DPD", "DPD"},
    {"DHL", "DHL"},
    {"UPS", "UPS"},
    {"ORLEN", "ORLEN Paczka"},
    {"RUCH", "ORLEN Paczka"},
    {"POCZTA", "Poczta Polska"},
    {"PACKETA", "Packeta"},
    {"ZASILKOVNA", "Packeta"},
    {"WEDO", "WeDo"},
    {"EXPRESSONE", "Express One"},
    {"GLS", "GLS"},
    {"FEDEX", "FedEx"},
    {"ALLEGROONE", "Allegro One"},
    {"ALLEGRO", "Allegro Delivery"},
};

// The lock for one local read. A broken lock fails with the plain text,
// which reaches the interface as an Integration failure.
template <class Work>
auto with_candidates_lock(Database& database, Work work) -> decltype(work(std::declval<sqlite3*>())) {
  // `locked` stays in scope until `work` has produced its result, so `work` should return plain
  // data and not keep the connection.
  auto locked = database.lock();
  if (locked.poisoned()) return fail(app_error_from_message(kCandidatesPoisoned));
  return work(locked.connection);
}

// Loads (order id, shipment id) pairs, the order in which entry_of reads them. The owner is looked
// up before the lock is taken, because that call gets the Database itself and not the locked
// connection.
Result<std::vector<std::pair<std::string, std::string>>> account_pairs(Database& database, std::string_view login) {
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  return with_candidates_lock(database, [&](sqlite3* connection) {
    return shipments::allegro_account_shipment_pairs_load(connection, *owner, login);
  });
}

// Folds three failures into nullopt: a request that cannot be built, a send that fails and a
// status outside 200-299. Callers therefore cannot tell a 404 from a lost connection and simply go
// on without the data.
std::optional<HttpResponse> get_ok(const HttpClient& client, const AllegroPickupServices& services,
                                   std::string_view token, std::string path) {
  auto request = allegro_request("GET", allegro_url(services.endpoints.api_base, path), token,
                                 services.endpoints.client_identification);
  if (!request) return std::nullopt;
  auto response = client.send(*request);
  if (!response || response->status < 200 || response->status > 299) return std::nullopt;
  return std::move(*response);
}

CourierShipmentEntry entry_of(const std::pair<std::string, std::string>& pair, const ShipmentDetail& detail) {
  CourierShipmentEntry entry;
  entry.order_id = pair.first;
  entry.shipment_id = pair.second;
  entry.carrier_code = detail.carrier.value_or("");
  entry.program = pickup_carrier_display_name(entry.carrier_code);
  // The first transport name is the carrier; when the list is missing or starts with an empty
  // name, the program stands in. The label functions rely on this equality to avoid printing one
  // name twice.
  entry.carrier = detail.transport && !detail.transport->empty() && !detail.transport->front().empty()
                      ? detail.transport->front()
                      : entry.program;
  if (detail.packages) {
    // The first package that has a waybill speaks for the whole shipment. If none has one, the
    // field stays empty and state_text reports the shipment as merely created.
    for (const auto& package : *detail.packages) {
      if (package.waybill) {
        entry.waybill = package.waybill;
        break;
      }
    }
  }
  entry.created_date = detail.created_date;
  entry.canceled = detail.canceled_date.has_value();
  // A missing flag counts as not available; an InPost shipment can still join a group in
  // allegro_courier_data.
  entry.pickup_available = detail.pickup_available.value_or(false);
  return entry;
}

// Program first, then the carrier if it adds something: "Allegro Delivery, DPD", but just "DPD"
// when both are DPD.
std::string entry_label(const CourierShipmentEntry& entry) {
  if (entry.carrier.empty() || entry.carrier == entry.program) return entry.program;
  return entry.program + ", " + entry.carrier;
}

std::string state_text(const CourierShipmentEntry& entry) {
  // Cancellation is tested first because a canceled shipment may still carry a waybill and would
  // otherwise read as registered with the courier.
  if (entry.canceled) return "Anulowana (" + entry_label(entry) + ")";
  if (entry.waybill) return "Zarejestrowana u kuriera (" + entry_label(entry) + ")";
  return "Przesyłka utworzona (" + entry_label(entry) + ")";
}

// Carrier first, the reverse of entry_label: "DPD · Allegro Delivery".
std::string group_label(const CourierGroup& group) {
  if (group.carrier.empty() || group.carrier == group.program) return group.carrier;
  return group.carrier + " \u00B7 " + group.program;
}

}  // namespace

// Matches anywhere in the normalised key, so "In-Post" and "paczkomaty_inpost" both pass.
bool is_inpost_carrier(std::string_view text) {
  const std::string key = carrier_key(text);
  return key.find("INPOST") != std::string::npos || key.find("PACZKOMAT") != std::string::npos;
}

std::vector<std::string> carrier_code_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // `start` may equal the size, after a trailing separator or for empty text; substr is still
  // valid there and gives an empty piece, which is dropped. The next step sets `start` to size + 1
  // and ends the loop. "EXPRESS__ONE" gives "Express" and "One".
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("_- ", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      std::size_t at = 0;
      std::string word;
      // Decoding moves `at` past the first character, however many bytes it has, so the
      // lower-casing below starts at the second one.
      if (auto first = utf8_decode_next(piece, at)) {
        utf8_append_upper(word, *first);
      } else {
        word += piece.front();  // not UTF-8: kept as it is
        at = 1;
      }
      word += utf8_to_lower(piece.substr(at));
      words.push_back(std::move(word));
    }
    start = end + 1;
  }
  return words;
}

// Tries the rules on the normalised key, then falls back to the words of the original id, whose
// separators the key has lost: "FOO_BAR" becomes "Foo Bar".
std::string delivery_service_carrier_name(std::string_view carrier_id) {
  const std::string key = carrier_key(carrier_id);
  for (const auto& rule : kCarrierRules) {
    if (key.find(rule.key) != std::string::npos) return std::string(rule.name);
  }
  std::string name;
  for (const auto& word : carrier_code_words(carrier_id)) {
    if (!name.empty()) name += ' ';
    name += word;
  }
  return name;
}

// Local reads finish and give up the lock before the requests that follow them, so the database is
// not held during network waits. A failed token, HTTP client, owner lookup or local read fails the
// whole command.
Result<CourierData> allegro_courier_data(Database& database, const AllegroPickupServices& services,
                                         std::string_view login) {
  auto token = allegro_account_token(services.token_source, login);
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  auto client = TRY(integration_http_client());
  auto owner = account_current_user_id(database);
  if (!owner) return fail(app_error_from_step(std::move(owner).error()));
  // Shipment ids the repository reports as already picked for this owner and login; they are kept
  // out of the groups below but still appear in `created`.
  const auto picked = TRY(with_candidates_lock(
      database, [&](sqlite3* connection) { return shipments::pickup_picked_shipment_ids(connection, *owner, login); }));
  const auto pairs = TRY(account_pairs(database, login));

  CourierData data;
  for (const auto& pair : pairs) {
    // One request per shipment, sent one after another. Encoding the id keeps a character such as
    // "/" from changing the path.
    auto response =
        get_ok(client, services, *token, "/shipment-management/shipments/" + percent_encode_url_component(pair.second));
    if (!response) continue;
    auto detail = json::from_bytes<ShipmentDetail>(response->body);
    if (!detail) continue;
    data.created.push_back(entry_of(pair, *detail));
  }

  // Keyed by (program, carrier), so one carrier under two programs makes two groups, and the
  // groups come out sorted by program, then carrier.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> groups;
  std::optional<std::string> representative;
  for (const auto& entry : data.created) {
    if (entry.canceled) continue;
    // InPost shipments join even without the pickup flag. Both fields are checked because
    // `carrier` may hold a transport name while the code still names InPost.
    if (!entry.pickup_available && !is_inpost_carrier(entry.carrier) && !is_inpost_carrier(entry.carrier_code))
      continue;
    if (picked.contains(entry.shipment_id)) continue;
    groups[{entry.program, entry.carrier}].push_back(entry.shipment_id);
    // Taken from the first shipment that joins a group, in the order of `created`, not in the
    // sorted order of the map.
    if (!representative) representative = entry.order_id;
  }

  // The pairs are read once more for the address: when no shipment joined
  // a group, the first active shipment's order gives the proposal.
  const auto pairs_again = TRY(account_pairs(database, login));
  // This order did not pass the filters above; its shipment may even be one whose details did not
  // come. Without any pairs no proposal is requested.
  if (!representative && !pairs_again.empty()) representative = pairs_again.front().first;
  if (representative) {
    auto response = get_ok(client, services, *token,
                           "/shipment-management/delivery-proposals/" + percent_encode_url_component(*representative));
    if (response) {
      // With exceptions switched off, a malformed body gives a discarded value, which is not an
      // object and so leaves the address untouched.
      auto proposal = nlohmann::json::parse(response->body, nullptr, false);
      if (proposal.is_object()) {
        auto suggested = proposal.find("suggestedInput");
        if (suggested != proposal.end() && suggested->is_object()) {
          auto sender = suggested->find("sender");
          // Copied as it came, whatever its JSON type.
          if (sender != suggested->end()) data.address = *sender;
        }
      }
    }
  }

  // The key is (program, carrier) while CourierGroup takes the carrier first, hence the swap. The
  // id lists are moved out, so `groups` must not be read afterwards.
  for (auto& [key, ids] : groups) data.groups.push_back(CourierGroup{key.second, key.first, std::move(ids)});

  // Only a header that cannot be built fails the command here.
  auto services_request =
      TRY(allegro_request("GET", allegro_url(services.endpoints.api_base, "/shipment-management/delivery-services"),
                          *token, services.endpoints.client_identification));
  // The set sorts the names and merges ids that map to one name: ORLEN and RUCH give a single
  // "ORLEN Paczka".
  std::set<std::string> names;
  if (auto response = client.send(services_request); response && response->status >= 200 && response->status <= 299) {
    if (auto reply = json::from_bytes<DsResp>(response->body)) {
      for (const auto& service : reply->services) {
        if (service.carrier_id && !service.carrier_id->empty()) {
          names.insert(delivery_service_carrier_name(*service.carrier_id));
        }
      }
    }
  }
  data.carriers.assign(names.begin(), names.end());
  return data;
}

// Status, group label and count are derived here while writing, so they cannot drift from the
// stored fields. Groups, carriers and address go under "prep", beside "created".
void write_courier_data_json(const CourierData& data, json::ReplyWriter& out) {
  out.begin_object();
  out.key("created");
  out.begin_array();
  for (const auto& entry : data.created) {
    out.begin_object();
    json::json_map_entry_str(out, "orderId", entry.order_id);
    json::json_map_entry_str(out, "shipmentId", entry.shipment_id);
    json::json_map_entry_str(out, "carrier", entry.carrier);
    json::json_map_entry_str(out, "program", entry.program);
    json::json_map_entry_opt_str(out, "waybill", entry.waybill);
    json::json_map_entry_opt_str(out, "createdDate", entry.created_date);
    json::json_entry_bool(out, "canceled", entry.canceled);
    json::json_entry_bool(out, "pickupAvailable", entry.pickup_available);
    json::json_map_entry_str(out, "status", state_text(entry));
    out.end_object();
  }
  out.end_array();
  out.key("prep");
  out.begin_object();
  out.key("groups");
  out.begin_array();
  for (const auto& group : data.groups) {
    out.begin_object();
    json::json_map_entry_str(out, "carrier", group.carrier);
    json::json_map_entry_str(out, "program", group.program);
    json::json_map_entry_str(out, "label", group_label(group));
    json::json_entry_str_list(out, "shipmentIds", group.shipment_ids);
    json::json_entry_u64(out, "count", group.shipment_ids.size());
    out.end_object();
  }
  out.end_array();
  json::json_entry_str_list(out, "carriers", data.carriers);
  json::json_entry_value(out, "address", data.address);
  out.end_object();
  out.end_object();
}

}  // namespace kx::allegro
