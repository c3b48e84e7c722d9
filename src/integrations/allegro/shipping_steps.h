// integrations/allegro/shipping_steps.h
//
// The pieces the shipping files share (shipping.h is their public face):
// texts with "{}" places, the once-only send, the token and client of a
// command, the ids of commands and files, and the command pattern's two
// halves, the POST and the polling, each with an outcome callers branch on.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "integrations/allegro/records_command_status.h"
#include "integrations/allegro/shipping.h"

namespace kx::allegro::shipping_detail {

// `pattern` with each "{}" replaced by the next part, in order.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> parts);

// Empty or only ASCII white space.
bool is_blank(std::string_view text);

// The services' clock, or the system's.

// The access token of the login, its failure made the command's AppError.
[[nodiscard]] Result<std::string> token_for(const AllegroShippingServices& services, std::string_view login);

// A fresh version-4 UUID from the services' random source.
[[nodiscard]] Result<std::string> new_uuid(const AllegroShippingServices& services);

// base + path; `ids` are percent-encoded by the caller.
std::string address(const AllegroShippingServices& services, std::string_view path);

// A request with the Allegro header set ("application/vnd.allegro.public.v1+json"
// as Accept and Content-Type, unless `accept` says otherwise).
[[nodiscard]] Result<HttpRequest> request_for(const AllegroShippingServices& services, std::string method,
                                              std::string path, std::string_view token, std::string body = {},
                                              std::optional<std::string_view> accept = std::nullopt);

// The texts and paths of one command kind (create or cancel).
struct CommandTexts {
  std::string_view command_path;  // POST
  std::string_view status_path;   // GET {status_path}/{commandId}
  std::string_view not_sent;      // "{}" the client's error
  std::string_view refused;       // "{}" status, "{}" body
  std::string_view status_not_sent;
  std::string_view status_refused;
  std::string_view unparsable;  // "{}" parser's message, "{}" the body's first 500 characters
  std::string_view rejected;    // "{}" the errors
  std::string_view timed_out;
};

enum class PostOutcome {
  Accepted,  // 2xx: Allegro took the command
  NotSent,   // no reply: Allegro may or may not have it
  Refused,   // a reply outside 2xx (after a 5xx Allegro may still have it)
};
struct PostResult {
  PostOutcome outcome = PostOutcome::Accepted;
  std::string text;  // the failure text (NotSent, Refused)
  long status = 0;   // the reply's HTTP status (Accepted, Refused)
};
// POST {"commandId", "input"} to the command path.
[[nodiscard]] Result<PostResult> post_command(const AllegroShippingServices& services, const HttpClient& client,
                                              std::string_view token, const CommandTexts& texts,
                                              std::string_view command_id, const nlohmann::json& input);

enum class PollOutcome {
  Succeeded,  // "SUCCESS"
  Rejected,   // "ERROR": final, nothing made
  Unknown,    // a 404 before any 2xx status reply: Allegro does not know the command
  Failed,     // a status request failed, an unreadable body, or the deadline
};
struct PollResult {
  PollOutcome outcome = PollOutcome::Failed;
  CreateShipmentCommandStatus status;  // the final status (Succeeded, Rejected)
  std::string text;                    // the failure text (Rejected, Unknown, Failed)
  bool known = false;                  // a status request answered 2xx: Allegro has the command
};
// Waits the poll interval, asks, and again, until a final status or the
// deadline (counted from this call). `on_running`, when given, is called
// once, at the first 2xx reply that is not final.
[[nodiscard]] Result<PollResult> poll_command(const AllegroShippingServices& services, const HttpClient& client,
                                              std::string_view token, const CommandTexts& texts,
                                              std::string_view command_id,
                                              const std::function<void()>& on_running = {});

// The body's text as read from a reply ("" for none), for failure texts.
inline const std::string& body_text(const HttpResponse& response) { return response.body; }

}  // namespace kx::allegro::shipping_detail
