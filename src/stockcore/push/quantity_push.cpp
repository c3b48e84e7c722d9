// stockcore/push/quantity_push.cpp
#include "stockcore/push/quantity_push.h"

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/row.h"
#include "db/statement.h"
#include "integrations/allegro/orders.h"
#include "integrations/erli/client.h"
#include "platform/uuid.h"
#include "server/account/token_lookup.h"
#include "support/http_client.h"
#include "support/in_flight.h"
#include "support/integration_http.h"
#include "support/time.h"

namespace kx::stockcore {
namespace {

constexpr std::string_view kAllegroMedia = "application/vnd.allegro.public.v1+json";
constexpr std::chrono::seconds kPushRequestTimeout{20};

// Offer ids per account, in link order; accounts in key order.
using AccountOffers = std::map<std::string, std::vector<std::string>>;

std::optional<HttpClient> push_client(std::string& error) {
  HttpClientOptions options;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kPushRequestTimeout);
  if (auto client = HttpClient::create(options)) return std::move(*client);
  auto fallback = HttpClient::create(HttpClientOptions{});
  if (fallback) return std::move(*fallback);
  error = fallback.error().display();
  return std::nullopt;
}

// The words of a refused answer: Allegro's errors[0].userMessage (else its
// message); Erli's "message", "detail" or "error" (the first present text).
// None when the body carries none (a bare page, an empty body).
std::optional<std::string> allegro_words(std::string_view body) {
  auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  return allegro::allegro_error_text(parsed);
}

std::optional<std::string> erli_words(std::string_view body) {
  auto parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return std::nullopt;
  for (const char* name : {"message", "detail", "error"}) {
    auto found = parsed.find(name);
    if (found != parsed.end() && found->is_string() && !found->get_ref<const std::string&>().empty())
      return found->get<std::string>();
  }
  return std::nullopt;
}

// "{platform} {status}: {words}" (the first 200 characters of the words),
// or "{platform} {status}" when the answer gave none.
std::string refusal_text(std::string_view platform, long status, const std::optional<std::string>& words) {
  std::string text = std::string(platform) + " " + allegro::http_status_text(status);
  if (words && !words->empty()) text += ": " + erli::erli_first_chars(*words, 200);
  return text;
}

std::string new_command_id(const StockMarketServices& services) {
  if (services.new_command_id) return services.new_command_id();
  auto id = uuid_v4_text();
  return id ? *id : std::string();
}

// The product a push is for, when it keeps its Allegro commands in
// stock_push_commands; none: every command takes a new id.
struct CommandJournal {
  Database* database = nullptr;
  std::string_view owner;
  std::int64_t product_id = 0;
};

// The id of the command that sets `quantity` on `offers` of the account:
// the one of an earlier command of the same change whose answer never came
// (Allegro runs a command id once, so sending it again makes no second
// change), else a new one, recorded before it is sent. A record that could
// not be written gives none: nothing is sent.
std::optional<std::string> command_id_for(const CommandJournal& journal, const StockMarketServices& services,
                                          const std::string& account, const std::string& offers,
                                          std::int64_t quantity) {
  if (!journal.database) return new_command_id(services);
  auto locked = journal.database->lock();
  if (locked.poisoned()) return std::nullopt;
  sqlite3* connection = locked.connection;
  auto earlier = Statement::prepare_cached(connection,
                                           "SELECT command_id FROM stock_push_commands WHERE owner = ?1 AND "
                                           "product_id = ?2 AND account = ?3 AND offers = ?4 AND quantity = ?5");
  if (!earlier || !earlier->bind_all(journal.owner, journal.product_id, account, offers, quantity)) return std::nullopt;
  auto found = earlier->step();
  if (!found) return std::nullopt;
  if (*found) {
    auto id = row_get_string(earlier->row(), 0);
    if (id && !id->empty()) return *id;
  }
  std::string id = new_command_id(services);
  if (id.empty()) return std::nullopt;
  auto recorded = db_execute_cached(connection,
                                    "INSERT OR REPLACE INTO stock_push_commands (owner, product_id, account, offers, "
                                    "quantity, command_id, sent_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                    journal.owner, journal.product_id, account, offers, quantity, id,
                                    format_rfc3339_utc(services.clock_or_system().now_utc()));
  if (!recorded) return std::nullopt;
  return id;
}

// Allegro answered the command: whether it took it or refused it, the id
// is done with. A failure leaves the row (the next push sends the same
// command again, which Allegro runs once) and is the result.
SqlStatus command_answered(const CommandJournal& journal, const std::string& account, const std::string& command_id) {
  if (!journal.database) return {};
  auto locked = journal.database->lock();
  if (locked.poisoned()) return {};
  auto forgotten = db_execute_cached(locked.connection,
                                     "DELETE FROM stock_push_commands WHERE owner = ?1 AND product_id = ?2 AND "
                                     "account = ?3 AND command_id = ?4",
                                     journal.owner, journal.product_id, account, command_id);
  if (!forgotten) return sql_fail(std::move(forgotten).error());
  return {};
}

void push_allegro(const HttpClient& client, const StockMarketServices& services, const CommandJournal& journal,
                  const std::string& account, const std::vector<std::string>& offer_ids, std::int64_t quantity,
                  PushOutcome& outcome) {
  if (!services.token) {
    outcome.error = std::string(kTokenUnavailable);
    return;
  }
  auto token = services.token("allegro", account);
  if (!token) {
    outcome.error = token.error().text;
    return;
  }
  auto bearer = bearer_header_value(*token);
  if (!bearer) {
    outcome.error = bearer.error().text;
    return;
  }
  nlohmann::json offers = nlohmann::json::array();
  for (const auto& id : offer_ids) offers.push_back({{"id", id}});
  const nlohmann::json body = {
      {"modification", {{"changeType", "FIXED"}, {"value", quantity}}},
      {"offerCriteria", nlohmann::json::array({{{"offers", offers}, {"type", "CONTAINS_OFFERS"}}})},
  };
  auto command_id = command_id_for(journal, services, account, offers.dump(), quantity);
  if (!command_id) {
    outcome.error = "Allegro: nie udało się zapisać polecenia zmiany stanu";
    return;
  }
  HttpRequest request;
  request.method = "PUT";
  request.url = services.allegro_api_base + "/sale/offer-quantity-change-commands/" +
                percent_encode_url_component(*command_id);
  request.headers = {{"Authorization", *bearer},
                     {"Accept", std::string(kAllegroMedia)},
                     {"Content-Type", std::string(kAllegroMedia)}};
  if (is_valid_header_value(services.client_identification))
    request.headers.push_back({"User-Agent", services.client_identification});
  request.body = body.dump();
  // A rate limit or a server error is retried as every Allegro call is
  // (Retry-After, else 1, 2, 4... s; at most 30 s, 5 retries), on the
  // services' clock; the same command id makes a repeat one command.
  auto reply = allegro::allegro_send_with_retry(client, request, services.clock_or_system());
  if (!reply) {
    outcome.error = "Allegro: " + reply.error().text;
    return;
  }
  // A 5xx may come after Allegro took the command: its id stays.
  if (reply->status < 500)
    if (auto forgotten = command_answered(journal, account, *command_id); !forgotten)
      outcome.error = std::string(kRecordFailure) + forgotten.error().message;
  if (reply->status >= 200 && reply->status <= 299) {
    outcome.pushed += static_cast<std::int64_t>(offer_ids.size());
    return;
  }
  outcome.error = refusal_text("Allegro", reply->status, allegro_words(reply->body));
}

void push_erli(const HttpClient& client, const StockMarketServices& services, const std::string& account,
               const std::vector<std::string>& offer_ids, std::int64_t quantity, PushOutcome& outcome) {
  if (!services.token) {
    outcome.error = std::string(kTokenUnavailable);
    return;
  }
  auto token = services.token("erli", account);
  if (!token) {
    outcome.error = token.error().text;
    return;
  }
  auto bearer = bearer_header_value(*token);
  if (!bearer) {
    outcome.error = bearer.error().text;
    return;
  }
  const std::string body = nlohmann::json{{"stock", quantity}}.dump();
  for (const auto& offer_id : offer_ids) {
    HttpRequest request;
    request.method = "PATCH";
    request.url = services.erli_api_base + "/products/" + percent_encode_url_component(offer_id);
    request.headers = {{"Authorization", *bearer},
                       {"Accept", "application/json"},
                       {"Content-Type", "application/json"}};
    request.body = body;
    auto reply = client.send(request);
    if (!reply) {
      outcome.error = "Erli: " + reply.error().display();
      continue;
    }
    if (reply->status >= 200 && reply->status <= 299) {
      ++outcome.pushed;
      continue;
    }
    const std::string status = allegro::http_status_text(reply->status);
    if ((reply->status == 401 || reply->status == 403) && services.report_auth_error) {
      services.report_auth_error("erli", account, static_cast<std::uint16_t>(reply->status),
                                 "Erli PATCH /products/{id} zwrocilo " + status + ": " +
                                     erli::erli_first_chars(reply->body, 180));
    }
    outcome.error = refusal_text("Erli", reply->status, erli_words(reply->body));
  }
}

PushOutcome push_quantity(const std::vector<OfferLink>& links, const StockMarketServices& services,
                          const CommandJournal& journal, std::int64_t quantity) {
  PushOutcome outcome;
  if (links.empty()) return outcome;

  // Links without an account take the first login of their platform.
  std::map<std::string, std::optional<std::string>> first_login;
  AccountOffers allegro_offers;
  AccountOffers erli_offers;
  bool any = false;
  for (const auto& link : links) {
    std::string account = link.account;
    if (account.empty()) {
      auto found = first_login.find(link.marketplace);
      if (found == first_login.end()) {
        std::optional<std::string> login;
        if (services.platform_logins) {
          auto logins = services.platform_logins(link.marketplace);
          if (!logins.empty()) login = logins.front();
        }
        found = first_login.emplace(link.marketplace, std::move(login)).first;
      }
      if (!found->second) continue;
      account = *found->second;
    }
    any = true;
    if (link.marketplace == "allegro") allegro_offers[account].push_back(link.offer_id);
    else if (link.marketplace == "erli") erli_offers[account].push_back(link.offer_id);
  }
  if (!any) return outcome;

  const std::int64_t sent = stock_pushed_value(quantity);
  if (allegro_offers.empty() && erli_offers.empty()) return outcome;
  std::string client_error;
  auto client = push_client(client_error);
  if (!client) {
    outcome.error = (allegro_offers.empty() ? "Erli: " : "Allegro: ") + client_error;
    return outcome;
  }
  for (const auto& [account, offer_ids] : allegro_offers)
    push_allegro(*client, services, journal, account, offer_ids, sent, outcome);
  for (const auto& [account, offer_ids] : erli_offers) push_erli(*client, services, account, offer_ids, sent, outcome);
  return outcome;
}

}  // namespace

PushOutcome stock_push_quantity(const std::vector<OfferLink>& links, const StockMarketServices& services,
                                std::int64_t quantity) {
  return push_quantity(links, services, CommandJournal{}, quantity);
}

SqlStatus stock_mark_pushed_qty(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                std::int64_t quantity) {
  auto marked = db_execute_cached(connection,
                                  "UPDATE stock_products SET last_pushed_qty = ?3 WHERE id = ?1 AND owner = ?2",
                                  product_id, owner, quantity);
  if (!marked) return sql_fail(std::move(marked).error());
  return {};
}

std::int64_t stock_pushed_value(std::int64_t quantity) { return quantity < 0 ? 0 : quantity; }

PushOutcome stock_push_product_quantity(Database& database, const StockMarketServices& services,
                                        std::string_view owner, std::int64_t product_id,
                                        const StepResult<std::vector<OfferLink>>& links, std::int64_t quantity) {
  if (!links) return PushOutcome{0, links.error().text};
  // One push of a product at a time in this process: a second one (a sync
  // beside a quantity command) would send the same change again.
  const InFlightClaim claim("stock_push:" + std::string(owner) + ":" + std::to_string(product_id));
  if (!claim) return PushOutcome{0, std::string(kPushInProgress)};
  PushOutcome outcome = push_quantity(*links, services, CommandJournal{&database, owner, product_id}, quantity);
  // Only what a marketplace took is recorded: nothing after a failure, and
  // nothing when no offer was sent to (no links, links of other
  // marketplaces, links without an account).
  if (outcome.error || outcome.pushed == 0) return outcome;
  auto locked = database.lock();
  if (locked.poisoned()) return outcome;
  if (auto marked = stock_mark_pushed_qty(locked.connection, owner, product_id, stock_pushed_value(quantity)); !marked)
    outcome.error = std::string(kRecordFailure) + marked.error().message;
  return outcome;
}

}  // namespace kx::stockcore
