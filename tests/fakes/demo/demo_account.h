// fakes/demo/demo_account.h
//
// The demo's account server: a stand-in with users, sessions and connected
// integrations held in memory, answering every request the application's
// account client makes the way the maker's server answers it, so that each
// button of the sign-in screen and the integrations page can be tried
// without an outside service. Beside it run the pages the system browser is
// sent to during a sign-in (a Google account chooser, the Allegro and InPost
// merchant consent pages, which redirect back as the real ones do) and the
// two organisation look-ups the application asks of ShipX and the InPost
// merchant platform when it names a new account; ShipX also creates the
// demo's shipments and serves their labels.
//
// Roads and what they answer (paths as the client writes them):
//   registration   POST /api/auth/register -> {"registrationToken"}; the
//                  confirmation takes the e-mail code kEmailCode and the SMS
//                  code kSmsCode and signs the new user in.
//   sign-in        POST /api/auth/login, /api/auth/refresh, /api/auth/logout,
//                  GET /api/auth/me, POST /api/auth/change-password.
//   Google         GET /api/auth/google-client; the chooser on the consent
//                  server redirects to the application's loopback address
//                  with a code; POST /api/auth/google checks the code, the
//                  redirect address and the PKCE verifier.
//   integrations   GET /api/integrations and /api/integrations/tokens (a
//                  signed bundle per user); the Allegro and InPost merchant
//                  starts redirect to a consent page whose approval reaches
//                  the server's callback, which adds the account; the Erli
//                  key kErliKey and the ShipX token kShipxToken connect, any
//                  other is refused with the server's message; DELETE
//                  /api/integrations/{id} disconnects.
//   support        POST /api/support keeps the request and answers its id.
//
// Every handler runs on a server thread; the state has one lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/account_server.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/loopback_server.h"
#include "fakes/shipx_fake.h"

namespace kx::fakes::demo {

inline constexpr const char* kDemoEmail = "demo@kartonix.test";
inline constexpr const char* kDemoPassword = "demo1234";
inline constexpr const char* kDemoUserId = "demo-seller-1";
// The seeded session of the demo seller: a data folder signed in during an
// earlier run stays signed in after the stand-ins restart.
inline constexpr const char* kDemoAccessToken = "demo-access-token";
inline constexpr const char* kDemoRefreshToken = "demo-refresh-token";
// What the demo "sends" by e-mail and SMS during a registration.
inline constexpr const char* kEmailCode = "123456";
inline constexpr const char* kSmsCode = "654321";
inline constexpr const char* kErliKey = "demo-erli-key";
inline constexpr const char* kShipxToken = "demo-shipx-token";
inline constexpr const char* kGoogleClientId = "kartonix-demo.apps.googleusercontent.com";

class DemoAccountServer {
 public:
  // Called (on a server thread, without the state lock) with the access
  // token of an Allegro account that has just been connected, so that the
  // Allegro stand-in can serve it orders.
  using AllegroConnected = std::function<void(const std::string& token, std::uint64_t integration_id)>;

  // Starts the servers and seeds the demo seller with `allegro_accounts`
  // (each {"id", "accountName", "externalAccountId", "token"}, and
  // "platform" when not "allegro").
  DemoAccountServer(const nlohmann::json& allegro_accounts, AllegroConnected on_allegro_connected);
  DemoAccountServer(const DemoAccountServer&) = delete;
  DemoAccountServer& operator=(const DemoAccountServer&) = delete;

  AccountServerFake& account() { return account_; }
  InpostMerchantFake& inpost_merchant() { return inpost_merchant_; }
  // The KARTONIX_* assignments that point the application at these servers.
  std::vector<std::pair<std::string, std::string>> settings() const;
  // The support requests received so far (their bodies), oldest first.
  std::vector<nlohmann::json> support_requests() const;

 private:
  struct Integration {
    std::uint64_t id = 0;
    std::string platform;  // "allegro", "erli", "inpost", "inpost_merchant"
    std::string account_name;
    std::string external_id;
    std::string token;
  };
  struct User {
    std::string id;
    std::string email;
    std::string password;  // empty for an account made through Google
    std::string name;
    std::string surname;
    std::string phone;
    std::vector<Integration> integrations;
  };
  // A Google chooser shown and not yet answered, by its flow id.
  struct GoogleFlow {
    std::string redirect_uri;
    std::string state;
    std::string challenge;
  };
  // A code the chooser handed out, until the exchange uses it.
  struct GoogleCode {
    std::string email;
    std::string redirect_uri;
    std::string challenge;
  };
  // A browser connect under way, by its state: started by `user_id` for
  // `platform`; `code` is set once the consent page has been approved.
  struct ConnectFlow {
    std::string user_id;
    std::string platform;  // "allegro" or "inpost_merchant"
    std::string lang;
    std::string code;
    std::string login;
  };

  void route_sessions();
  void route_registration();
  void route_google();
  void route_integrations();
  void route_browser_connect(const std::string& platform, const std::string& path_name);
  void route_carrier_lookups();
  void route_consent_pages(const std::string& platform, const std::string& path_name);

  // Callers hold `mutex_`.
  User* user_by_email(const std::string& email);
  User* user_of(const RecordedRequest& request);
  nlohmann::json session_for(const User& user);
  Integration& add_integration(User& user, Integration integration);
  std::string callback_url(const std::string& path_name) const;

  AllegroConnected on_allegro_connected_;

  mutable std::mutex mutex_;
  std::map<std::string, User> users_;           // by id
  std::map<std::string, std::string> access_;   // access token -> user id
  std::map<std::string, std::string> refresh_;  // refresh token -> user id
  std::map<std::string, User> registrations_;   // registration token -> the user to be
  std::map<std::string, GoogleFlow> google_flows_;
  std::map<std::string, GoogleCode> google_codes_;
  std::map<std::string, ConnectFlow> connects_;  // by state
  std::vector<nlohmann::json> support_;
  std::uint64_t next_integration_id_ = 201;
  int next_user_number_ = 2;

  // Last, so that they stop serving (their handlers use the state above)
  // before the state goes.
  AccountServerFake account_;
  LoopbackServer consent_;
  // ShipX with the demo organisation: it names the organisation of kShipxToken
  // and makes shipments with their labels (fakes/shipx_fake.h).
  ShipxFake shipx_{kShipxToken, 1001, "Ceramika Demo Sp. z o.o."};
  InpostMerchantFake inpost_merchant_;
};

}  // namespace kx::fakes::demo
