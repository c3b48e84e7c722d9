/*
 * Scripts routes whose answer depends on the request: the bearer token, the refresh token in the
 * body or the nonce in the query. The handlers are registered through handle_at, which maps the
 * path with served_path first. They hold copies of the expected tokens, so the caller's strings
 * may go away, but the bundle route also keeps `this` to reach signer_.
 */
#include "fakes/account_server.h"

#include <chrono>
#include <nlohmann/json.hpp>

namespace kx::fakes {

std::string AccountServerFake::served_path(std::string_view api_path) {
  std::string path(api_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  // Tested on its own because "/api" has no slash left to keep. Below, erasing four characters
  // turns "/api/orders" into "/orders", while "/apiary" stays whole.
  if (path == "/api") return "/";
  if (path.starts_with("/api/")) path.erase(0, 4);
  return path;
}

void AccountServerFake::require_bearer(std::string method, std::string_view api_path, std::string access_token,
                                       FakeReply reply) {
  handle_at(std::move(method), api_path, [expected = "Bearer " + access_token, reply](const RecordedRequest& request) {
    // An absent header compares unequal too, so it also gets the 401.
    if (request.header("Authorization") != expected) return FakeReply{401, {}, ""};
    return reply;
  });
}

void AccountServerFake::accept_refresh(std::string refresh_token, std::string new_access,
                                       std::optional<std::string> new_refresh) {
  handle_at("POST", "/api/auth/refresh", [=](const RecordedRequest& request) {
    // Without exceptions a malformed body parses to a discarded value, which is no object and so
    // ends in the 401.
    auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || body.value("refreshToken", std::string()) != refresh_token)
      return FakeReply{401, {}, R"({"message":"invalid refresh token"})"};
    nlohmann::json reply = {{"accessToken", new_access}};
    if (new_refresh) reply["refreshToken"] = *new_refresh;
    return FakeReply::json(200, reply.dump());
  });
}

void AccountServerFake::serve_integrations(std::string access_token, std::function<Integrations()> state) {
  std::string expected = "Bearer " + access_token;
  handle_at("GET", "/api/integrations", [=](const RecordedRequest& request) {
    if (request.header("Authorization") != expected) return FakeReply{401, {}, ""};
    // `state` is called anew for each accepted request, so a change in the test's data shows in
    // the next reply.
    return FakeReply::json(200, state().list.dump());
  });
  handle_at("GET", "/api/integrations/tokens", [=, this](const RecordedRequest& request) {
    if (request.header("Authorization") != expected) return FakeReply{401, {}, ""};
    return FakeReply::json(200, signed_bundle_reply(state().claims, request));
  });
}

std::string AccountServerFake::signed_bundle_reply(nlohmann::json claims, const RecordedRequest& request) const {
  std::string nonce;
  if (auto at = request.target.find("nonce="); at != std::string::npos) {
    nonce = request.target.substr(at + 6);
    // With no '&' after it, find gives npos and the rest of the target is the nonce.
    nonce = nonce.substr(0, nonce.find('&'));
  }
  // Claims already present win, so a test can send a wrong nonce or an expired "exp".
  if (!claims.contains("nonce")) claims["nonce"] = nonce;
  if (!claims.contains("exp"))
    claims["exp"] =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
        300;
  std::string token = signer_.sign({{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "integration-v1"}}, claims);
  return nlohmann::json{{"signedPayload", token}}.dump();
}

nlohmann::json AccountServerFake::valid_claims(std::string owner, std::string audience, std::string issuer,
                                               nlohmann::json tokens) {
  return {{"sub", owner},       {"aud", audience}, {"iss", issuer}, {"type", "integration_tokens"},
          {"schemaVersion", 1}, {"tokens", tokens}};
}

}  // namespace kx::fakes
