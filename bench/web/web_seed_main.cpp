// Seeds a data folder for the orders view in the browser:
//
//   kx-web-seed bench  <data folder> [orders]   the generated register of the
//       orders benchmark (owners "owner-a" and "owner-b", 100,000 orders by
//       default), written straight into the tables;
//   kx-web-seed sample <data folder> [orders]   a seller's register (owner
//       "seller-1", 240 orders by default) of Polish buyers, ceramics and
//       household goods over three Allegro accounts and one Erli shop, saved
//       through the register's own write path, across every status bucket;
//   kx-web-seed offers <data folder> [offers]   the generated offer register
//       of the offer list benchmark (owner "owner-a", 50,000 offers by
//       default over three platforms and four accounts each), written
//       straight into the table;
//   kx-web-seed stats <data folder>              the statistics view's seller
//       (owner "seller-1"): one or two orders a day over the last 89 days in
//       PLN, EUR, CZK and SEK (a currency the national bank's tables lack in
//       the stand-in), over two Allegro accounts and an Erli shop, three
//       carriers and five products, saved through the register's write path,
//       a few of them cancelled; and two stock products below their minimum.
//
// All create `dorvantel.db` in the folder (migrated); the folder must exist.
// Prints one line: "seeded <orders> orders owner <owner>".
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/seed_database.h"
#include "db/setup.h"
#include "db/statement.h"
#include "domain/orders/canonical_order.h"
#include "domain/orders/order_repository.h"
#include "stockcore/catalog/product_commands.h"
#include "support/time.h"

namespace {

using namespace kx;
namespace fs = std::filesystem;

// First names with the form of the surname that goes with them.
struct Name {
  const char* first;
  // Selects the surname column: the seeders join Anna with Kowalska and Piotr with Kowalski.
  bool female;
};
constexpr Name kFirstNames[] = {{"Anna", true},       {"Piotr", false},    {"Katarzyna", true},  {"Tomasz", false},
                                {"Magdalena", true},  {"Michał", false},   {"Agnieszka", true},  {"Krzysztof", false},
                                {"Joanna", true},     {"Paweł", false},    {"Zofia", true},      {"Łukasz", false},
                                {"Małgorzata", true}, {"Jakub", false},    {"Ewa", true},        {"Grzegorz", false},
                                {"Barbara", true},    {"Wojciech", false}, {"Aleksandra", true}, {"Marcin", false}};
// Both forms must be filled, also where they are the same (Nowak, Mazur), because the seeders read
// one or the other directly with no fallback.
struct Surname {
  const char* male;
  const char* female;
};
constexpr Surname kLastNames[] = {{"Nowak", "Nowak"},           {"Kowalski", "Kowalska"},
                                  {"Wiśniewski", "Wiśniewska"}, {"Wójcik", "Wójcik"},
                                  {"Kamiński", "Kamińska"},     {"Lewandowski", "Lewandowska"},
                                  {"Zieliński", "Zielińska"},   {"Szymański", "Szymańska"},
                                  {"Woźniak", "Woźniak"},       {"Dąbrowski", "Dąbrowska"},
                                  {"Kozłowski", "Kozłowska"},   {"Jankowski", "Jankowska"},
                                  {"Mazur", "Mazur"},           {"Krawczyk", "Krawczyk"},
                                  {"Piotrowski", "Piotrowska"}, {"Grabowski", "Grabowska"},
                                  {"Pawłowski", "Pawłowska"},   {"Michalski", "Michalska"},
                                  {"Zając", "Zając"},           {"Król", "Król"}};
// seed_sample draws from this list and the other name lists at random, while seed_stats takes
// entries by order index modulo the list size, so adding or moving an entry changes the data of
// both.
constexpr const char* kCities[] = {"Warszawa",  "Kraków",  "Łódź",      "Wrocław",  "Poznań", "Gdańsk",      "Szczecin",
                                   "Bydgoszcz", "Lublin",  "Białystok", "Katowice", "Gdynia", "Częstochowa", "Radom",
                                   "Toruń",     "Rzeszów", "Kielce",    "Olsztyn",  "Opole",  "Zielona Góra"};
constexpr const char* kStreets[] = {"ul. Lipowa",  "ul. Polna",    "ul. Leśna",    "ul. Słoneczna", "ul. Krótka",
                                    "ul. Szkolna", "ul. Ogrodowa", "ul. Kwiatowa", "ul. Długa",     "ul. Mickiewicza"};

// The price stays text because seed_sample stores it unchanged as the line price and parses it
// only to add up the total. It therefore needs a decimal point and no currency.
struct Product {
  const char* name;
  const char* price;
};
// The position of a product is part of the sample data: seed_sample builds the offer id and the
// image name from it. Append new products at the end, or the ones after the insertion get other
// ids.
constexpr Product kProducts[] = {
    {"Kubek ceramiczny 350 ml, szkliwo turkusowe", "39.90"},
    {"Talerz obiadowy 27 cm, biały mat", "34.00"},
    {"Miska na zupę z uchem, ręcznie malowana", "29.50"},
    {"Dzbanek do herbaty 1,2 l z sitkiem", "89.00"},
    {"Zestaw 6 podstawek korkowych", "24.99"},
    {"Wazon ceramiczny wysoki, grafit", "119.00"},
    {"Kubek termiczny stalowy 500 ml", "59.90"},
    {"Półmisek owalny 35 cm", "74.00"},
    {"Cukiernica z pokrywką, ecru", "32.00"},
    {"Zestaw łyżeczek deserowych (6 szt.)", "27.90"},
    {"Doniczka z podstawką 14 cm", "22.50"},
    {"Świeca sojowa w kamionce, lawenda", "45.00"},
    {"Deska do serów z łupka", "64.90"},
    {"Moździerz granitowy 12 cm", "79.00"},
    {"Karafka szklana 1 l", "49.00"},
    {"Kieliszki do wina, komplet 4 szt.", "99.00"},
};

// The carrier text is also compared in seed_sample, where exactly "InPost" gives the lower
// delivery price. A different spelling would get the higher one.
struct Method {
  const char* name;
  const char* carrier;
};
constexpr Method kMethods[] = {
    {"Allegro Paczkomaty InPost", "InPost"},  {"Allegro Kurier DPD", "DPD"},
    {"Allegro One Box, UPS", "allegro_one"},  {"Kurier DHL", "DHL"},
    {"Allegro Pocztex Kurier 48", "Pocztex"}, {"Allegro Automat ORLEN Paczka", "ORLEN"},
    {"Paczkomat InPost", "InPost"},           {"Kurier GLS", "GLS"},
};

struct Account {
  const char* marketplace;
  const char* name;
};
// Positions matter here. seed_sample takes entries 0 to 2 in rotation and entry 3 for the Erli
// share, and seed_stats names entries 0, 1 and 3 directly, so a new account has to go after these
// four.
constexpr Account kAccounts[] = {{"allegro", "Ceramika_Bolek"},
                                 {"allegro", "KubkiiSpolka"},
                                 {"allegro", "DomoweSkarby"},
                                 {"erli", "ceramika-bolek"}};

// Taking the array by reference lets N be deduced, so a list can grow without a change here. The
// distribution includes both ends, hence N - 1. The result refers to the list's own element and
// nothing is copied.
template <class T, std::size_t N>
const T& pick_of(std::mt19937_64& random, const T (&list)[N]) {
  return list[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

// The login of a buyer: the name's letters without Polish marks, in lower case.
std::string ascii_login(std::string_view first, std::string_view last, unsigned number) {
  // The marks are strings and not characters because each takes two bytes in UTF-8. Of the
  // capitals only Ł is listed, since no other name in the lists starts with a marked letter. A
  // marked letter missing here would be taken byte by byte, each byte counting as a letter, so
  // extend this table along with the names.
  static const std::pair<std::string_view, char> kMarks[] = {{"ą", 'a'}, {"ć", 'c'}, {"ę", 'e'}, {"ł", 'l'},
                                                             {"Ł", 'l'}, {"ń", 'n'}, {"ó", 'o'}, {"ś", 's'},
                                                             {"ź", 'z'}, {"ż", 'z'}};
  std::string out;
  // Appends at most the given number of letters, counted as letters and not bytes: i moves by one
  // or two bytes while taken grows by one. A shorter text simply ends early, so "Ewa", "Król" and
  // 10 give "ewakrol10".
  auto add = [&](std::string_view text, std::size_t letters) {
    for (std::size_t i = 0, taken = 0; i < text.size() && taken < letters; ++taken) {
      bool marked = false;
      for (const auto& [mark, plain] : kMarks)
        if (text.substr(i, mark.size()) == mark) {
          out += plain;
          i += mark.size();
          marked = true;
          break;
        }
      // The cast to unsigned char is required: tolower is undefined for negative values, which a
      // plain char can hold for bytes above 127.
      if (!marked) out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
    }
  };
  // Three letters of the first name and five of the surname: "Łukasz", "Wójcik" and 42 become
  // "luk", "wojci" and "42", so "lukwojci42". The number tells apart buyers who share these
  // letters.
  add(first, 3);
  add(last, 5);
  return out + std::to_string(number);
}

// Gives amounts the two-decimal text form that the product table also uses, so 39.9 becomes
// "39.90".
std::string money(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Builds each order completely in memory, then hands it to the repository on one locked
// connection. Account, id, age and the unpaid and cancelled cases follow from the index, and the
// rest is drawn at random. Returns 1 at the first order that fails to save.
int seed_sample(const fs::path& file, long count) {
  auto database = db_open_and_migrate(file);
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().debug().c_str());
    return 1;
  }
  // The fixed seed repeats the same engine sequence on each run, while the dates move with the
  // clock. All picks share this one engine, so adding or removing a draw anywhere in the loop
  // changes everything drawn after it.
  std::mt19937_64 random(2026);
  // True with probability p, as the draw lies in [0, 1). Each call uses up a draw, even where the
  // result is false.
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  auto locked = (*database)->lock();
  for (long index = 0; index < count; ++index) {
    // Newest first in index order: most orders of the last weeks, a tail
    // older than the 61 days after which shipped orders are archived.
    long age_minutes = index < count * 3 / 4 ? index * 95 + static_cast<long>(random() % 60)
                                             : 61L * 1440 + (index - count * 3 / 4) * 700;
    auto bought = now - std::chrono::minutes(age_minutes);
    // Indexes 3, 10, 17 and so on go to the Erli shop, one in seven. The others rotate over the
    // three Allegro accounts.
    const Account& account = index % 7 == 3 ? kAccounts[3] : kAccounts[index % 3];
    const Method& method = pick_of(random, kMethods);
    orders::CanonicalOrder order;
    order.owner = "seller-1";
    order.marketplace = account.marketplace;
    order.account_name = account.name;
    char id[64];
    // The id looks like a UUID but depends on the index alone, so it is the same on each run.
    // Index 1 gives 5a3c1eef-001f-4e21-9b3c-000000019919. The first and last groups grow with the
    // index, which keeps ids distinct.
    std::snprintf(id, sizeof id, "%08lx-%04lx-4e21-9b3c-%012lx", 0x5a3c0000L + index * 7919L, (index * 31L) & 0xffff,
                  index * 104729L);
    order.external_order_id = id;
    order.external_updated_at = format_rfc3339_utc(bought + std::chrono::minutes(12));
    order.carrier = method.carrier;
    const Name& name = pick_of(random, kFirstNames);
    const Surname& surname = pick_of(random, kLastNames);
    std::string first = name.first, last = name.female ? surname.female : surname.male;
    std::string city = pick_of(random, kCities);
    // The number runs from 10 to 99, so it always adds two digits.
    std::string login = ascii_login(first, last, static_cast<unsigned>(10 + random() % 90));
    // The phone's last part runs from 100000 to 999999, so it keeps six digits without padding.
    order.buyer = orders::CanonicalBuyer{.login = login,
                                         .email = login + "@poczta.example.pl",
                                         .first_name = first,
                                         .last_name = last,
                                         .city = city,
                                         .phone = "+48 600 " + std::to_string(100000 + random() % 900000)};
    // The recipient and city repeat the buyer's. The postcode parts run from 10 to 98 and from 100
    // to 998, which keeps the two-and-three-digit form without leading zeros.
    order.delivery = orders::CanonicalDelivery{
        .method_name = method.name,
        .first_name = first,
        .last_name = last,
        .street = std::string(pick_of(random, kStreets)) + " " + std::to_string(1 + random() % 80),
        .city = city,
        .zip_code = std::to_string(10 + random() % 89) + "-" + std::to_string(100 + random() % 899),
        .country_code = "PL"};
    double total = 0;
    // Each later chance is drawn only if the one before failed: 55% of orders get one line, 27%
    // two, about 11% three, and the remaining 7% four to six.
    long lines = chance(0.55) ? 1 : chance(0.6) ? 2 : chance(0.6) ? 3 : 4 + static_cast<long>(random() % 3);
    for (long line = 0; line < lines; ++line) {
      // Products are drawn independently for each line, so one order can hold the same offer
      // twice.
      std::size_t product_index = random() % std::size(kProducts);
      const Product& product = kProducts[product_index];
      long quantity = chance(0.75) ? 1 : 2 + static_cast<long>(random() % 3);
      total += std::atof(product.price) * static_cast<double>(quantity);
      // The id comes from the product and not the order, so all sales of a product share one
      // offer: product 2 is always 13000015434.
      std::string offer = std::to_string(13000000000L + static_cast<long>(product_index) * 7717L);
      order.items.push_back(orders::CanonicalOrderItem{
          .external_offer_id = offer,
          .product_name = product.name,
          .price = {product.price, "PLN"},
          .bought_at = format_rfc3339_utc(bought),
          .product_url = "https://allegro.example.pl/oferta/" + offer,
          .image_url = chance(0.85) ? std::optional<std::string>("https://img.kartonix.test/p/" +
                                                                 std::to_string(product_index) + ".svg")
                                    : std::nullopt,
          .quantity = quantity});
    }
    // The std::string makes this a comparison of text. Two plain char pointers would be compared
    // by address.
    double delivery = method.carrier == std::string("InPost") ? 9.99 : 14.99;
    order.delivery_cost = orders::MoneyData{money(delivery), "PLN"};
    // Delivery is part of the total: two mugs at 39.90 sent by InPost come to 79.80 + 9.99 =
    // 89.79.
    order.total_to_pay = orders::MoneyData{money(total + delivery), index % 29 == 5 ? "EUR" : "PLN"};
    order.invoice = orders::CanonicalInvoice{
        .company = chance(0.5) ? std::optional<std::string>("Pracownia " + last) : std::nullopt,
        .required = chance(0.22)};
    order.payment = orders::CanonicalPayment{.id = "pay-" + std::to_string(index), .type = "ONLINE", .provider = "P24"};

    // Both can hold at once, first at index 121. The status choices below test unpaid first, so
    // such an order counts as awaiting payment.
    bool unpaid = index % 13 == 4, cancelled = index % 19 == 7;
    // Unpaid and cancelled orders are never sent. Of the others, about 80% are sent once older
    // than two days and 15% before that. The chance is not drawn for unpaid or cancelled orders,
    // so changing those rules also shifts the later random picks.
    bool sent = !unpaid && !cancelled && (age_minutes > 2 * 1440 ? chance(0.8) : chance(0.15));
    order.status = unpaid ? "BOUGHT" : cancelled ? "CANCELLED" : "READY_FOR_PROCESSING";
    order.canonical_status = unpaid      ? orders::CanonicalOrderStatus::PendingPayment
                             : cancelled ? orders::CanonicalOrderStatus::Canceled
                                         : orders::CanonicalOrderStatus::Confirmed;
    order.fulfillment_status = sent ? "SENT" : "NEW";
    order.canonical_fulfillment_status =
        sent ? orders::CanonicalFulfillmentStatus::Shipped : orders::CanonicalFulfillmentStatus::Unfulfilled;
    // Needs both the payment and the total set above, since it dereferences them. Cancelled orders
    // keep a paid amount; only unpaid ones go without.
    if (!unpaid) order.payment->paid_amount = *order.total_to_pay;
    // Set on every order, sent or not, with the same provider text as the shipment below.
    order.shipment_snapshot_providers = {"allegro_order_tracking"};
    // The shipment id extends the order id, and the tracking number follows from the index: index
    // 1 gives 6100000007727. A sent order older than five days counts as delivered, a younger one
    // as still in transit.
    if (sent)
      order.imported_shipments.push_back(
          orders::ImportedShipment{.provider = "allegro_order_tracking",
                                   .external_shipment_id = std::string(id) + "-1",
                                   .tracking_number = "6" + std::to_string(100000000000L + index * 7727L),
                                   .carrier = method.carrier,
                                   .status = age_minutes > 5 * 1440 ? shipments::ShipmentStatus::Delivered
                                                                    : shipments::ShipmentStatus::InTransit});
    if (chance(0.12)) order.message_to_seller = "Proszę o staranne zapakowanie, to prezent.";
    // The order is moved away here, so the error message below identifies it by index and not by
    // its fields.
    auto saved = orders::order_repository_upsert(locked.connection, std::move(order), std::chrono::system_clock::now());
    if (!saved) {
      std::fprintf(stderr, "order %ld: %s\n", index, saved.error().debug().c_str());
      return 1;
    }
  }
  std::printf("seeded %ld orders owner seller-1\n", count);
  return 0;
}

// The statistics view's register. Every order is bought at least a day ago
// (so a check that runs just after midnight UTC sees the same days as the
// seeder) and at most 89 days ago, inside the longest period of the view.
int seed_stats(const fs::path& file) {
  auto database = db_open_and_migrate(file);
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().debug().c_str());
    return 1;
  }
  struct Channel {
    Account account;
    const char* currency;
    const char* carrier;
  };
  // PLN on both Allegro accounts, EUR and CZK on the second one and on Erli,
  // SEK on Erli only.
  const Channel channels[] = {
      {kAccounts[0], "PLN", "InPost"}, {kAccounts[1], "PLN", "DPD"}, {kAccounts[1], "EUR", "DHL"},
      {kAccounts[3], "EUR", "InPost"}, {kAccounts[3], "CZK", "DPD"}, {kAccounts[0], "PLN", "DHL"},
      {kAccounts[3], "SEK", "DHL"},
  };
  struct Item {
    const char* sku;
    const char* name;
    double price;  // in the order's currency units, scaled below
  };
  const Item items[] = {{"KUB-350", "Kubek ceramiczny 350 ml", 39.90},
                        {"TAL-27", "Talerz obiadowy 27 cm", 34.00},
                        {"DZB-12", "Dzbanek do herbaty 1,2 l", 89.00},
                        {"WAZ-GR", "Wazon ceramiczny, grafit", 119.00},
                        {"SWI-LAW", "Świeca sojowa, lawenda", 45.00}};
  // The parameter is a string_view so that == compares text and not pointers. PLN, like any
  // currency not named here, keeps the base price. The plate at 34.00 becomes 8.50 in EUR, 170.00
  // in CZK and 85.00 in SEK.
  auto scale = [](std::string_view currency) {
    return currency == "EUR" ? 0.25 : currency == "CZK" ? 5.0 : currency == "SEK" ? 2.5 : 1.0;
  };
  // Midnight UTC of the current day. Purchase times are counted from here and not from the present
  // moment, so each order falls on a whole, known day.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  auto locked = (*database)->lock();
  long count = 0;
  for (int days_ago = 1; days_ago <= 89; ++days_ago) {
    // The comparison adds 0 or 1, so days divisible by three get a second order: 89 + 29 = 118
    // orders in all.
    for (int slot = 0; slot < 1 + (days_ago % 3 == 0); ++slot) {
      // Runs on across days and drives every choice below. No random numbers are used, so two runs
      // differ only in their dates.
      const long index = count++;
      const Channel& channel = channels[index % std::size(channels)];
      // Hours run from 7 to 18 and minutes from 0 to 49, so the time never leaves its UTC day.
      // Index 0 is yesterday at 07:00.
      const auto bought =
          today - std::chrono::days(days_ago) + std::chrono::hours(7 + (index % 12)) + std::chrono::minutes(index % 50);
      orders::CanonicalOrder order;
      order.owner = "seller-1";
      order.marketplace = channel.account.marketplace;
      order.account_name = channel.account.name;
      order.external_order_id = "stats-" + std::to_string(index);
      order.external_updated_at = format_rfc3339_utc(bought + std::chrono::minutes(5));
      order.carrier = channel.carrier;
      const Name& name = kFirstNames[index % std::size(kFirstNames)];
      // 7 shares no factor with the 20 surnames, so all of them are used before one returns. First
      // name and surname pairs still repeat after 20 orders, and the login number separates them:
      // indexes 0 and 20 give "annnowak10" and "annnowak30".
      const Surname& surname = kLastNames[(index * 7) % std::size(kLastNames)];
      std::string first = name.first, last = name.female ? surname.female : surname.male;
      std::string city = kCities[index % std::size(kCities)];
      std::string login = ascii_login(first, last, static_cast<unsigned>(10 + index % 90));
      order.buyer = orders::CanonicalBuyer{
          .login = login, .email = login + "@poczta.example.pl", .first_name = first, .last_name = last, .city = city};
      order.delivery = orders::CanonicalDelivery{.method_name = std::string("Kurier ") + channel.carrier,
                                                 .first_name = first,
                                                 .last_name = last,
                                                 .street = std::string(kStreets[index % std::size(kStreets)]) + " 4",
                                                 .city = city,
                                                 .zip_code = "00-950",
                                                 .country_code = "PL"};
      double total = 0;
      const long lines = 1 + index % 2;
      for (long line = 0; line < lines; ++line) {
        // The second line sits two places further in a list of five, so an order never repeats a
        // product. Index 1, in PLN, has 2 plates at 34.00 and 3 vases at 119.00, a total of
        // 425.00.
        const Item& item = items[(index + line * 2) % std::size(items)];
        const long quantity = 1 + (index + line) % 3;
        const double price = item.price * scale(channel.currency);
        total += price * static_cast<double>(quantity);
        order.items.push_back(orders::CanonicalOrderItem{.external_offer_id = item.sku,
                                                         .product_name = item.name,
                                                         .price = {money(price), channel.currency},
                                                         .bought_at = format_rfc3339_utc(bought),
                                                         .quantity = quantity});
      }
      order.total_to_pay = orders::MoneyData{money(total), channel.currency};
      // Indexes 9, 26, 43 and so on up to 111, seven orders in all. They differ from the rest only
      // in the two status fields and keep their items, payment and fulfillment values.
      const bool cancelled = index % 17 == 9;
      order.status = cancelled ? "CANCELLED" : "READY_FOR_PROCESSING";
      order.canonical_status =
          cancelled ? orders::CanonicalOrderStatus::Canceled : orders::CanonicalOrderStatus::Confirmed;
      order.fulfillment_status = "SENT";
      order.canonical_fulfillment_status = orders::CanonicalFulfillmentStatus::Shipped;
      // The paid amount copies the total, so this has to come after total_to_pay is set.
      order.payment = orders::CanonicalPayment{.id = "pay-stats-" + std::to_string(index),
                                               .type = "ONLINE",
                                               .provider = "P24",
                                               .paid_amount = *order.total_to_pay};
      auto saved =
          orders::order_repository_upsert(locked.connection, std::move(order), std::chrono::system_clock::now());
      if (!saved) {
        std::fprintf(stderr, "order %ld: %s\n", index, saved.error().debug().c_str());
        return 1;
      }
    }
  }
  // Two products at 2 of a minimum of 5: the view's low-stock warning.
  for (const char* sku : {"MAG-FIL-01", "MAG-FIL-02"}) {
    // These SKUs are not among the items sold above, so the low-stock products stand apart from
    // the order lines.
    stockcore::UpsertProductInput product{
        .sku = sku, .name = std::string("Filiżanka ") + sku, .min_qty = 5, .initial_qty = 2};
    if (auto made =
            stockcore::stock_upsert_product(locked.connection, "seller-1", product, std::chrono::system_clock::now());
        !made) {
      std::fprintf(stderr, "stock product %s: %s\n", sku, stockcore::stock_failure_text(made.error()).c_str());
      return 1;
    }
  }
  std::printf("seeded %ld orders owner seller-1\n", count);
  return 0;
}

// Offers of owner "owner-a" only (the offers view's figures are per owner).
int seed_offers(const fs::path& file, long count) {
  auto database = db_open_and_migrate(file);
  if (!database) {
    std::fprintf(stderr, "%s\n", database.error().debug().c_str());
    return 1;
  }
  const std::vector<std::string> platforms = {"allegro", "erli", "inpost_merchant"};
  const std::vector<std::string> statuses = {"DRAFT", "READY", "ACTIVE", "PAUSED", "ENDED", "ERROR"};
  const std::vector<std::string> words = {"Kubek",    "Miska",   "Talerz",   "Łyżka",   "Dzbanek", "Garnek",
                                          "Patelnia", "Czajnik", "Szklanka", "Widelec", "Nóż",     "Deska"};
  // The draws below take the engine's output modulo a size, without a library distribution, so the
  // numbers drawn for this seed do not depend on the standard library in use.
  std::mt19937 random(50000);
  auto locked = (*database)->lock();
  auto fail = [](const char* what) {
    std::fprintf(stderr, "seeding offers: %s\n", what);
    return 1;
  };
  // One transaction covers all the inserts, which spares a commit for each row. A failure before
  // COMMIT returns with it still open, so no offer of that run is committed.
  if (!db_exec(locked.connection, "BEGIN").has_value()) return fail("begin");
  // ?2 appears twice, filling both source_platform and marketplace, so 15 of the columns are
  // served by 14 bound values. bind_all below must pass them in the order of these numbers.
  auto insert = Statement::prepare(
      locked.connection,
      "INSERT INTO offers (owner, source_platform, account_name, external_offer_id, marketplace, title, sku, ean, "
      "status, sync_status, price_amount, currency, available_quantity, tax_rate, brand, condition_code, "
      "description, validation_issues, revision, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?2, ?5, ?6, ?7, ?8, "
      "'SYNCED', ?9, ?10, ?11, '23', ?12, 'NEW', ?13, '[]', 1, '2026-01-01T00:00:00+00:00', ?14)");
  if (!insert) return fail("prepare");
  for (long i = 0; i < count; ++i) {
    const std::string& platform = platforms[random() % platforms.size()];
    const std::string account = platform + "-konto-" + std::to_string(random() % 4);
    std::string title =
        words[random() % words.size()] + " " + words[random() % words.size()] + " " + std::to_string(random() % 1000);
    char updated[40];
    // Days stop at 28 so that every month is valid. Offer 29 gets 2026-06-02T05:29. The pattern
    // repeats after 840 offers, so a large register has many offers with equal update times.
    std::snprintf(updated, sizeof updated, "2026-%02ld-%02ldT%02ld:%02ld:00+00:00", 1 + i % 12, 1 + i % 28, i % 24,
                  i % 60);
    // External id, SKU and EAN come from the index and are unique within a run. Prices run from
    // 0.00 to 999.99, and every tenth offer, starting with the first, is in EUR. C++ leaves the
    // evaluation order of these arguments open, so the same seed can spread its numbers over the
    // columns differently between compilers.
    if (!insert
             ->bind_all(std::string("owner-a"), platform, account, "ext-" + std::to_string(i), title,
                        "SKU-" + std::to_string(i), "590" + std::to_string(1'000'000 + i),
                        statuses[random() % statuses.size()], static_cast<double>(random() % 100'000) / 100.0,
                        std::string(i % 10 ? "PLN" : "EUR"), static_cast<std::int64_t>(random() % 50),
                        "Marka " + std::to_string(random() % 40), "<p>" + title + " opis</p>", std::string(updated))
             .has_value() ||
        !insert->step().has_value())
      return fail("insert");
    // A statement that has been stepped must be reset before it can take new values, so the next
    // pass depends on this.
    insert->reset();
  }
  // ANALYZE gathers table statistics for the query planner and so runs once the rows are in. If it
  // fails, the message also says "commit", although the offers are already stored.
  if (!db_exec(locked.connection, "COMMIT").has_value() || !db_exec(locked.connection, "ANALYZE").has_value())
    return fail("commit");
  std::printf("seeded %ld offers owner owner-a\n", count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage, here and for an unknown mode, while 1 means that seeding
  // failed.
  if (argc < 3) {
    std::fprintf(stderr, "usage: kx-web-seed bench|sample|offers|stats <data folder> [count]\n");
    return 2;
  }
  std::string mode = argv[1];
  fs::path file = fs::path(argv[2]) / "dorvantel.db";
  // The seeders above report database errors through their return value. This catches what is
  // thrown instead, such as a failed allocation, and turns it into exit code 1.
  try {
    if (mode == "bench") {
      long count = argc > 3 ? std::atol(argv[3]) : 100'000;
      auto counts = bench::seed_orders(file, count);
      std::printf("seeded %ld orders owner owner-a\n", counts.orders);
      return 0;
    }
    // atol gives 0 for text that is not a number. The loop then does not run, and the program
    // reports 0 orders and succeeds.
    if (mode == "sample") return seed_sample(file, argc > 3 ? std::atol(argv[3]) : 240);
    if (mode == "offers") return seed_offers(file, argc > 3 ? std::atol(argv[3]) : 50'000);
    // Takes no count: the number of orders follows from the 89 days, and a third argument is
    // ignored.
    if (mode == "stats") return seed_stats(file);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
  // Reached only when no mode matched, before any database has been opened.
  std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
  return 2;
}
