// list_offers on a generated register of 50,000 offers (two owners, three
// platforms, four accounts each, every status), dispatched through the
// router as the interface calls it, reply writing included, each beside its
// floor measured in the same process on the same connection:
//   default page          < 20 ms   beside the bare read of the same 20 rows by id
//   status+platform+account < 20 ms beside the bare read of the same 20 rows by id
//   search                < 80 ms   beside the bare LIKE scan of the same four texts
// Medians of 31 single calls after 3 warm-up calls; ratio = command / floor.
//
//   cmake --build build --target kx_domain_offers_bench && build/bench/offers/kx_domain_offers_bench
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_register.h"
#include "bench_support.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "domain/offers/offer_list_commands.h"
#include "domain/offers/offer_list_page.h"
#include "lib/app_context.h"
#include "lib/router.h"

namespace {

using namespace kx;
namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kOffers = 50'000;
// The id floor and the bare page statement below both select these columns, so the two timings
// read the same width of row.
constexpr const char* kColumns =
    "id, source_platform, account_name, external_offer_id, marketplace, title, sku, ean, status, sync_status, "
    "price_amount, currency, available_quantity, tax_rate, category, brand, condition_code, description, "
    "validation_issues, revision, created_at, updated_at, external_updated_at, primary_image_url, details_loaded_at";

// Failure becomes an exception that main does not catch, so the run ends there and no figure is
// printed for work that did not succeed.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// The generator has a fixed seed and the other values derive from i, so repeated runs of one build
// time the same register.
void seed(Database& database) {
  const std::vector<std::string> platforms = {"allegro", "erli", "inpost_merchant"};
  const std::vector<std::string> statuses = {"DRAFT", "READY", "ACTIVE", "PAUSED", "ENDED", "ERROR"};
  const std::vector<std::string> words = {"Kubek",    "Miska",   "Talerz",   "Łyżka",   "Dzbanek", "Garnek",
                                          "Patelnia", "Czajnik", "Szklanka", "Widelec", "Nóż",     "Deska"};
  std::mt19937 random(50000);
  auto locked = database.lock();
  // One transaction covers all the inserts; without it SQLite would commit each of the 50,000 rows
  // separately.
  check(db_exec(locked.connection, "BEGIN").has_value(), "begin");
  // ?2 appears twice, so marketplace repeats the platform and the fourteen bound values fill
  // fifteen columns.
  auto insert = Statement::prepare(
      locked.connection,
      "INSERT INTO offers (owner, source_platform, account_name, external_offer_id, marketplace, title, sku, ean, "
      "status, sync_status, price_amount, currency, available_quantity, tax_rate, brand, condition_code, "
      "description, validation_issues, revision, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?2, ?5, ?6, ?7, ?8, "
      "'SYNCED', ?9, ?10, ?11, '23', ?12, 'NEW', ?13, '[]', 1, '2026-01-01T00:00:00+00:00', ?14)");
  check(insert.has_value(), "prepare insert");
  for (int i = 0; i < kOffers; ++i) {
    const std::string owner = i % 2 ? "owner-b" : "owner-a";
    const std::string& platform = platforms[random() % platforms.size()];
    // Gives accounts such as allegro-konto-0 to allegro-konto-3. The filtered case below names
    // allegro-konto-1, so a change to this pattern must be carried over there.
    const std::string account = platform + "-konto-" + std::to_string(random() % 4);
    std::string title =
        words[random() % words.size()] + " " + words[random() % words.size()] + " " + std::to_string(random() % 1000);
    char updated[40];
    // Days stop at 28, so each date is valid in every month. Row i = 13 gets 2026-02-14T13:13. The
    // four cycles repeat together after 840 rows, so many offers share an updated_at and only the
    // id settles their order.
    std::snprintf(updated, sizeof updated, "2026-%02d-%02dT%02d:%02d:00+00:00", 1 + i % 12, 1 + i % 28, i % 24, i % 60);
    // Prices run from 0.00 to 999.99. Every tenth row is in EUR, and as those rows have an even i
    // they all belong to owner-a, whose 25,000 offers thus hold 5,000 in EUR; owner-b has PLN
    // only.
    check(insert
              ->bind_all(owner, platform, account, "ext-" + std::to_string(i), title, "SKU-" + std::to_string(i),
                         "590" + std::to_string(1'000'000 + i), statuses[random() % statuses.size()],
                         static_cast<double>(random() % 100'000) / 100.0, i % 10 ? "PLN" : "EUR",
                         static_cast<std::int64_t>(random() % 50), "Marka " + std::to_string(random() % 40),
                         "<p>" + title + " opis</p>", std::string(updated))
              .has_value(),
          "bind");
    check(insert->step().has_value(), "insert");
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // row's bind depends on this.
    insert->reset();
  }
  check(db_exec(locked.connection, "COMMIT").has_value(), "commit");
  // Runs after the load so that the query planner's statistics describe the full table instead of
  // an empty one.
  check(db_exec(locked.connection, "ANALYZE").has_value(), "analyze");
}

double time_ms(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The three untimed calls let caches and prepared statements settle before timing starts. An odd
// number of runs leaves one middle value, so a few slow outliers do not move the result.
double median_ms(const std::function<void()>& work) {
  for (int i = 0; i < 3; ++i) work();
  std::vector<double> runs;
  for (int i = 0; i < 31; ++i) runs.push_back(time_ms(work));
  return bench::median(runs);
}

}  // namespace

int main() {
  auto fresh = bench::fresh_register("kx-bench-offers-");
  if (!fresh.database) return 1;
  const fs::path folder = fresh.folder;
  std::shared_ptr<Database> database = fresh.database;
  seed(*database);
  // The router refers to this context, so it is declared first and outlives the router.
  AppContext context;
  context.database = database;
  Router router(context);
  register_offer_list_commands(router);

  // Sends one query and returns the parsed reply. The reply starts as a failure, so a command that
  // never answers is caught by the check. The callback writes to a local variable, so the answer
  // has to arrive before dispatch returns. Building the message and parsing the reply fall inside
  // the timed call.
  auto list = [&](const Json& query) {
    CommandReply reply = CommandReply::failure("no reply");
    router.dispatch(CommandMessage{"list_offers", Json{{"query", query}}},
                    ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
    check(reply.ok, reply.body);
    return Json::parse(reply.body);
  };
  // The bare read of the page's rows through the primary key.
  auto rows_by_id = [&](const std::vector<std::int64_t>& ids) {
    // The ids are written into the text, so ids 7 and 5 give "IN (7,5)". The text stays the same
    // for one page, which lets the cached statement be reused on each call.
    std::string sql = std::string("SELECT ") + kColumns + " FROM offers WHERE id IN (";
    for (std::size_t i = 0; i < ids.size(); ++i) sql += (i ? "," : "") + std::to_string(ids[i]);
    sql += ") ORDER BY updated_at DESC, id DESC";
    // The SQL is captured by value because the local string is gone once rows_by_id returns; the
    // database is captured by reference and must outlive the closure.
    return [&database, sql] {
      auto locked = database->lock();
      auto statement = Statement::prepare_cached(locked.connection, sql);
      check(statement.has_value(), "prepare floor");
      int rows = 0;
      while (statement->step().value_or(false)) ++rows;
      // The floor stands for a full page of 20, so each case timed with it must match at least 20
      // offers.
      check(rows == 20, "floor rows");
    };
  };
  auto ids_of = [](const Json& page) {
    std::vector<std::int64_t> ids;
    for (const auto& offer : page["offers"]) ids.push_back(offer["id"].get<std::int64_t>());
    return ids;
  };

  // An explicit empty object, since a default-constructed Json would be null.
  const Json plain = Json::object();
  // About 25,000 / 6 / 3 / 4, or some 347 of owner-a's offers, should match, well over the 20 that
  // the floor requires.
  const Json filtered = {{"status", "ACTIVE"}, {"platforms", {"allegro"}}, {"accounts", {"allegro-konto-1"}}};
  // A title matches when its second word is Garnek and its number is 12 or 120 to 129, so roughly
  // 25,000 / 12 * 11 / 1000, or 23 offers, are expected.
  const Json searched = {{"search", " garnek 12"}};

  // The load shows how busy the machine was during the run; -1.00 means that it could not be read.
  std::printf("register: %d offers, load: %.2f (1-minute average)\n", kOffers, [] {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : -1.0;
  }());
  std::printf("%-34s %10s %10s %8s %8s\n", "case", "median ms", "floor ms", "ratio", "target");
  // A ratio of 10.0 means the command took ten times its floor, and a zero floor prints 0 instead
  // of dividing. MISSED is only printed; it does not change the exit code.
  auto report = [](const char* name, double command, double floor, double target) {
    std::printf("%-34s %10.3f %10.3f %8.1f %6.0f ms %s\n", name, command, floor, floor > 0 ? command / floor : 0,
                target, command < target ? "met" : "MISSED");
  };

  for (const auto& [name, query] : {std::pair<const char*, Json>{"default page", plain},
                                    std::pair<const char*, Json>{"status + platform + account", filtered}}) {
    // One untimed call supplies the ids, so the floor reads exactly the rows that the command
    // returned.
    Json page = list(query);
    auto floor = rows_by_id(ids_of(page));
    double command = median_ms([&] { list(query); });
    report(name, command, median_ms(floor), 20);
  }
  {
    Json page = list(searched);
    std::string pattern = "%garnek 12%";
    // The pattern starts with a wildcard, so no index can narrow the text match and each of the
    // owner's rows may need testing. That makes it a fair floor for the search.
    auto scan = [&] {
      auto locked = database->lock();
      auto statement = Statement::prepare_cached(
          locked.connection,
          "SELECT COUNT(*) FROM offers WHERE owner = ?1 AND (LOWER(title) LIKE ?2 OR LOWER(sku) LIKE ?2 OR "
          "LOWER(COALESCE(ean, '')) LIKE ?2 OR LOWER(COALESCE(brand, '')) LIKE ?2)");
      check(statement.has_value() && statement->bind_all("owner-a", pattern).has_value(), "prepare scan");
      check(statement->step().value_or(false), "scan");
      // Both sides must find the same number of offers, or the ratio would compare different work.
      // A failed read becomes -1, which no total can equal.
      check(row_get_i64(statement->row(), 0).value_or(-1) == page["total"].get<std::int64_t>(), "scan total");
    };
    double command = median_ms([&] { list(searched); });
    report("search", command, median_ms(scan), 80);
    std::printf("search matches: %lld\n", static_cast<long long>(page["total"].get<std::int64_t>()));
  }
  // Where the time goes: each statement the page runs, timed bare with the
  // same text and values (rows stepped, nothing mapped).
  auto statement_ms = [&](const std::string& sql, std::vector<std::string> values) {
    return median_ms([&] {
      auto locked = database->lock();
      auto statement = Statement::prepare_cached(locked.connection, sql);
      check(statement.has_value(), sql);
      for (std::size_t i = 0; i < values.size(); ++i) {
        // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
        check(statement->bind_text(static_cast<int>(i) + 1, values[i]).has_value(), "bind");
      }
      // The page statement is recognised by its text, so this string must match the one built
      // below. Its two extra parameters follow the filter values: with two values, the limit is
      // parameter 3 and the offset 4. They are bound apart because values holds only text.
      if (sql.find("LIMIT ? OFFSET ?") != std::string::npos) {
        check(statement->bind_i64(static_cast<int>(values.size()) + 1, 20).has_value(), "bind limit");
        check(statement->bind_i64(static_cast<int>(values.size()) + 2, 0).has_value(), "bind offset");
      }
      while (statement->step().value_or(false)) {}
    });
  };
  // The page's own pass without a search, stepped bare: what the command
  // adds to it is grouping, the labels, the page's rows and the reply.
  std::printf("pass over the list index, bare (ms): %.3f\n",
              statement_ms("SELECT id, updated_at, source_platform, account_name, status, currency, 1, CASE WHEN "
                           "status = 'ACTIVE' THEN price_amount * available_quantity END FROM offers INDEXED BY "
                           "idx_offers_owner_list WHERE owner = ?",
                           {"owner-a"}));
  for (const auto& [name, query] : {std::pair<const char*, Json>{"default page", plain},
                                    std::pair<const char*, Json>{"status + platform + account", filtered},
                                    std::pair<const char*, Json>{"search", searched}}) {
    offers::OfferListQuery parsed;
    parsed.search = query.contains("search") ? std::optional<std::string>(query["search"]) : std::nullopt;
    // Any status in the query becomes Active, which fits because ACTIVE is the only one used
    // above; another status there needs a mapping here.
    if (query.contains("status")) parsed.status = offers::OfferStatus::Active;
    if (query.contains("platforms")) parsed.platforms = query["platforms"].get<std::vector<std::string>>();
    if (query.contains("accounts")) parsed.accounts = query["accounts"].get<std::vector<std::string>>();
    using Scope = offers::OfferListFilterScope;
    // The statements that count platforms, accounts or statuses each take the condition without
    // their own filter, so that the choices not selected are counted too.
    auto all = offers::offer_list_filter_sql("owner-a", parsed, Scope::All);
    auto no_platforms = offers::offer_list_filter_sql("owner-a", parsed, Scope::WithoutPlatforms);
    auto no_accounts = offers::offer_list_filter_sql("owner-a", parsed, Scope::WithoutAccounts);
    auto no_status = offers::offer_list_filter_sql("owner-a", parsed, Scope::WithoutStatus);
    // The condition goes inside the subquery, where offers is the only table. After the join, an
    // unqualified owner would be ambiguous, as integrations has that column too. An empty
    // display_name falls back to the account name for the label.
    auto accounts_sql = [](const std::string& condition) {
      return "SELECT COALESCE(o.account_name, '') AS account_key, COALESCE(NULLIF(i.display_name, ''), "
             "COALESCE(o.account_name, '')) AS account_label, COUNT(*), GROUP_CONCAT(DISTINCT o.source_platform) "
             "FROM (SELECT * FROM offers WHERE " +
             condition +
             ") o LEFT JOIN integrations i ON i.owner = o.owner AND i.platform = o.source_platform AND (i.login = "
             "o.account_name OR i.display_name = o.account_name OR i.integration_id = o.account_name) GROUP BY "
             "COALESCE(o.account_name, ''), COALESCE(NULLIF(i.display_name, ''), COALESCE(o.account_name, '')) "
             "ORDER BY COUNT(*) DESC, account_label";
    };
    // All seven medians are taken before the line is printed. C++ does not fix the order in which
    // arguments are evaluated, so no timing may rely on another having run first.
    std::printf(
        "%s, statement by statement (ms): count %.3f, page %.3f, platforms %.3f, accounts (all) %.3f, "
        "accounts %.3f, statuses %.3f, stock %.3f\n",
        name, statement_ms("SELECT COUNT(*) FROM offers WHERE " + all.sql, all.values),
        statement_ms(std::string("SELECT ") + kColumns + " FROM offers WHERE " + all.sql +
                         " ORDER BY updated_at DESC, id DESC LIMIT ? OFFSET ?",
                     all.values),
        statement_ms("SELECT source_platform, COUNT(*) FROM offers WHERE " + no_platforms.sql +
                         " GROUP BY source_platform ORDER BY COUNT(*) DESC, source_platform",
                     no_platforms.values),
        statement_ms(accounts_sql("owner = ?"), {"owner-a"}),
        statement_ms(accounts_sql(no_accounts.sql), no_accounts.values),
        statement_ms("SELECT status, COUNT(*) FROM offers WHERE " + no_status.sql + " GROUP BY status",
                     no_status.values),
        statement_ms("SELECT currency, COALESCE(SUM(price_amount * available_quantity), 0) FROM offers "
                     "WHERE " +
                         no_status.sql + " AND status = 'ACTIVE' GROUP BY currency ORDER BY currency",
                     no_status.values));
  }
  database.reset();
  fs::remove_all(folder);
  return 0;
}
