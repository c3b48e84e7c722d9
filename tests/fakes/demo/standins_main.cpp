// kartonix-standins: serves the account server and Allegro stand-ins on
// 127.0.0.1 with a demo seller ("demo@kartonix.test" / "demo1234"), two
// connected Allegro accounts and a few hundred orders, prints the
// KARTONIX_* assignments that point the application at them, and runs
// until SIGINT or SIGTERM. Each Allegro account has its own orders (190 and
// 130, over the last three months and every state a seller meets), and a
// new order arrives every 150 s while the demo runs.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/account_server.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_pickup_fake.h"
#include "server/account/token_bundle.h"
#include "support/time.h"

namespace {

using kx::fakes::AccountServerFake;
using kx::fakes::AllegroFake;
using kx::fakes::AllegroPickupFake;
using kx::fakes::FakeReply;
using kx::fakes::RecordedRequest;
using nlohmann::json;

constexpr const char* kEmail = "demo@kartonix.test";
constexpr const char* kPassword = "demo1234";
constexpr const char* kUserId = "demo-seller-1";
constexpr const char* kRefreshToken = "demo-refresh-token";

std::string access_token_now() { return "demo-access-token"; }

std::string rfc3339(std::chrono::system_clock::time_point at) { return kx::format_rfc3339_utc(at); }

void serve_account(AccountServerFake& account) {
  account.handle_at("POST", "/api/auth/login", [](const RecordedRequest& request) {
    json body = json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    std::string email = body.is_object() ? body.value("email", std::string()) : std::string();
    std::string password = body.is_object() ? body.value("password", std::string()) : std::string();
    if (email != kEmail || password != kPassword)
      return FakeReply::json(401, json{{"message", "Nieprawidłowy e-mail lub hasło"}}.dump());
    return FakeReply::json(200, json{{"accessToken", access_token_now()},
                                     {"refreshToken", kRefreshToken},
                                     {"user", {{"id", kUserId}, {"email", kEmail}}}}
                                    .dump());
  });
  account.accept_refresh(kRefreshToken, access_token_now(), kRefreshToken);
  account.reply_at("POST", "/api/auth/logout", FakeReply::json(200, "{}"));
  account.require_bearer("GET", "/api/auth/me", access_token_now(),
                         FakeReply::json(200, json{{"userId", kUserId}, {"email", kEmail}}.dump()));
  account.reply_at("GET", "/api/update", FakeReply::json(200, json{{"latestVersion", "0.0.0"}}.dump()));

  const auto expires = rfc3339(std::chrono::system_clock::now() + std::chrono::hours(24 * 365));
  AccountServerFake::Integrations state;
  state.list = json::array({
      {{"id", 101}, {"platform", "allegro"}, {"accountName", "Ceramika Demo"},
       {"externalAccountId", "ceramika_demo"}, {"status", "ACTIVE"}},
      {{"id", 102}, {"platform", "allegro"}, {"accountName", "Kubki i Spółka"},
       {"externalAccountId", "kubki_demo"}, {"status", "ACTIVE"}},
  });
  state.claims = AccountServerFake::valid_claims(
      kUserId, kx::integration_bundle_audience(), kx::integration_bundle_issuer(),
      json::array({{{"integrationId", 101}, {"token", "demo-allegro-token-101"}, {"expiresAt", expires}},
                   {{"integrationId", 102}, {"token", "demo-allegro-token-102"}, {"expiresAt", expires}}}));
  account.serve_integrations(access_token_now(), [state] { return state; });
}

// The two demo accounts: each its own token (the stand-in serves a
// separate order set per bearer token), shop and catalogue.
struct Product {
  const char* name;
  long price;  // grosze
};
struct DemoAccount {
  const char* token;
  std::uint32_t seed;
  int orders;
  const char* id_tag;
  std::vector<Product> catalogue;
};

const std::vector<DemoAccount>& demo_accounts() {
  static const std::vector<DemoAccount> accounts = {
      {"demo-allegro-token-101", 101, 190, "cer",
       {{"Kubek ceramiczny 350 ml, szkliwo błękitne", 4900},
        {"Talerz deserowy 20 cm, ręcznie malowany", 3900},
        {"Miska na płatki 600 ml, grafitowa", 4500},
        {"Dzbanek do herbaty 1,2 l z sitkiem", 12900},
        {"Zestaw 6 spodków espresso", 8900},
        {"Wazon ceramiczny 25 cm, biały mat", 7900},
        {"Półmisek owalny 32 cm", 9900},
        {"Kubek z uchem w kształcie serca", 3900}}},
      {"demo-allegro-token-102", 102, 130, "kub",
       {{"Kubek termiczny 450 ml, stal nierdzewna", 5900},
        {"Kubek z nadrukiem imienia, 330 ml", 3490},
        {"Zestaw 4 kubków latte 400 ml", 11900},
        {"Kubek emaliowany turystyczny", 2990},
        {"Kubek dla dziecka z pokrywką", 2490},
        {"Kubek magiczny zmieniający kolor", 4490}}},
  };
  return accounts;
}

// Buyers: first names with their gender, so the surname takes its form
// ("Kowalski" / "Kowalska"; "Nowak" stays).
struct FirstName {
  const char* name;
  bool woman;
};
const FirstName kDemoFirstNames[] = {
    {"Anna", true},     {"Piotr", false},  {"Katarzyna", true}, {"Tomasz", false},  {"Zofia", true},
    {"Łukasz", false},  {"Magdalena", true}, {"Marcin", false}, {"Ewa", true},      {"Krzysztof", false},
    {"Agnieszka", true}, {"Paweł", false}, {"Joanna", true},    {"Michał", false},  {"Barbara", true},
    {"Jakub", false},   {"Monika", true},  {"Grzegorz", false}, {"Natalia", true},  {"Adam", false}};
const char* const kDemoLastNames[] = {"Nowak",     "Kowalski",  "Wiśniewski", "Wójcik",   "Kamiński", "Zieliński",
                                      "Szymański", "Woźniak",   "Dąbrowski",  "Kozłowski", "Jankowski", "Mazur",
                                      "Krawczyk",  "Piotrowski", "Grabowski", "Pawlak",   "Michalski", "Król"};

std::string surname_for(std::string last, bool woman) {
  if (woman && last.size() > 1 && last.ends_with("ki")) last.back() = 'a';
  return last;
}

std::string amount_text(long grosze) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld.%02ld", grosze / 100, grosze % 100);
  return text;
}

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
  for (json* person : {&form["buyer"], &form["delivery"]["address"]}) {
    (*person)["firstName"] = first;
    (*person)["lastName"] = last;
  }
  char zip[16];
  std::snprintf(zip, sizeof zip, "%02u-%03u", static_cast<unsigned>(10 + random() % 89), static_cast<unsigned>(random() % 1000));
  form["delivery"]["address"]["zipCode"] = zip;
  // Lockers are what most buyers pick; the rest take a courier.
  json& delivery = form["delivery"];
  const bool locker = delivery.contains("pickupPoint");
  static const char* const kLockerMethods[] = {"Allegro Paczkomaty InPost", "Allegro Paczkomaty InPost",
                                               "Allegro Paczkomaty InPost", "Allegro One Box"};
  static const char* const kCourierMethods[] = {"Allegro Kurier DPD", "Kurier DHL", "Allegro Kurier Pocztex",
                                                "Allegro Kurier DPD", "Allegro One Kurier"};
  delivery["method"]["name"] = locker ? kLockerMethods[random() % std::size(kLockerMethods)]
                                      : kCourierMethods[random() % std::size(kCourierMethods)];
  long total = 0;
  for (auto& line : form["lineItems"]) {
    const Product& product = account.catalogue[random() % account.catalogue.size()];
    line["offer"]["name"] = product.name;
    const int quantity = random() % 6 == 0 ? 2 : 1;
    line["quantity"] = quantity;
    line["price"]["amount"] = amount_text(product.price);
    line["originalPrice"]["amount"] = amount_text(product.price);
    total += product.price * quantity;
  }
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
  if (age_days < 61) {
    if (roll < 2) return {"BOUGHT", "NEW"};
    if (roll < 8) return {"READY_FOR_PROCESSING", "PROCESSING"};
    if (roll < 20) return {"READY_FOR_PROCESSING", "SENT"};
    if (roll < 25) return {"READY_FOR_PROCESSING", "READY_FOR_PICKUP"};
    if (roll < 92) return {"READY_FOR_PROCESSING", "PICKED_UP"};
    return {"CANCELLED", "CANCELLED"};
  }
  if (roll < 12) return {"READY_FOR_PROCESSING", "NEW"};
  if (roll < 20) return {"READY_FOR_PROCESSING", "PROCESSING"};
  if (roll < 92) return {"READY_FOR_PROCESSING", "PICKED_UP"};
  return {"CANCELLED", "CANCELLED"};
}

std::string form_id(const DemoAccount& account, int number) {
  char id[64];
  std::snprintf(id, sizeof id, "%s%05d-demo-4c1a-9e2b-%012d", account.id_tag, number, number);
  return id;
}

json demo_form(const DemoAccount& account, int number, std::chrono::system_clock::time_point bought, Shape shape,
               std::chrono::minutes settled, std::mt19937& random) {
  kx::fakes::CheckoutFormSeed seed;
  seed.id = form_id(account, number);
  seed.status = shape.status;
  seed.fulfillment_status = shape.fulfillment;
  seed.bought_at = rfc3339(bought);
  seed.updated_at = rfc3339(std::min(bought + settled, std::chrono::system_clock::now()));
  seed.line_items = random() % 7 == 0 ? 3 : random() % 4 == 0 ? 2 : 1;
  json form = kx::fakes::make_checkout_form(seed, static_cast<int>(account.seed * 1000 + number));
  dress_form(form, account, random);
  return form;
}

// Each account's orders of the last three months, newest the densest.
void seed_orders(AllegroFake& allegro) {
  const auto now = std::chrono::system_clock::now();
  for (const DemoAccount& account : demo_accounts()) {
    std::mt19937 random(account.seed);
    auto data = allegro.account(account.token);
    for (int i = 1; i <= account.orders; ++i) {
      // Order 1 is the oldest (~95 days), the last one a few minutes old.
      const double share = static_cast<double>(i - 1) / account.orders;
      const double age_days = 95.0 * std::pow(1.0 - share, 1.8) + 0.002 * (random() % 100);
      const auto bought = now - std::chrono::minutes(static_cast<long>(age_days * 24 * 60));
      const Shape shape = shape_for_age(age_days, random);
      const bool moved_on = std::string_view(shape.fulfillment) == "SENT" ||
                            std::string_view(shape.fulfillment) == "PICKED_UP" ||
                            std::string_view(shape.fulfillment) == "READY_FOR_PICKUP";
      const auto settled = std::chrono::minutes(moved_on ? 24 * 60 + random() % (48 * 60) : 5 + random() % 120);
      data.put_form(demo_form(account, i, bought, shape, settled, random));
    }
  }
}

// While the demo runs, a new paid order arrives every couple of minutes,
// taking turns between the accounts, so each later synchronisation has
// something to fetch.
void trickle_orders(AllegroFake& allegro, std::mutex& mutex, std::condition_variable& wake, const bool& stopping) {
  std::mt19937 random(7);
  int turn = 0;
  std::vector<int> next_number;
  for (const DemoAccount& account : demo_accounts()) next_number.push_back(account.orders + 1);
  std::unique_lock lock(mutex);
  while (!wake.wait_for(lock, std::chrono::seconds(150), [&] { return stopping; })) {
    const std::size_t which = static_cast<std::size_t>(turn++) % demo_accounts().size();
    const DemoAccount& account = demo_accounts()[which];
    const auto bought = std::chrono::system_clock::now() - std::chrono::minutes(random() % 5);
    allegro.account(account.token)
        .put_form(demo_form(account, next_number[which]++, bought, {"READY_FOR_PROCESSING", "NEW"},
                            std::chrono::minutes(1), random));
  }
}

}  // namespace

// Courier pickups on the Allegro stand-in: the carriers of the delivery
// services and two days of pickup windows from tomorrow; bookings follow
// the stand-in's default rule (confirmed at the second status request).
void seed_pickups(AllegroPickupFake& pickups) {
  pickups.set_delivery_services(json::array({{{"carrierId", "ALLEGRO"}}, {{"carrierId", "INPOST"}}, {{"carrierId", "DPD"}}}));
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  json times = json::array();
  for (int day = 1; day <= 2; ++day) {
    const std::chrono::year_month_day date{today + std::chrono::days(day)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    times.push_back({{"date", text}, {"minTime", "09:00"}, {"maxTime", "12:00"}});
    times.push_back({{"date", text}, {"minTime", "12:00"}, {"maxTime", "16:00"}});
  }
  pickups.set_pickup_proposals(json::array({{{"proposals", json::array({{{"pickupTimes", times}}})}}}));
}

int main() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  // Blocked before the servers start their threads, so only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  AccountServerFake account;
  AllegroFake allegro;
  serve_account(account);
  seed_orders(allegro);
  AllegroPickupFake pickups(allegro.server());
  seed_pickups(pickups);
  std::mutex trickle_mutex;
  std::condition_variable trickle_wake;
  bool stopping = false;
  std::thread trickle([&] { trickle_orders(allegro, trickle_mutex, trickle_wake, stopping); });

  // The bundle key lives for this run only, in a folder of our own.
  char folder_template[] = "/tmp/kartonix-standins-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  std::string key_file;
  if (folder) {
    key_file = std::string(folder) + "/integration_tokens_public.pem";
    std::ofstream(key_file) << account.signer().public_key_pem();
  }

  std::printf("KARTONIX_ACCOUNT_SERVER_URL=%s\n", account.base_url().c_str());
  std::printf("KARTONIX_ALLEGRO_API_URL=%s\n", allegro.base_url().c_str());
  if (!key_file.empty()) std::printf("KARTONIX_INTEGRATION_PUBLIC_KEY_FILE=%s\n", key_file.c_str());
  std::printf("READY\n");
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  {
    std::lock_guard lock(trickle_mutex);
    stopping = true;
  }
  trickle_wake.notify_all();
  trickle.join();
  if (folder) std::filesystem::remove_all(folder);
  return 0;
}
