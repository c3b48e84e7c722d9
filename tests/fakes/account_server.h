// fakes/account_server.h
//
// A loopback stand-in of the maker's account server. The client drops the
// "/api" prefix of a path when it talks to a local base address, so routes
// here are scripted with the paths as the system writes them ("/api/auth/
// refresh") and served where the client sends them ("/auth/refresh").
// Besides the general scripting of LoopbackServer it knows the two pieces
// every authorised request meets: the bearer check and the session refresh.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <functional>
#include <nlohmann/json.hpp>

#include "fakes/bundle_signer.h"
#include "fakes/loopback_server.h"

namespace kx::fakes {

class AccountServerFake : public LoopbackServer {
 public:
  // "/api/auth/refresh" -> "/auth/refresh"; "/api" -> "/".
  static std::string served_path(std::string_view api_path);

  void reply_at(std::string method, std::string_view api_path, FakeReply reply) {
    LoopbackServer::reply(std::move(method), served_path(api_path), std::move(reply));
  }
  void handle_at(std::string method, std::string_view api_path, Handler handler) {
    LoopbackServer::handle(std::move(method), served_path(api_path), std::move(handler));
  }
  void enqueue_at(std::string method, std::string_view api_path, FakeReply reply) {
    LoopbackServer::enqueue(std::move(method), served_path(api_path), std::move(reply));
  }
  std::vector<RecordedRequest> requests_at(std::string_view method, std::string_view api_path) const {
    return requests_to(method, served_path(api_path));
  }

  // The route answers `reply` to requests carrying "Bearer {access_token}"
  // and 401 with an empty body to any other.
  void require_bearer(std::string method, std::string_view api_path, std::string access_token, FakeReply reply);

  // POST /api/auth/refresh: for the body {"refreshToken": refresh_token} it
  // answers 200 {"accessToken": new_access, "refreshToken": new_refresh}
  // (the second member only when given); any other token gets 401.
  void accept_refresh(std::string refresh_token, std::string new_access, std::optional<std::string> new_refresh);

  // The signing key of this stand-in's token bundles (made at start).
  const BundleSigner& signer() const { return signer_; }

  // The seller's integrations and their tokens, as the server holds them:
  // GET /api/integrations answers `list`; GET /api/integrations/tokens?nonce=
  // answers {"signedPayload": a bundle signed with `signer()`} whose claims
  // are `claims` with "nonce" set to the request's nonce (unless the claims
  // already carry one) and "exp" to now + 300 s unless given. Both routes
  // require "Bearer {access_token}".
  struct Integrations {
    nlohmann::json list = nlohmann::json::array();
    nlohmann::json claims = nlohmann::json::object();  // sub, aud, iss, type, schemaVersion, tokens, ...
  };
  void serve_integrations(std::string access_token, std::function<Integrations()> state);
  // The reply body of a bundle request as serve_integrations makes it:
  // {"signedPayload": `claims` signed with `signer()`, "nonce" and "exp"
  // filled in as described there}. For stand-ins with their own user state.
  std::string signed_bundle_reply(nlohmann::json claims, const RecordedRequest& request) const;
  // Claims that the client of a test build accepts for `owner`.
  static nlohmann::json valid_claims(std::string owner, std::string audience, std::string issuer,
                                     nlohmann::json tokens);

 private:
  BundleSigner signer_;
};

}  // namespace kx::fakes
