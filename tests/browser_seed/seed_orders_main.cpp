// kartonix-seed-orders <data folder> <owner>
//
// Stores a few orders for <owner> through the order register's one write
// path, so that the browser tests see records exactly as a synchronisation
// leaves them: a paid order to ship with merged lines, an invoice request, a
// pickup point and a message; an unpaid one; a cancelled one; a sent one
// with a tracked parcel; and one with an Allegro-managed shipment. Prints
// one line per order: its row id and its marketplace id.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/setup.h"
#include "domain/orders/canonical_order.h"
#include "domain/orders/order_repository.h"
#include "support/time.h"

namespace {

using namespace kx;
using namespace kx::orders;

// Builds five orders in memory, then writes them in one pass. base fills what the orders share,
// line makes one item, and main sets only what tells an order apart, so a field main leaves alone
// keeps base's value or the type's default. Times are offsets from the single now that main reads
// once, cut down to whole seconds, so they stay consistent with each other. The database is opened
// and migrated before any order is built, and its lock is taken only for the final loop.
std::string hours_ago(WallTime now, int hours) {
  return format_rfc3339_utc(std::chrono::floor<std::chrono::seconds>(now - std::chrono::hours(hours)));
}

// Every item is bought 30 hours before now, whatever the age of its order, so the hours given to
// base and to the payments must not exceed 30, or an order would predate its purchase.
CanonicalOrderItem line(std::string offer, std::string name, std::string price, std::int64_t quantity, WallTime now) {
  CanonicalOrderItem item;
  item.external_offer_id = std::move(offer);
  item.product_name = std::move(name);
  item.price = MoneyData{std::move(price), "PLN"};
  item.quantity = quantity;
  item.bought_at = hours_ago(now, 30);
  // Reads the id back from the item because offer was moved from above and no longer holds a
  // dependable value.
  item.product_url = "https://allegro.pl.example/oferta/" + item.external_offer_id;
  return item;
}

CanonicalOrder base(const std::string& owner, std::string id, int hours, WallTime now) {
  CanonicalOrder order;
  order.owner = owner;
  order.marketplace = "allegro";
  order.account_name = "ceramika_demo";
  order.external_order_id = std::move(id);
  order.external_updated_at = hours_ago(now, hours);
  order.carrier = "inpost";
  order.delivery_cost = MoneyData{"12.99", "PLN"};
  order.buyer = CanonicalBuyer{};
  // Cut from the stored id, since the parameter was moved away: a7c41e09-... gives kupujacy_a7c4.
  // The five ids differ in their first four characters, so each order gets its own login.
  order.buyer->login = "kupujacy_" + order.external_order_id.substr(0, 4);
  order.buyer->email = "anna.nowak@example.pl";
  order.buyer->first_name = "Anna";
  order.buyer->last_name = "Nowak";
  order.buyer->phone = "+48 600 100 200";
  order.delivery = CanonicalDelivery{};
  order.delivery->method_name = "Allegro Paczkomaty InPost";
  order.delivery->first_name = "Anna";
  order.delivery->last_name = "Nowak";
  order.delivery->street = "ul. Długa 12/4";
  order.delivery->zip_code = "31-147";
  order.delivery->city = "Kraków";
  order.delivery->country_code = "PL";
  order.delivery->phone = "+48 600 100 200";
  return order;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <data folder> <owner>\n", argv[0]);
    return 2;
  }
  std::filesystem::create_directories(argv[1]);
  auto database = db_open_and_migrate(std::filesystem::path(argv[1]) / "dorvantel.db");
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().debug().c_str());
    return 1;
  }
  const std::string owner = argv[2];
  const WallTime now = std::chrono::system_clock::now();
  std::vector<CanonicalOrder> orders;

  auto to_ship = base(owner, "a7c41e09-5b2d-4f6e-9d1a-3c8e2b7f0a11", 5, now);
  to_ship.total_to_pay = MoneyData{"157.96", "PLN"};
  // The first and third lines repeat offer 15230811 at the same price, one piece each; this pair
  // is what gives the register lines to merge.
  to_ship.items = {line("15230811", "Kubek ceramiczny 350 ml, szkliwo miodowe", "34.99", 1, now),
                   line("15230944", "Talerz płaski 27 cm, biały mat", "39.99", 1, now),
                   line("15230811", "Kubek ceramiczny 350 ml, szkliwo miodowe", "34.99", 1, now)};
  to_ship.message_to_seller = "Proszę o staranne zapakowanie, to prezent.";
  to_ship.invoice = CanonicalInvoice{};
  to_ship.invoice->required = true;
  to_ship.invoice->company = "Pracownia Nowak Sp. z o.o.";
  to_ship.invoice->street = "ul. Rynek 3";
  to_ship.invoice->zip_code = "31-042";
  to_ship.invoice->city = "Kraków";
  to_ship.invoice->tax_id = "6762460003";
  to_ship.pickup =
      CanonicalPickupPoint{"KRA12M", "Paczkomat KRA12M", std::nullopt, "ul. Karmelicka 20", "31-128", "Kraków", "PL"};
  to_ship.payment = CanonicalPayment{"pay-1", "ONLINE", "P24", hours_ago(now, 5), MoneyData{"157.96", "PLN"}};
  orders.push_back(std::move(to_ship));

  // No payment is set on this order, and its total is the one item plus delivery: 39.99 + 12.99 =
  // 52.98.
  auto unpaid = base(owner, "b91d0c33-2e4a-4a8b-8c55-0f6d9a1e2b22", 8, now);
  unpaid.canonical_status = CanonicalOrderStatus::PendingPayment;
  unpaid.total_to_pay = MoneyData{"52.98", "PLN"};
  unpaid.items = {line("15231002", "Miska do ramenu 18 cm", "39.99", 1, now)};
  orders.push_back(std::move(unpaid));

  auto cancelled = base(owner, "c3f5a8e2-7d19-4c0b-a6e4-91b2c7d8e333", 20, now);
  cancelled.canonical_status = CanonicalOrderStatus::Canceled;
  cancelled.total_to_pay = MoneyData{"47.98", "PLN"};
  cancelled.items = {line("15231177", "Podstawka pod kubek, komplet 4 szt.", "34.99", 1, now)};
  orders.push_back(std::move(cancelled));

  auto sent = base(owner, "d0e2b4f6-8a1c-4e3d-b5f7-2a4c6e8d0444", 26, now);
  // Only the fulfilment status is set; the order status keeps its default. The times run in order:
  // bought 30 hours ago, paid 27, updated 26.
  sent.canonical_fulfillment_status = CanonicalFulfillmentStatus::Shipped;
  sent.total_to_pay = MoneyData{"92.97", "PLN"};
  sent.items = {line("15231290", "Dzbanek 1 l z pokrywką", "79.98", 1, now)};
  sent.payment = CanonicalPayment{"pay-4", "ONLINE", "BLIK", hours_ago(now, 27), MoneyData{"92.97", "PLN"}};
  sent.imported_shipments = {ImportedShipment{"allegro_order_tracking", "trk-4", "630012345678901234567890", "inpost",
                                              std::nullopt, std::nullopt, shipments::ShipmentStatus::InTransit}};
  orders.push_back(std::move(sent));

  auto managed = base(owner, "e5a7c9e1-3b5d-4f7a-8c9e-1b3d5f7a9555", 30, now);
  managed.total_to_pay = MoneyData{"47.98", "PLN"};
  managed.items = {line("15231305", "Kubek espresso 90 ml", "17.49", 2, now)};
  managed.payment = CanonicalPayment{"pay-5", "ONLINE", "P24", hours_ago(now, 30), MoneyData{"47.98", "PLN"}};
  // The values are positional. The third, which holds the parcel number in the sent order, is
  // nullopt here, so this shipment is known by its own id alone.
  managed.imported_shipments = {ImportedShipment{"allegro_wza", "wza-5c1f0d2e", std::nullopt, "inpost", std::nullopt,
                                                 std::nullopt, shipments::ShipmentStatus::Created}};
  orders.push_back(std::move(managed));

  // Held until main returns, so the whole loop writes through one connection under one lock.
  auto locked = (*database)->lock();
  for (auto& order : orders) {
    // Copied before the order is moved into the upsert, because both the error message and the
    // printed line need it afterwards.
    std::string id = order.external_order_id;
    auto stored = order_repository_upsert(locked.connection, std::move(order), now);
    // The first failure ends the run with code 1; the orders after it are not tried.
    if (!stored) {
      std::fprintf(stderr, "%s: %s\n", id.c_str(), stored.error().debug().c_str());
      return 1;
    }
    std::printf("%lld %s\n", static_cast<long long>(*stored), id.c_str());
  }
  return 0;
}
