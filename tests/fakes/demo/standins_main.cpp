// kartonix-standins: serves the account server and Allegro stand-ins on
// 127.0.0.1 with a demo seller ("demo@kartonix.test" / "demo1234"), two
// connected Allegro accounts and a few hundred orders, prints the
// KARTONIX_* assignments that point the application at them, and runs
// until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/account_server.h"
#include "fakes/allegro_fake.h"
#include "server/account/token_bundle.h"
#include "support/time.h"

namespace {

using kx::fakes::AccountServerFake;
using kx::fakes::AllegroFake;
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

// Orders of the last two months across the checkout and fulfilment states
// a seller meets: most are paid and waiting, some sent, a few cancelled.
void seed_orders(AllegroFake& allegro, int count) {
  struct Shape {
    const char* status;
    const char* fulfillment;
  };
  static const Shape kShapes[] = {
      {"READY_FOR_PROCESSING", "NEW"},        {"READY_FOR_PROCESSING", "NEW"},
      {"READY_FOR_PROCESSING", "PROCESSING"}, {"READY_FOR_PROCESSING", "READY_FOR_SHIPMENT"},
      {"READY_FOR_PROCESSING", "SENT"},       {"READY_FOR_PROCESSING", "SENT"},
      {"READY_FOR_PROCESSING", "PICKED_UP"},  {"READY_FOR_PROCESSING", "READY_FOR_PICKUP"},
      {"BOUGHT", "NEW"},                      {"FILLED_IN", "NEW"},
      {"CANCELLED", "CANCELLED"},             {"READY_FOR_PROCESSING", "SUSPENDED"},
  };
  const auto now = std::chrono::system_clock::now();
  for (int i = 0; i < count; ++i) {
    const Shape& shape = kShapes[(i * 7) % std::size(kShapes)];
    // Newest first in time order of the events: order i was bought
    // (count - i) * ~5 hours ago.
    const auto bought = now - std::chrono::minutes(17 * 17 * (count - i));
    kx::fakes::CheckoutFormSeed seed;
    char id[64];
    std::snprintf(id, sizeof id, "%08x-demo-4c1a-9e2b-%012d", 0x5eed0000 + i, i + 1);
    seed.id = id;
    seed.status = shape.status;
    seed.fulfillment_status = shape.fulfillment;
    seed.bought_at = rfc3339(bought);
    seed.updated_at = rfc3339(bought + std::chrono::minutes(20 + i % 90));
    seed.line_items = 1 + (i % 5 == 0 ? 2 : i % 3 == 0 ? 1 : 0);
    allegro.put_form(kx::fakes::make_checkout_form(seed, i));
  }
}

}  // namespace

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
  seed_orders(allegro, 320);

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
  if (folder) std::filesystem::remove_all(folder);
  return 0;
}
