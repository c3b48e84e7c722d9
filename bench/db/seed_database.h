// A migrated database of generated orders for the benchmarks: `orders`
// orders split between two owners ("owner-a", "owner-b"), each with a buyer,
// a delivery and a payment row, 1 to 5 lines and 0 to 2 shipments, bought
// over the last `days` days (three years unless given), spread over four
// accounts of three marketplaces and five carriers (one of them none); a few
// are unpaid or cancelled. Repeatable for the same seed.
#pragma once

#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "db/setup.h"
#include "db/statement.h"
#include "support/time.h"

namespace kx::bench {

// Fills a register file with generated rows through one connection and one transaction, and
// reports how many orders, lines and shipments went in. Buyer, delivery and payment rows are
// written before their order, whose row carries their ids; lines and shipments follow with the
// order's id. Owner, account, marketplace, statuses and carrier follow from the order's index,
// while dates, line and shipment counts, offers and quantities come from the seeded generator. A
// failed database step throws and ends the run.
struct SeedCounts {
  long orders = 0;
  long lines = 0;
  long shipments = 0;
};

// Numbering starts at 0 on every call, so a second call on the same file repeats external ids such
// as "ext-0". Purchase times are offsets back from the current clock: the same seed repeats the
// offsets, not the dates.
inline SeedCounts seed_orders(const std::filesystem::path& file, long orders, unsigned seed = 7, long days = 3L * 365) {
  auto database = db_open_and_migrate(file);
  if (!database) throw std::runtime_error(database.error().debug());
  auto locked = (*database)->lock();
  sqlite3* connection = locked.connection;
  auto must = [](auto result) {
    if (!result) throw std::runtime_error(result.error().message);
    // Results without a value, as from a bare BEGIN, have nothing to move out, so the return is
    // compiled only for the others.
    if constexpr (!std::is_void_v<typename decltype(result)::value_type>) return std::move(*result);
  };
  auto prepare = [&](const char* sql) { return must(Statement::prepare(connection, sql)); };
  // One transaction spans all the inserts; without it SQLite would commit every row separately.
  must(db_exec(connection, "BEGIN"));
  auto buyer = prepare("INSERT INTO buyers (buyer_login, buyer_email, buyer_city) VALUES (?1, ?2, 'Kraków')");
  auto delivery = prepare(
      "INSERT INTO delivery (delivery_method_name, delivery_street, delivery_city) VALUES ('Paczkomat', ?1, 'Łódź')");
  auto payment =
      prepare("INSERT INTO payment_details (payment_id, payment_amount, payment_currency) VALUES (?1, ?2, 'PLN')");
  // Parameters are numbered by their place in the bind call, not by column: marketplace is ?12,
  // canonical_status ?13 and carrier ?14.
  auto order = prepare(
      "INSERT INTO orders (account_name, external_order_id, marketplace, status, fulfillment_status, "
      "canonical_status, canonical_fulfillment_status, total_to_pay, currency, external_updated_at, buyer_id, "
      "delivery_id, payment_detail_id, owner, local_status, carrier) VALUES (?1, ?2, ?12, 'READY_FOR_PROCESSING', "
      "?3, ?13, ?4, ?5, 'PLN', ?6, ?7, ?8, ?9, ?10, ?11, ?14)");
  const char* const marketplaces[] = {"allegro", "allegro", "erli", "inpost_merchant"};
  const char* const carriers[] = {"InPost", "DPD", "Poczta Polska", "DHL", ""};
  auto line = prepare(
      "INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, price, currency, bought_at, "
      "image_url) VALUES (?1, ?2, ?3, ?4, ?5, 'PLN', ?6, ?7)");
  auto shipment = prepare(
      "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, tracking_number, "
      "status, created_at, label_path) VALUES (?1, ?2, 'allegro', 'allegro_wza', ?3, ?4, ?5, ?6, ?7)");

  std::mt19937_64 random(seed);
  // Both ends are included. All draws share one generator, so adding or moving a draw changes the
  // data generated after it.
  auto pick = [&](long low, long high) { return std::uniform_int_distribution<long>(low, high)(random); };
  const auto now = std::chrono::system_clock::now();
  SeedCounts counts;
  for (long index = 0; index < orders; ++index) {
    std::string owner = index % 2 ? "owner-b" : "owner-a";
    std::string number = std::to_string(index);
    std::string bought =
        format_rfc3339_utc(std::chrono::floor<std::chrono::seconds>(now - std::chrono::seconds(pick(0, days * 86400))));
    must(buyer.bind_all("buyer" + number, "buyer" + number + "@example.pl"));
    must(buyer.execute());
    // SQLite keeps only the connection's latest row id, so it must be read before the next insert.
    std::int64_t buyer_id = sqlite3_last_insert_rowid(connection);
    must(delivery.bind_all("ul. Długa " + number));
    must(delivery.execute());
    std::int64_t delivery_id = sqlite3_last_insert_rowid(connection);
    must(payment.bind_all("pay-" + number, "120.50"));
    must(payment.execute());
    std::int64_t payment_id = sqlite3_last_insert_rowid(connection);
    long shipments = pick(0, 2);
    // The carrier changes every three orders: 0 to 2 get InPost, 12 to 14 the empty one, 15 InPost
    // again. CANCELED is tested first, so order 527 (17 × 31) is cancelled, not unpaid.
    must(order.bind_all("konto-" + std::to_string(index % 4), "ext-" + number, shipments ? "SENT" : "NEW",
                        shipments ? "SHIPPED" : "UNFULFILLED", "120.50", bought, buyer_id, delivery_id, payment_id,
                        owner, shipments ? std::optional<std::string>("SHIPPED") : std::nullopt,
                        marketplaces[index % 4],
                        index % 31 == 0   ? "CANCELED"
                        : index % 17 == 0 ? "PENDING_PAYMENT"
                                          : "CONFIRMED",
                        carriers[(index / 3) % 5]));
    must(order.execute());
    std::int64_t order_id = sqlite3_last_insert_rowid(connection);
    for (long item = 0, lines = pick(1, 5); item < lines; ++item) {
      must(line.bind_all(order_id, "offer-" + std::to_string(pick(1, 5000)), "Produkt " + std::to_string(item),
                         pick(1, 3), "24.10", bought, "https://img.example.pl/" + number + ".jpg"));
      must(line.execute());
      ++counts.lines;
    }
    for (long parcel = 0; parcel < shipments; ++parcel) {
      std::string id = number + "-" + std::to_string(parcel);
      // The first parcel is in transit, a second one delivered.
      must(shipment.bind_all(owner, order_id, "wza-" + id, "TRK" + id, parcel ? "DELIVERED" : "IN_TRANSIT", bought,
                             "labels/" + owner + "/" + id + ".pdf"));
      must(shipment.execute());
      ++counts.shipments;
    }
    ++counts.orders;
  }
  must(db_exec(connection, "COMMIT"));
  // Must follow the COMMIT, as SQLite cannot checkpoint inside a write transaction; it moves the
  // log into the database file and empties it.
  must(db_exec(connection, "PRAGMA wal_checkpoint(TRUNCATE)"));
  return counts;
}

}  // namespace kx::bench
