// fakes/demo/demo_return_orders.cpp
//
// See demo_return_orders.h.

#include "fakes/demo/demo_return_orders.h"

#include <cstdio>
#include <string>

#include "support/time.h"

namespace kx::fakes::demo {
namespace {

// The tokens are the keys seed_return_orders uses to pick an account's order set. In the table
// below, 101 always goes with the login "ceramika_demo" and 102 with "kubki_demo", so a new row
// must keep token and login paired.
constexpr const char* kCeramika = "demo-allegro-token-101";
constexpr const char* kKubki = "demo-allegro-token-102";

// Works in whole grosze, so no rounding can creep in: 1599 becomes "15.99", and 5 becomes "0.05"
// because the remainder is padded to two digits. The amount must not be negative, since the
// remainder would then carry a minus sign of its own.
std::string amount_text(long grosze) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%02ld", grosze / 100, grosze % 100);
  return text;
}

}  // namespace

// The position of a row is part of its identity: the order id is made from it, and
// kartonix-demo-returns pairs row i with its own case i, refusing to run when the two tables
// differ in length. Add, remove or reorder rows in both places together. The table is built at the
// first call and lives until the program ends, so references to it stay valid.
const std::vector<DemoReturnOrder>& demo_return_orders() {
  static const std::vector<DemoReturnOrder> orders = {
      {kCeramika, "ceramika_demo", "Marta", "Wiśniewska", "marta.wisniewska@example.pl", "+48 601 204 118",
       "ul. Ogrodowa 14/2", "31-155", "Kraków", "CER-KUB-350", "Kubek ceramiczny 350 ml, szkliwo błękitne", 4900, 1,
       20},
      {kCeramika, "ceramika_demo", "Piotr", "Zieliński", "piotr.zielinski@example.pl", "+48 602 318 440",
       "ul. Lipowa 3", "20-020", "Lublin", "CER-TAL-20", "Talerz deserowy 20 cm, ręcznie malowany", 3900, 1, 2},
      {kCeramika, "ceramika_demo", "Katarzyna", "Lewandowska", "k.lewandowska@example.pl", "+48 603 775 012",
       "ul. Klonowa 27", "60-101", "Poznań", "CER-DZB-12", "Dzbanek do herbaty 1,2 l z sitkiem", 12900, 1, 9},
      {kCeramika, "ceramika_demo", "Tomasz", "Kamiński", "tomasz.kaminski@example.pl", "+48 604 129 663",
       "ul. Słoneczna 8", "80-210", "Gdańsk", "CER-WAZ-25", "Wazon ceramiczny 25 cm, biały mat", 7900, 1, 6},
      {kCeramika, "ceramika_demo", "Agnieszka", "Wójcik", "agnieszka.wojcik@example.pl", "+48 605 402 977",
       "ul. Brzozowa 41/7", "50-043", "Wrocław", "CER-TAL-20", "Talerz deserowy 20 cm, ręcznie malowany", 3900, 2, 8},
      {kCeramika, "ceramika_demo", "Michał", "Kowalczyk", "michal.kowalczyk@example.pl", "+48 606 851 230",
       "ul. Wiśniowa 5", "90-001", "Łódź", "CER-MIS-600", "Miska na płatki 600 ml, grafitowa", 4500, 1, 11},
      {kKubki, "kubki_demo", "Joanna", "Kaczmarek", "joanna.kaczmarek@example.pl", "+48 607 310 584", "ul. Polna 19",
       "00-950", "Warszawa", "KUB-TERM-450", "Kubek termiczny 450 ml, stal nierdzewna", 5900, 1, 12},
      {kKubki, "kubki_demo", "Paweł", "Mazur", "pawel.mazur@example.pl", "+48 608 993 147", "ul. Leśna 2", "70-400",
       "Szczecin", "KUB-LATTE-4", "Zestaw 4 kubków latte 400 ml", 11900, 1, 15},
      {kCeramika, "ceramika_demo", "Ewa", "Krawczyk", "ewa.krawczyk@example.pl", "+48 609 542 806", "ul. Kwiatowa 33",
       "40-005", "Katowice", "CER-SPO-6", "Zestaw 6 spodków espresso", 8900, 1, 25},
      {kKubki, "kubki_demo", "Krzysztof", "Piotrowski", "k.piotrowski@example.pl", "+48 510 276 391", "ul. Szkolna 11",
       "85-001", "Bydgoszcz", "KUB-EMAL", "Kubek emaliowany turystyczny", 2990, 2, 40},
  };
  return orders;
}

// Takes a generated checkout form and overwrites the parts that belong to the case: buyer,
// delivery, the single line and the sums. The result depends only on the index and the UTC day of
// `now`. An index past the table throws std::out_of_range from at().
nlohmann::json demo_return_order_form(std::size_t index, std::chrono::system_clock::time_point now) {
  const DemoReturnOrder& order = demo_return_orders().at(index);
  // Bought four days before the return was asked for, delivered two days later.
  const auto day = std::chrono::floor<std::chrono::days>(now);
  // Counting from midnight UTC rather than from `now` is what keeps the dates equal all day. The
  // first row was asked back 20 days ago, so it was bought 24 days ago at 10:00 and last updated
  // 22 days ago at 10:00.
  const auto bought = day - std::chrono::days(order.requested_days_ago + 4) + std::chrono::hours(10);
  CheckoutFormSeed seed;
  char id[64];
  // Index 0 gives "zwr00001-demo-4c1a-9e2b-000000000001". The id holds no date, so an order keeps
  // its id on whatever day it is generated.
  std::snprintf(id, sizeof id, "zwr%05zu-demo-4c1a-9e2b-%012zu", index + 1, index + 1);
  seed.id = id;
  seed.status = "READY_FOR_PROCESSING";
  seed.fulfillment_status = "PICKED_UP";
  seed.bought_at = format_rfc3339_utc(bought);
  seed.updated_at = format_rfc3339_utc(bought + std::chrono::hours(48));
  // The second argument differs for each row: 900, 907, 914 and so on up to 963 for the tenth.
  nlohmann::json form = make_checkout_form(seed, static_cast<int>(900 + index * 7));
  const nlohmann::json address = {
      {"street", order.street}, {"city", order.city}, {"postCode", order.post_code}, {"countryCode", "PL"}};
  // A reference into the form, so the assignments below change the form itself; a copy would lose
  // them.
  nlohmann::json& buyer = form["buyer"];
  buyer["firstName"] = order.first_name;
  buyer["lastName"] = order.last_name;
  buyer["email"] = order.email;
  buyer["phoneNumber"] = order.phone;
  buyer["address"] = address;
  // A courier to the door: the buyer's own address.
  nlohmann::json& delivery = form["delivery"];
  // Erasing by key does nothing when the key is absent, so this holds for generated forms with and
  // without a pickup point.
  delivery.erase("pickupPoint");
  delivery["address"] = {{"firstName", order.first_name}, {"lastName", order.last_name},
                         {"street", order.street},        {"city", order.city},
                         {"zipCode", order.post_code},    {"countryCode", "PL"},
                         {"companyName", nullptr},        {"phoneNumber", order.phone}};
  // The same id and name as the DPD entry in demo_shipping.cpp, where the method is tied to its
  // carrier; change them together.
  delivery["method"] = {{"id", "758fcd59-fbfa-4453-ae07-4800d72c2ca5"}, {"name", "Allegro Kurier DPD"}};
  const long delivery_cost = 1599;
  delivery["cost"] = {{"amount", amount_text(delivery_cost)}, {"currency", "PLN"}};
  // A copy on purpose of the generated first line: the array it comes from is replaced below,
  // which also drops any further lines, leaving one product per order.
  nlohmann::json line = form["lineItems"][0];
  line["offer"]["name"] = order.product;
  line["offer"]["external"] = {{"id", order.sku}};
  line["quantity"] = order.quantity;
  line["price"] = line["originalPrice"] = {{"amount", amount_text(order.unit_price)}, {"currency", "PLN"}};
  // The explicit array() keeps this a one-element array; a bare braced list around a single JSON
  // value can be taken as a plain copy of it.
  form["lineItems"] = nlohmann::json::array({line});
  form["invoice"] = {{"required", false}, {"address", nullptr}, {"dueDate", nullptr}};
  // Added up in grosze and turned into text once. The fifth row has two plates at 3900 plus 1599
  // for delivery, 9399 in all, so "93.99". The same text goes into the amount to pay and the
  // amount paid, which makes the order fully paid.
  const std::string total = amount_text(order.unit_price * order.quantity + delivery_cost);
  form["summary"]["totalToPay"]["amount"] = total;
  form["payment"]["type"] = "ONLINE";
  form["payment"]["provider"] = "P24";
  form["payment"]["finishedAt"] = seed.bought_at;
  form["payment"]["paidAmount"]["amount"] = total;
  form["messageToSeller"] = nullptr;
  return form;
}

// The clock is read once for the whole loop, so all the orders are dated from the same day even if
// midnight passes while they are being made.
void seed_return_orders(AllegroFake& allegro) {
  const auto now = std::chrono::system_clock::now();
  for (std::size_t i = 0; i < demo_return_orders().size(); ++i)
    allegro.account(demo_return_orders()[i].token).put_form(demo_return_order_form(i, now));
}

}  // namespace kx::fakes::demo
