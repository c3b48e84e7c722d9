#include "fakes/account_server.h"

#include <nlohmann/json.hpp>

namespace kx::fakes {

std::string AccountServerFake::served_path(std::string_view api_path) {
  std::string path(api_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path == "/api") return "/";
  if (path.starts_with("/api/")) path.erase(0, 4);
  return path;
}

void AccountServerFake::require_bearer(std::string method, std::string_view api_path, std::string access_token,
                                       FakeReply reply) {
  handle_at(std::move(method), api_path, [expected = "Bearer " + access_token, reply](const RecordedRequest& request) {
    if (request.header("Authorization") != expected) return FakeReply{401, {}, ""};
    return reply;
  });
}

void AccountServerFake::accept_refresh(std::string refresh_token, std::string new_access,
                                       std::optional<std::string> new_refresh) {
  handle_at("POST", "/api/auth/refresh", [=](const RecordedRequest& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
    if (!body.is_object() || body.value("refreshToken", std::string()) != refresh_token)
      return FakeReply{401, {}, R"({"message":"invalid refresh token"})"};
    nlohmann::json reply = {{"accessToken", new_access}};
    if (new_refresh) reply["refreshToken"] = *new_refresh;
    return FakeReply::json(200, reply.dump());
  });
}

}  // namespace kx::fakes
