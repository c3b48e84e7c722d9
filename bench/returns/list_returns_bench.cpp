// list_returns on a generated register of 20,000 return cases of the
// signed-in owner (and 2,000 of another), one to three lines each, every
// status, a third of them with an order whose lines give the pictures;
// dispatched through the router as the interface calls it, reply writing
// included, beside its floor measured in the same process on the same
// connection: the bare statements that read the same cases and their lines
// (the case SELECT stepped with every column read, and per case the lines'
// SELECT with the picture lookup, every column read; nothing mapped or
// written). Target: within 2 x the floor. Medians of 15 calls after 2
// warm-up calls.
//
//   cmake --build build --target kx_list_returns_bench && build/bench/returns/kx_list_returns_bench
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_register.h"
#include "bench_support.h"
#include "db/statement.h"
#include "domain/returns/return_case.h"
#include "domain/returns/returns_commands.h"
#include "lib/app_context.h"
#include "lib/router.h"

namespace {

using namespace kx;
using Json = nlohmann::json;

constexpr int kCases = 20'000;
// These rows make the owner filter do real work: a listing without it would return 22,000 cases
// and fail the count checks in main.
constexpr int kForeignCases = 2'000;

// Turns a failed step into an exception. Nothing in main catches it, so the run ends there instead
// of printing figures from a broken register.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Fills the register under one lock and in one transaction, which spares a commit per row. Most
// properties follow from the case number i by remainders, the others from the generator.
void seed(Database& database) {
  const std::vector<std::string> statuses = {"REQUESTED", "AUTHORIZED", "IN_TRANSIT", "RECEIVED", "INSPECTING",
                                             "ACCEPTED",  "REJECTED",   "REFUNDED",   "CLOSED"};
  const std::vector<std::string> resolutions = {"PENDING",     "REFUND", "PARTIAL_REFUND",
                                                "REPLACEMENT", "REPAIR", "STORE_CREDIT"};
  const std::vector<std::string> words = {"Kubek", "Miska", "Talerz", "Łyżka", "Dzbanek", "Garnek", "Patelnia"};
  // The fixed seed gives the same register on every run of a build. Adding or removing a random()
  // call shifts all values drawn after it, which makes new figures hard to compare with old ones.
  std::mt19937 random(20000);
  auto locked = database.lock();
  check(db_exec(locked.connection, "BEGIN").has_value(), "begin");
  auto order = Statement::prepare(locked.connection,
                                  "INSERT INTO orders (account_name, external_order_id, marketplace, owner) VALUES "
                                  "('ceramika', ?1, 'allegro', ?2)");
  auto order_item = Statement::prepare(locked.connection,
                                       "INSERT INTO order_items (order_db_id, external_offer_id, product_name, "
                                       "quantity, price, currency, bought_at, image_url) VALUES (?1, ?2, ?3, 1, "
                                       "'19.99', 'PLN', '2026-01-01', ?4)");
  auto insert = Statement::prepare(
      locked.connection,
      "INSERT INTO customer_returns (owner, source_platform, account_name, external_return_id, order_db_id, "
      "external_order_id, customer_name, customer_email, return_type, status, resolution, reason_code, "
      "reason_details, requested_at, refund_due_at, received_at, refund_status, refund_amount, currency, "
      "restock_policy, notes, revision, created_at, updated_at, external_status, refund_bank_account) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 'DAMAGED', ?12, ?13, ?14, ?15, 'PENDING', ?16, 'PLN', "
      "'INSPECT', ?17, 1, '2026-01-01T00:00:00+00:00', '2026-01-02T00:00:00+00:00', ?18, ?19)");
  auto line = Statement::prepare(locked.connection,
                                 "INSERT INTO customer_return_items (return_id, order_item_id, sku, name, quantity, "
                                 "item_condition, resolution) VALUES (?1, ?2, ?3, ?4, ?5, 'UNKNOWN', 'REFUND')");
  check(order && order_item && insert && line, "prepare");
  for (int i = 0; i < kCases + kForeignCases; ++i) {
    const std::string owner = i < kCases ? "owner-a" : "owner-b";
    const bool marketplace = i % 2 == 0;
    std::optional<std::int64_t> order_id;
    // Status goes by i % 9, so cases with an order, where i is a multiple of 3, only get the
    // statuses at positions 0, 3 and 6: REQUESTED, RECEIVED and REJECTED.
    if (i % 3 == 0) {
      check(order->bind_all("order-" + std::to_string(i), owner).has_value() && order->execute().has_value(), "order");
      // Must be read before the order's items are inserted, since each insert on this connection
      // replaces the last row id.
      order_id = sqlite3_last_insert_rowid(locked.connection);
      for (int l = 0; l < 3; ++l) {
        // The offer ids have the form "offer-<i>-<l>", the same as the case lines further down, so
        // each line of a case with an order finds its picture.
        check(order_item
                      ->bind_all(*order_id, "offer-" + std::to_string(i) + "-" + std::to_string(l), "Kubek",
                                 "https://img.example/" + std::to_string(i) + "-" + std::to_string(l) + ".jpg")
                      .has_value() &&
                  order_item->execute().has_value(),
              "order item");
      }
    }
    char requested[16];
    // Case 25 gets month 1 + 25 % 12 = 2 and day 1 + 2 % 28 = 3, so "2026-02-03". Days stop at 28
    // to be valid in February. Only 336 dates exist, so many cases share one and the listing needs
    // the id to settle their order.
    std::snprintf(requested, sizeof requested, "2026-%02d-%02d", 1 + i % 12, 1 + (i / 12) % 28);
    std::string name = words[random() % words.size()] + " " + std::to_string(i);
    // Even cases come from the marketplace and carry an account, an external id and an external
    // status; odd ones are manual and leave these empty. Every fourth case has no received date,
    // every fifth has a note and every seventh a bank account, so the reader meets both filled and
    // empty columns.
    check(insert->bind_all(
                    owner, marketplace ? "allegro" : "manual",
                    marketplace ? std::optional<std::string>("ceramika") : std::nullopt,
                    marketplace ? std::optional<std::string>("ret-" + std::to_string(i)) : std::nullopt, order_id,
                    order_id ? std::optional<std::string>("order-" + std::to_string(i)) : std::nullopt,
                    "Klient " + std::to_string(i), "klient" + std::to_string(i) + "@example.pl",
                    marketplace ? "MARKETPLACE_RETURN" : "WITHDRAWAL", statuses[i % statuses.size()],
                    resolutions[random() % resolutions.size()], "Opis zwrotu " + name, std::string(requested),
                    std::string(requested),
                    i % 4 ? std::optional<std::string>("2026-02-01T10:00:00+00:00") : std::nullopt,
                    static_cast<double>(random() % 50'000) / 100.0, i % 5 ? std::optional<std::string>() : "uwaga",
                    marketplace ? std::optional<std::string>("DELIVERED") : std::nullopt,
                    i % 7 ? std::optional<std::string>()
                          : std::optional<std::string>(R"({"owner":"Klient","iban":"PL61109010140000071219812874"})"))
                  .has_value() &&
              insert->execute().has_value(),
          "case");
    std::int64_t id = sqlite3_last_insert_rowid(locked.connection);
    // One to three lines; with fewer than three, some items of the order have no return line, and
    // the picture lookup has to pass over them.
    int lines = 1 + static_cast<int>(random() % 3);
    for (int l = 0; l < lines; ++l) {
      check(line->bind_all(id, "offer-" + std::to_string(i) + "-" + std::to_string(l), "SKU-" + std::to_string(l), name,
                           1 + l)
                    .has_value() &&
                line->execute().has_value(),
            "line");
    }
  }
  check(db_exec(locked.connection, "COMMIT").has_value(), "commit");
  // Gathers the planner's statistics, so it has to follow the inserts. The command and the floor
  // then both run with the same statistics.
  check(db_exec(locked.connection, "ANALYZE").has_value(), "analyze");
}

double time_ms(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The two warm-up calls are not recorded; they let caches fill first. With 15 runs the median is a
// single middle value, which one slow run hardly moves.
double median_ms(const std::function<void()>& work) {
  for (int i = 0; i < 2; ++i) work();
  std::vector<double> runs;
  for (int i = 0; i < 15; ++i) runs.push_back(time_ms(work));
  return bench::median(runs);
}

// Every column of the current row read as the library gives it.
std::size_t read_columns(sqlite3_stmt* statement) {
  // The sum only gives the reads a visible result; it is no exact size, as an integer adds just
  // its lowest bit and NULL or a blob adds nothing.
  std::size_t bytes = 0;
  int columns = sqlite3_column_count(statement);
  for (int c = 0; c < columns; ++c) {
    // The type is asked before the value is read, because SQLite leaves it undefined after a
    // conversion.
    switch (sqlite3_column_type(statement, c)) {
      case SQLITE_INTEGER: bytes += static_cast<std::size_t>(sqlite3_column_int64(statement, c) & 1); break;
      case SQLITE_FLOAT: bytes += sqlite3_column_double(statement, c) > 0; break;
      case SQLITE_TEXT:
        // Fetching the text first makes the byte count that follows refer to its UTF-8 form.
        sqlite3_column_text(statement, c);
        bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
        break;
      default: break;
    }
  }
  return bytes;
}

}  // namespace

int main() {
  auto fresh = bench::fresh_register("kx-bench-returns-");
  if (!fresh.database) return 1;
  std::shared_ptr<Database> database = fresh.database;
  seed(*database);
  AppContext context;
  context.database = database;
  Router router(context);
  returns::register_returns_commands(router);

  std::size_t reply_bytes = 0;
  // Sends one command and keeps only the reply's size. The reply starts as a failure, so a
  // dispatch that returns without answering fails the check. The channel writes into a local
  // variable by reference, so the answer has to arrive before dispatch returns.
  auto list = [&] {
    CommandReply reply = CommandReply::failure("no reply");
    router.dispatch(CommandMessage{"list_returns", Json::object()},
                    ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
    check(reply.ok, reply.body);
    reply_bytes = reply.body.size();
  };
  list();
  // Parses a separate reply outside the timed calls, so the cost of reading the JSON stays out of
  // the figures. The count must be 20,000, which shows that the other owner's cases are left out.
  check(Json::parse([&] {
          CommandReply reply = CommandReply::failure("no reply");
          router.dispatch(CommandMessage{"list_returns", Json::object()},
                          ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
          return reply.body;
        }())
                .size() == kCases,
        "listed cases");

  // The floor reads column 0 of this select as the case id and column 4 as its order, so a change
  // to the order of the shared column list must be followed there.
  const std::string cases_sql =
      std::string(returns::kReturnBaseSelect) + " WHERE owner=?1 ORDER BY requested_at DESC, id DESC";
  // For a case without an order ?2 is NULL; the comparison then matches no row and the picture is
  // NULL. Where several items match, the one with the lowest id wins.
  const std::string lines_sql =
      "SELECT i.id, i.order_item_id, i.sku, i.name, (SELECT oi.image_url FROM order_items oi WHERE oi.order_db_id = "
      "?2 AND (oi.external_offer_id = i.order_item_id OR oi.external_offer_id = i.sku) ORDER BY oi.id LIMIT 1), "
      "i.quantity, i.item_condition, i.resolution FROM customer_return_items i WHERE i.return_id = ?1 ORDER BY i.id";
  std::size_t floor_rows = 0;
  // Reads what the command has to read and does nothing with it. The lock is held for the whole
  // pass, and the lines are queried case by case while the outer statement is still being stepped.
  auto floor = [&] {
    auto locked = database->lock();
    auto cases = Statement::prepare_cached(locked.connection, cases_sql);
    check(cases.has_value() && cases->bind_all("owner-a").has_value(), "prepare cases");
    std::size_t rows = 0, bytes = 0;
    // A failing step ends the loop just like the last row, so it shows up only as a row count that
    // is too small.
    while (cases->step().value_or(false)) {
      bytes += read_columns(cases->raw());
      std::int64_t id = sqlite3_column_int64(cases->raw(), 0);
      std::optional<std::int64_t> order;
      // The NULL test is needed because sqlite3_column_int64 returns 0 for NULL, which would be
      // bound as an order number.
      if (sqlite3_column_type(cases->raw(), 4) != SQLITE_NULL) order = sqlite3_column_int64(cases->raw(), 4);
      auto lines = Statement::prepare_cached(locked.connection, lines_sql);
      check(lines.has_value() && lines->bind_all(id, order).has_value(), "prepare lines");
      while (lines->step().value_or(false)) bytes += read_columns(lines->raw());
      ++rows;
    }
    // Using the sum here keeps the reads from being dropped as unused. If all rows were read but
    // gave no bytes, the count becomes 20,001 and the check below fails.
    floor_rows = rows + (bytes == 0);
  };
  floor();
  check(floor_rows == kCases, "floor rows");

  // The machine's load is printed so that a reader can tell a disturbed run; -1 means that it
  // could not be read.
  std::printf("register: %d cases of the owner (+%d of another), load: %.2f (1-minute average)\n", kCases,
              kForeignCases, [] {
                double load[1] = {0};
                return getloadavg(load, 1) == 1 ? load[0] : -1.0;
              }());
  double command = median_ms(list);
  double bare = median_ms(floor);
  std::printf("%-24s %10s %10s %8s %8s\n", "case", "median ms", "floor ms", "ratio", "target");
  // With 90 ms against a floor of 50 ms the ratio is 1.80 and the target is met, as 90 is at most
  // 100. A missed target is only printed; the exit code stays 0.
  std::printf("%-24s %10.2f %10.2f %8.2f %8s %s\n", "list_returns", command, bare, bare > 0 ? command / bare : 0,
              "2.0 x", command <= 2 * bare ? "met" : "MISSED");
  std::printf("reply: %zu bytes\n", reply_bytes);
  std::error_code ignored;
  // The error code overload does not throw, so a folder that cannot be removed does not spoil a
  // finished run.
  std::filesystem::remove_all(fresh.folder, ignored);
  return 0;
}
