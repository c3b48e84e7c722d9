#include "fakes/demo/demo_orders.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "fakes/demo/demo_shipping.h"
#include "support/time.h"

namespace kx::fakes::demo {
namespace {

using nlohmann::json;

std::string rfc3339(std::chrono::system_clock::time_point at) { return kx::format_rfc3339_utc(at); }

// The two demo accounts: each its own token (the stand-in serves a
// separate order set per bearer token), shop and catalogue.
struct Product {
  const char* name;
  long price;  // grosze
};
// The text fields are borrowed pointers: whatever they point to must live as long as the account
// is used. String literals do so by nature; seed_connected_account points them at strings it keeps
// alive itself.
struct DemoAccount {
  const char* token;
  // Starts the account's random engine and also sets the range of its form indexes, see demo_form.
  std::uint32_t seed;
  int orders;
  // Opens each order id of the account, so it has to differ between accounts.
  const char* id_tag;
  std::vector<Product> catalogue;
  std::uint64_t integration_id;
  const char* account_name;
  const char* login;
};

// Built on the first call and shared afterwards, so references into it stay valid. The order
// matters: the first account is the model for newly connected ones, and trickle_orders pairs its
// counters with the accounts by position.
const std::vector<DemoAccount>& demo_accounts() {
  static const std::vector<DemoAccount> accounts = {
      {"demo-allegro-token-101",
       101,
       190,
       "cer",
       {{"Kubek ceramiczny 350 ml, szkliwo błękitne", 4900},
        {"Talerz deserowy 20 cm, ręcznie malowany", 3900},
        {"Miska na płatki 600 ml, grafitowa", 4500},
        {"Dzbanek do herbaty 1,2 l z sitkiem", 12900},
        {"Zestaw 6 spodków espresso", 8900},
        {"Wazon ceramiczny 25 cm, biały mat", 7900},
        {"Półmisek owalny 32 cm", 9900},
        {"Kubek z uchem w kształcie serca", 3900}},
       101,
       "Ceramika Demo",
       "ceramika_demo"},
      {"demo-allegro-token-102",
       102,
       130,
       "kub",
       {{"Kubek termiczny 450 ml, stal nierdzewna", 5900},
        {"Kubek z nadrukiem imienia, 330 ml", 3490},
        {"Zestaw 4 kubków latte 400 ml", 11900},
        {"Kubek emaliowany turystyczny", 2990},
        {"Kubek dla dziecka z pokrywką", 2490},
        {"Kubek magiczny zmieniający kolor", 4490}},
       102,
       "Kubki i Spółka",
       "kubki_demo"},
  };
  return accounts;
}

// Buyers: first names with their gender, so the surname takes its form
// ("Kowalski" / "Kowalska"; "Nowak" stays).
struct FirstName {
  const char* name;
  bool woman;
};
const FirstName kDemoFirstNames[] = {{"Anna", true},   {"Piotr", false},     {"Katarzyna", true}, {"Tomasz", false},
                                     {"Zofia", true},  {"Łukasz", false},    {"Magdalena", true}, {"Marcin", false},
                                     {"Ewa", true},    {"Krzysztof", false}, {"Agnieszka", true}, {"Paweł", false},
                                     {"Joanna", true}, {"Michał", false},    {"Barbara", true},   {"Jakub", false},
                                     {"Monika", true}, {"Grzegorz", false},  {"Natalia", true},   {"Adam", false}};
const char* const kDemoLastNames[] = {"Nowak",     "Kowalski",   "Wiśniewski", "Wójcik",    "Kamiński",  "Zieliński",
                                      "Szymański", "Woźniak",    "Dąbrowski",  "Kozłowski", "Jankowski", "Mazur",
                                      "Krawczyk",  "Piotrowski", "Grabowski",  "Pawlak",    "Michalski", "Król"};

// Only names ending in "ki" change, by swapping the last letter: "Wiśniewski" becomes
// "Wiśniewska", while "Wójcik" stays. That letter is a single byte, so no UTF-8 sequence is cut.
std::string surname_for(std::string last, bool woman) {
  if (woman && last.size() > 1 && last.ends_with("ki")) last.back() = 'a';
  return last;
}

// Writes whole złoty and two digits of grosze: 12900 becomes "129.00" and 4905 becomes "49.05".
// Meant for amounts of zero or more.
std::string amount_text(long grosze) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%02ld", grosze / 100, grosze % 100);
  return text;
}

// Reads the two parts as integers, so no floating-point rounding gets into the totals: "8.99"
// gives 8 * 100 + 99 = 899. Without a dot the text counts as whole złoty. The digits after the dot
// are taken as grosze, so there must be two of them.
long grosze_of(const json& money) {
  const std::string text = money.at("amount").get<std::string>();
  const auto dot = text.find('.');
  long whole = std::strtol(text.substr(0, dot).c_str(), nullptr, 10);
  long part = dot == std::string::npos ? 0 : std::strtol(text.substr(dot + 1, 2).c_str(), nullptr, 10);
  return whole * 100 + part;
}

// Gives a generated form the account's products, a buyer from a wider set
// of names, and the totals that follow from them.
void dress_form(json& form, const DemoAccount& account, std::mt19937& random) {
  const FirstName& given = kDemoFirstNames[random() % std::size(kDemoFirstNames)];
  const std::string first = given.name;
  const std::string last = surname_for(kDemoLastNames[random() % std::size(kDemoLastNames)], given.woman);
  // Buyer and recipient get the same name, so the parcel is addressed to the person who bought.
  for (json* person : {&form["buyer"], &form["delivery"]["address"]}) {
    (*person)["firstName"] = first;
    (*person)["lastName"] = last;
  }
  char zip[16];
  std::snprintf(zip, sizeof zip, "%02u-%03u", static_cast<unsigned>(10 + random() % 89),
                static_cast<unsigned>(random() % 1000));
  form["delivery"]["address"]["zipCode"] = zip;
  // Lockers are what most buyers pick; the rest take a courier.
  json& delivery = form["delivery"];
  // The generated form has already settled whether there is a pickup point; the method has to
  // follow it, or a courier order would carry a locker.
  const bool locker = delivery.contains("pickupPoint");
  // Repeated entries act as weights: three of four locker orders go to "Allegro Paczkomaty
  // InPost", and two of five courier orders to "Allegro Kurier DPD".
  static const char* const kLockerMethods[] = {"Allegro Paczkomaty InPost", "Allegro Paczkomaty InPost",
                                               "Allegro Paczkomaty InPost", "Allegro One Box"};
  static const char* const kCourierMethods[] = {"Allegro Kurier DPD", "Kurier DHL", "Allegro Kurier Pocztex",
                                                "Allegro Kurier DPD", "Allegro One Kurier"};
  const char* method = locker ? kLockerMethods[random() % std::size(kLockerMethods)]
                              : kCourierMethods[random() % std::size(kCourierMethods)];
  // The id is looked up from the method's name, so the two stay a pair when the lists above
  // change.
  delivery["method"]["id"] = std::string(demo_delivery_method_id(method));
  delivery["method"]["name"] = method;
  long total = 0;
  for (auto& line : form["lineItems"]) {
    const Product& product = account.catalogue[random() % account.catalogue.size()];
    line["offer"]["name"] = product.name;
    // One line in six is for two pieces.
    const int quantity = random() % 6 == 0 ? 2 : 1;
    line["quantity"] = quantity;
    line["price"]["amount"] = amount_text(product.price);
    line["originalPrice"]["amount"] = amount_text(product.price);
    total += product.price * quantity;
  }
  // The delivery cost stays as the form was generated and is added last. Two mugs at 4900 with a
  // delivery of 899 make 10699, written as "106.99".
  total += grosze_of(form["delivery"]["cost"]);
  form["summary"]["totalToPay"]["amount"] = amount_text(total);
  form["payment"]["paidAmount"]["amount"] = amount_text(total);
}

struct Shape {
  const char* status;
  const char* fulfillment;
};

// What a seller's order of that age usually looks like: the newest still
// unpaid or waiting, most of a few days old sent, most older ones
// delivered; some are cancelled, and a few older than the archive age were
// never marked sent (the archive bucket).
Shape shape_for_age(double age_days, std::mt19937& random) {
  // One draw from 0 to 99 is compared with rising limits, so each share is the gap to the limit
  // before it. Under a day old, 15 in 100 are BOUGHT, 7 FILLED_IN, 58 NEW and ready, 15 PROCESSING
  // and 5 cancelled. A new state needs its limit put in rising order, or it is never reached.
  const int roll = static_cast<int>(random() % 100);
  if (age_days < 1) {
    if (roll < 15) return {"BOUGHT", "NEW"};
    if (roll < 22) return {"FILLED_IN", "NEW"};
    if (roll < 80) return {"READY_FOR_PROCESSING", "NEW"};
    if (roll < 95) return {"READY_FOR_PROCESSING", "PROCESSING"};
    return {"CANCELLED", "CANCELLED"};
  }
  if (age_days < 3) {
    if (roll < 4) return {"FILLED_IN", "NEW"};
    if (roll < 25) return {"READY_FOR_PROCESSING", "NEW"};
    if (roll < 40) return {"READY_FOR_PROCESSING", "PROCESSING"};
    if (roll < 50) return {"READY_FOR_PROCESSING", "READY_FOR_SHIPMENT"};
    if (roll < 53) return {"READY_FOR_PROCESSING", "SUSPENDED"};
    if (roll < 80) return {"READY_FOR_PROCESSING", "SENT"};
    if (roll < 94) return {"READY_FOR_PROCESSING", "READY_FOR_PICKUP"};
    return {"CANCELLED", "CANCELLED"};
  }
  // From 3 days up to 61 the largest share, 67 in 100, is PICKED_UP.
  if (age_days < 61) {
    if (roll < 2) return {"BOUGHT", "NEW"};
    if (roll < 8) return {"READY_FOR_PROCESSING", "PROCESSING"};
    if (roll < 20) return {"READY_FOR_PROCESSING", "SENT"};
    if (roll < 25) return {"READY_FOR_PROCESSING", "READY_FOR_PICKUP"};
    if (roll < 92) return {"READY_FOR_PROCESSING", "PICKED_UP"};
    return {"CANCELLED", "CANCELLED"};
  }
  // At 61 days and older, 20 in 100 are still NEW or PROCESSING.
  if (roll < 12) return {"READY_FOR_PROCESSING", "NEW"};
  if (roll < 20) return {"READY_FOR_PROCESSING", "PROCESSING"};
  if (roll < 92) return {"READY_FOR_PROCESSING", "PICKED_UP"};
  return {"CANCELLED", "CANCELLED"};
}

// Number 7 of the account tagged "cer" becomes "cer00007-demo-4c1a-9e2b-000000000007". The same
// account and number give the same id again, so numbers must not be reused within an account.
std::string form_id(const DemoAccount& account, int number) {
  char id[64];
  std::snprintf(id, sizeof id, "%s%05d-demo-4c1a-9e2b-%012d", account.id_tag, number, number);
  return id;
}

// The id comes from the account and number; the random engine decides the number of lines and what
// dress_form fills in. Callers share one engine over a whole run, so one more draw here changes
// every order after it.
json demo_form(const DemoAccount& account, int number, std::chrono::system_clock::time_point bought, Shape shape,
               std::chrono::minutes settled, std::mt19937& random) {
  kx::fakes::CheckoutFormSeed seed;
  seed.id = form_id(account, number);
  seed.status = shape.status;
  seed.fulfillment_status = shape.fulfillment;
  seed.bought_at = rfc3339(bought);
  // A young order may not have lived as long as `settled`; the cap at the present keeps its update
  // time out of the future.
  seed.updated_at = rfc3339(std::min(bought + settled, std::chrono::system_clock::now()));
  // One order in seven has three lines. The others draw again and one in four of them has two,
  // which leaves 9 in 14 with a single line.
  seed.line_items = random() % 7 == 0 ? 3 : random() % 4 == 0 ? 2 : 1;
  // Order 7 of the account with seed 101 gets index 101007, so the accounts' indexes stay apart
  // while order numbers are below 1000.
  json form = kx::fakes::make_checkout_form(seed, static_cast<int>(account.seed * 1000 + number));
  // Has to follow make_checkout_form, as it overwrites fields of the finished form and reads its
  // delivery cost.
  dress_form(form, account, random);
  return form;
}

// Each account's orders of the last three months, newest the densest.
}  // namespace

void seed_orders(AllegroFake& allegro) {
  const auto now = std::chrono::system_clock::now();
  for (const DemoAccount& account : demo_accounts()) {
    std::mt19937 random(account.seed);
    auto data = allegro.account(account.token);
    for (int i = 1; i <= account.orders; ++i) {
      // Order 1 is the oldest (~95 days), the last one a few minutes old.
      const double share = static_cast<double>(i - 1) / account.orders;
      // The power crowds orders towards the present: order 96 of 190 has a share of 0.5 and is
      // about 27 days old, not 47. The random part adds up to 0.198 days, nearly five hours, so
      // orders close in number can swap places in time.
      const double age_days = 95.0 * std::pow(1.0 - share, 1.8) + 0.002 * (random() % 100);
      const auto bought = now - std::chrono::minutes(static_cast<long>(age_days * 24 * 60));
      const Shape shape = shape_for_age(age_days, random);
      const bool moved_on = std::string_view(shape.fulfillment) == "SENT" ||
                            std::string_view(shape.fulfillment) == "PICKED_UP" ||
                            std::string_view(shape.fulfillment) == "READY_FOR_PICKUP";
      // Shipped orders were last changed one to three days after the purchase, others within about
      // two hours. A SENT order 30 hours old that draws 40 hours is capped at the present by
      // demo_form.
      const auto settled = std::chrono::minutes(moved_on ? 24 * 60 + random() % (48 * 60) : 5 + random() % 120);
      data.put_form(demo_form(account, i, bought, shape, settled, random));
    }
  }
}

// While the demo runs, a new paid order arrives every couple of minutes,
// taking turns between the accounts, so each later synchronisation has
// something to fetch.
void trickle_orders(AllegroFake& allegro, std::mutex& mutex, std::condition_variable& wake, const bool& stopping) {
  // Runs until told to stop, so it needs a thread of its own. The counters live in this call; a
  // second call would hand out the same order ids again.
  std::mt19937 random(7);
  int turn = 0;
  std::vector<int> next_number;
  // Carries on after the seeded orders, with 191 for the first account and 131 for the second.
  for (const DemoAccount& account : demo_accounts()) next_number.push_back(account.orders + 1);
  std::unique_lock lock(mutex);
  // The wait gives the mutex up and takes it back before the order is added. A timeout yields
  // false and lets one order through; `stopping` ends the loop at once, even if it was set before
  // the first wait. The condition is tested again on a stray wake-up, so that adds no order.
  while (!wake.wait_for(lock, std::chrono::seconds(150), [&] { return stopping; })) {
    const std::size_t which = static_cast<std::size_t>(turn++) % demo_accounts().size();
    const DemoAccount& account = demo_accounts()[which];
    const auto bought = std::chrono::system_clock::now() - std::chrono::minutes(random() % 5);
    allegro.account(account.token)
        .put_form(demo_form(account, next_number[which]++, bought, {"READY_FOR_PROCESSING", "NEW"},
                            std::chrono::minutes(1), random));
  }
}

json demo_allegro_integrations() {
  json list = json::array();
  for (const DemoAccount& account : demo_accounts())
    list.push_back({{"id", account.integration_id},
                    {"accountName", account.account_name},
                    {"externalAccountId", account.login},
                    {"token", account.token}});
  return list;
}

// Works on a copy of the first account, so the shared table keeps its own token, seed and tag.
void seed_connected_account(AllegroFake& allegro, const std::string& token, std::uint64_t integration_id) {
  // The first seeded account's catalogue under the new account's own ids.
  DemoAccount account = demo_accounts().front();
  account.token = token.c_str();
  account.seed = static_cast<std::uint32_t>(integration_id);
  account.orders = 12;
  // Kept in a named string because the account holds only a pointer to its text, which every form
  // id in the loop below reads. Integration 103 gives ids starting with "n10300001".
  const std::string tag = "n" + std::to_string(integration_id);
  account.id_tag = tag.c_str();
  std::mt19937 random(account.seed);
  const auto now = std::chrono::system_clock::now();
  auto data = allegro.account(token);
  for (int i = 1; i <= account.orders; ++i) {
    // Spreads the orders evenly: the first of 12 is about 12.8 days old and the last 0.01 days,
    // some 14 minutes. Starting from 14.0 keeps the division out of integers.
    const double age_days = 14.0 * (account.orders - i) / account.orders + 0.01;
    const auto bought = now - std::chrono::minutes(static_cast<long>(age_days * 24 * 60));
    data.put_form(demo_form(account, i, bought, shape_for_age(age_days, random), std::chrono::minutes(30), random));
  }
}

void seed_erli_orders(ErliFake& erli, const DemoPictureHost& pictures) {
  const auto now = std::chrono::system_clock::now();
  constexpr int kOrders = 45;
  for (int i = 0; i < kOrders; ++i) {
    // Newest the densest: the first twenty within five days.
    const auto age = i < 20 ? std::chrono::minutes(17 + i * 353) : std::chrono::hours(120 + (i - 20) * 19);
    // Numbers run from the newest order to the oldest: ERL-50001 is 17 minutes old and ERL-50045
    // is 24 days old.
    json order = make_erli_order("ERL-" + std::to_string(50001 + i), rfc3339(now - age), i);
    // The lines that have a picture show one of the demo's picture host.
    for (auto& item : order["items"])
      if (item.contains("images"))
        item["images"] = json::array({{{"url", pictures.url("erli-" + item["externalId"].get<std::string>())}}});
    erli.put_order(std::move(order));
  }
}

}  // namespace kx::fakes::demo
