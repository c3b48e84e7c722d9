#include "fakes/demo/demo_merchant.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "support/time.h"

namespace kx::fakes::demo {
namespace {

using nlohmann::json;

// Serves as the account's id, as the ending of its token and as the random seed, so changing it
// also changes the generated orders. It lies below 201, where the account server's own counter
// starts.
constexpr std::uint64_t kIntegrationId = 103;

struct Product {
  const char* offer_id;
  const char* name;
  long price;  // grosze
};
const Product kCatalogue[] = {
    {"glinka-kubek-350", "Kubek z gliny 350 ml, szkliwo miodowe", 5400},
    {"glinka-miska-15", "Miska ręcznie toczona 15 cm", 6900},
    {"glinka-talerz-27", "Talerz obiadowy 27 cm, biel kredowa", 7900},
    {"glinka-wazon-18", "Wazon kamionkowy 18 cm", 11900},
    {"glinka-doniczka-12", "Doniczka z podstawką 12 cm", 4900},
    {"glinka-zestaw-espresso", "Zestaw 2 filiżanek espresso", 9800},
};

struct Buyer {
  const char* first;
  const char* last;
};
const Buyer kBuyers[] = {{"Alicja", "Zawadzka"}, {"Bartosz", "Lis"},  {"Celina", "Górecka"},    {"Damian", "Sikora"},
                         {"Elżbieta", "Baran"},  {"Filip", "Wróbel"}, {"Gabriela", "Kubiak"},   {"Henryk", "Ostrowski"},
                         {"Iwona", "Czarnecka"}, {"Jan", "Majewski"}, {"Karolina", "Sadowska"}, {"Leszek", "Duda"}};

// The fields of a row are used together: the address goes to the customer and to courier
// deliveries, the locker to parcel locker deliveries, so a locker should belong to its row's city.
struct Place {
  const char* city;
  const char* post_code;
  const char* street;
  const char* locker;
};
const Place kPlaces[] = {{"Kraków", "31-042", "Floriańska", "KRA01M"}, {"Warszawa", "00-950", "Hoża", "WAW22A"},
                         {"Gdańsk", "80-831", "Długa", "GDA05N"},      {"Poznań", "61-772", "Półwiejska", "POZ13M"},
                         {"Wrocław", "50-106", "Ruska", "WRO41A"},     {"Łódź", "90-001", "Piotrkowska", "LOD08G"}};

// Works in whole grosze, so no rounding occurs: 11905 becomes "119.05", the padding keeping the
// zero. Meant for amounts of zero or more.
std::string amount_text(long grosze) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%02ld", grosze / 100, grosze % 100);
  return text;
}

json money(long grosze) { return {{"amount", amount_text(grosze)}, {"currency", "PLN"}}; }

// Order `number` of the company, `age_days` old: the newest still to send
// (a few unpaid), older ones sent or delivered, one in nine cancelled; two
// in three to a parcel locker, the rest by courier.
json demo_merchant_order(int number, double age_days, std::mt19937& random) {
  const auto now = std::chrono::system_clock::now();
  const auto created = now - std::chrono::minutes(static_cast<long>(age_days * 24 * 60));
  // The cap keeps a fresh order from being updated in the future: one placed 5 minutes ago would
  // otherwise show a change 15 minutes from now.
  const auto updated = std::min(now, created + std::chrono::minutes(age_days > 3 ? 30 * 60 : 20));
  const Buyer& buyer = kBuyers[random() % std::size(kBuyers)];
  const Place& place = kPlaces[random() % std::size(kPlaces)];
  // Numbers 4, 13 and 22 are cancelled. They all leave 1 when divided by 3, so a cancelled order
  // is a locker order.
  const bool cancelled = number % 9 == 4;
  const bool unpaid = !cancelled && age_days < 1 && number % 3 == 0;
  const bool locker = number % 3 != 2;
  char id[32];
  std::snprintf(id, sizeof id, "glinka-%05d", 4100 + number);
  char phone[32];
  // Zero padding keeps the number at nine digits after the prefix: draws of 7, 45 and 300 give
  // "+48 607 045 300".
  std::snprintf(phone, sizeof phone, "+48 6%02u %03u %03u", static_cast<unsigned>(random() % 100),
                static_cast<unsigned>(random() % 1000), static_cast<unsigned>(random() % 1000));
  const json address = {{"street", place.street},
                        {"building", std::to_string(1 + random() % 60)},
                        {"flat", random() % 2 ? std::to_string(1 + random() % 30) : ""},
                        {"city", place.city},
                        {"postCode", place.post_code},
                        {"countryCode", "PL"}};
  json order = {
      {"id", id},
      {"status", cancelled ? "CANCELED" : "PAID"},
      {"createdAt", format_rfc3339_utc(created)},
      {"updatedAt", format_rfc3339_utc(updated)},
      {"paymentDetails", {{"paymentStatus", unpaid ? "NOT_PAID" : "PAID"}, {"selectedPaymentType", "ONLINE"}}},
      {"customer",
       {{"firstName", buyer.first},
        {"lastName", buyer.last},
        {"email", "klient" + std::to_string(number) + "@example.pl"},
        {"phoneNumber", phone},
        {"address", address}}},
      {"orderLines", json::array()},
  };
  const long delivery_price = locker ? 1299 : 1699;
  json delivery = {{"deliveryType", locker ? "APM" : "COURIER"},
                   {"name", locker ? "InPost Paczkomat 24/7" : "Kurier InPost"},
                   {"price", money(delivery_price)},
                   {"parcels", json::array()}};
  if (locker)
    delivery["deliveryPoint"] = place.locker;
  else
    delivery["address"] = address;
  // Sent a day or two after the purchase; delivered after a week.
  if (!cancelled && age_days > 2) {
    char tracking[32];
    // Gives 24 digits: order 11 gets 6200, fourteen zeros and 770011. Orders that are cancelled or
    // at most two days old keep an empty parcel list.
    std::snprintf(tracking, sizeof tracking, "6200%020d", 770000 + number);
    delivery["parcels"].push_back({{"status", age_days > 7 ? "DELIVERED" : "SENT"}, {"trackingNumber", tracking}});
  }
  order["delivery"] = std::move(delivery);
  // Starts from the delivery price, so two mugs at 5400 sent to a locker come to 12099, written
  // "120.99".
  long total = delivery_price;
  const int lines = random() % 4 == 0 ? 2 : 1;
  for (int n = 0; n < lines; ++n) {
    // The two lines of an order never name the same product: for order 11 the first takes index 5
    // or 0 and the second 2 or 3. That rests on the step of 3 and on the six catalogue rows.
    const Product& product = kCatalogue[(number + n * 3 + random() % 2) % std::size(kCatalogue)];
    const int quantity = random() % 5 == 0 ? 2 : 1;
    order["orderLines"].push_back(
        {{"quantity", quantity},
         {"offer",
          {{"offerId", product.offer_id}, {"price", money(product.price)}, {"product", {{"name", product.name}}}}}});
    total += product.price * quantity;
  }
  order["finalPrice"] = money(total);
  return order;
}

}  // namespace

// Has the shape the account server's constructor takes; the platform must be named because a
// missing one means "allegro".
json demo_merchant_integration() {
  return {{"id", kIntegrationId},
          {"platform", "inpost_merchant"},
          {"accountName", "Pracownia Glinka"},
          {"externalAccountId", kDemoMerchantOrg},
          {"token", "demo-inpost-merchant-token-" + std::to_string(kIntegrationId)}};
}

void seed_merchant(InpostMerchantFake& merchant) {
  std::mt19937 random(kIntegrationId);
  // Newest first, as the platform lists them; the oldest three weeks old.
  for (int number = kDemoMerchantOrders; number >= 1; --number) {
    // The cast avoids an integer division, which would give 0 for every order.
    const double share = static_cast<double>(number - 1) / kDemoMerchantOrders;
    // Squaring crowds the orders towards today: a share of 0 gives 21 days, 0.5 only 5.25. The
    // random part adds 0 to 0.49 days and never subtracts, so no order is created in the future.
    const double age_days = 21.0 * (1.0 - share) * (1.0 - share) + 0.01 * (random() % 50);
    merchant.put_order(kDemoMerchantOrg, demo_merchant_order(number, age_days, random));
  }
  merchant.ship_for_any_organization();
}

}  // namespace kx::fakes::demo
