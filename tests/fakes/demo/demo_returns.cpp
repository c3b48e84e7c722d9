// fakes/demo/demo_returns.cpp
//
// See demo_returns.h. The returns name demo orders by the ids the order
// seeding gives them ("{tag}{number:05}-demo-4c1a-9e2b-{number:012}"), so
// an imported return finds its order once the orders are synchronised.

#include "fakes/demo/demo_returns.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "support/time.h"

namespace kx::fakes::demo {
namespace {

// One return as the table states it. The order number is turned into an order id by demo_order_id,
// and the status and reason are passed on as the texts given here.
struct DemoReturn {
  int order_number;
  const char* status;
  int age_days;
  const char* product;
  // Used only when the order cannot be found or has no lines; otherwise the order's own line price
  // replaces it.
  const char* price;
  int quantity;
  const char* reason;
  const char* comment;  // "" for none
};

// The token selects both the account whose orders are searched and the account the return is
// stored under, while the tag is the prefix of that account's order ids.
struct DemoReturnAccount {
  const char* token;
  const char* tag;
  const char* buyer;
  std::vector<DemoReturn> returns;
};

// "cer" and 120 give "cer00120-demo-4c1a-9e2b-000000000120". The format must match the order
// seeding exactly, or the lookup of the order finds nothing.
std::string demo_order_id(const char* tag, int number) {
  char id[64];
  std::snprintf(id, sizeof id, "%s%05d-demo-4c1a-9e2b-%012d", tag, number, number);
  return id;
}

// Row order matters, because the running serial goes through both accounts: the first holds
// serials 1 to 6 and the second 7 to 9. A row inserted in the first account shifts the return ids
// and buyer logins of all that follow.
const std::vector<DemoReturnAccount>& demo_return_accounts() {
  static const std::vector<DemoReturnAccount> accounts = {
      {"demo-allegro-token-101",
       "cer",
       "anna_k",
       {{120, "CREATED", 1, "Kubek ceramiczny 350 ml, szkliwo błękitne", "49.00", 1, "DONT_LIKE_IT", ""},
        {96, "IN_TRANSIT", 4, "Talerz deserowy 20 cm, ręcznie malowany", "39.00", 2, "DAMAGED",
         "Jeden talerz przyszedł pęknięty"},
        {71, "DELIVERED", 9, "Dzbanek do herbaty 1,2 l z sitkiem", "129.00", 1, "DIFFERENT_THAN_DESCRIBED",
         "Sitko nie pasuje do dzbanka"},
        {55, "WAREHOUSE_VERIFICATION", 15, "Wazon ceramiczny 25 cm, biały mat", "79.00", 1, "DONT_LIKE_IT", ""},
        {30, "FINISHED", 33, "Zestaw 6 spodków espresso", "89.00", 1, "WRONG_SIZE", ""},
        {22, "REJECTED", 40, "Półmisek owalny 32 cm", "99.00", 1, "DAMAGED", "Uszkodzony w transporcie"}}},
      {"demo-allegro-token-102",
       "kub",
       "piotr.n",
       {{90, "DISPATCHED", 2, "Kubek termiczny 450 ml, stal nierdzewna", "59.00", 1, "DONT_LIKE_IT", ""},
        {64, "DELIVERED", 7, "Zestaw 4 kubków latte 400 ml", "119.00", 1, "DAMAGED", "Dwa kubki wyszczerbione"},
        {41, "COMMISSION_REFUND_CLAIMED", 20, "Kubek magiczny zmieniający kolor", "44.90", 2,
         "DIFFERENT_THAN_DESCRIBED", "Nie zmienia koloru"}}},
  };
  return accounts;
}

}  // namespace

// Builds each return from a generated one, then overwrites its item with the table's product and,
// where the order is found, the order's offer and price. The orders are only read, so they have to
// be seeded beforehand.
void seed_allegro_returns(AllegroReturnsFake& returns, const AllegroFake& orders) {
  const auto now = std::chrono::system_clock::now();
  int serial = 0;
  for (const auto& account : demo_return_accounts()) {
    for (const auto& entry : account.returns) {
      ++serial;
      CustomerReturnSeed seed;
      char id[48];
      // Serial 7 gives "7e1c0007-5a2b-4c3d-9e8f-demo00000007".
      std::snprintf(id, sizeof id, "7e1c%04d-5a2b-4c3d-9e8f-demo%08d", serial, serial);
      seed.id = id;
      seed.order_id = demo_order_id(account.tag, entry.order_number);
      seed.status = entry.status;
      // The extra three hours keep even an age of 0 days in the past; an age of 1 day means 27
      // hours ago. Fractions of a second are cut off before the time is formatted.
      seed.created_at = format_rfc3339_utc(std::chrono::floor<std::chrono::seconds>(now) -
                                           std::chrono::hours(24 * entry.age_days + 3));
      // The serial makes each login different, such as "anna_k1" and "piotr.n7".
      seed.buyer_login = std::string(account.buyer) + std::to_string(serial);
      nlohmann::json value = make_customer_return(seed, serial);
      nlohmann::json& item = value["items"][0];
      item["name"] = entry.product;
      item["quantity"] = entry.quantity;
      item["price"] = {{"amount", entry.price}, {"currency", "PLN"}};
      // The order's first line: its offer and price are what a refund of
      // the order is computed from.
      if (auto form = orders.form_of(account.token, seed.order_id);
          form && (*form)["lineItems"].is_array() && !(*form)["lineItems"].empty()) {
        // Points into `form`, which lives until the end of this if block, so the values are copied
        // into the item here.
        const nlohmann::json& line = (*form)["lineItems"][0];
        item["offerId"] = line["offer"]["id"];
        item["price"] = line["price"];
      }
      // This replaces the whole reason object, so the buyer's comment has to be added after it.
      item["reason"] = {{"type", entry.reason}};
      // Tests the first character: an empty comment leaves the key out altogether instead of
      // writing an empty text.
      if (*entry.comment) item["reason"]["userComment"] = entry.comment;
      // Wrapped in a string_view so that the texts are compared; two plain char pointers would
      // compare by address.
      if (std::string_view(entry.status) == "REJECTED") {
        value["rejection"] = {{"code", "REFUND_REJECTED"}, {"reason", "Towar nosi ślady używania"}};
      }
      // Must stay the last step, since `item` refers into `value` and may not be used once it has
      // been moved away.
      returns.put_return(std::move(value), account.token);
    }
  }
}

void seed_erli_returns(ErliFake& erli) {
  for (const char* id : {"ERL-50024", "ERL-50031"}) {
    erli.update_order(id, [](nlohmann::json& order) {
      order["status"] = "returned";
      order["sellerStatus"] = "returned";
    });
  }
}

}  // namespace kx::fakes::demo
