// integrations/allegro/shipping_steps.cpp
#include "integrations/allegro/shipping_steps.h"

#include "integrations/allegro/readers.h"
#include "platform/random.h"
#include "platform/uuid.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"
#include "support/utf8.h"

namespace kx::allegro::shipping_detail {
// Supplies the text, token and request helpers for the shipping calls, and the two halves of a
// command: post_command sends it once, then poll_command asks for its status until it is final or
// time runs out. Both halves must get the same command id, since that id is all that links them.
// Network and HTTP failures come back as outcomes with a ready text; the surrounding Result fails
// only when the request cannot be built.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// Inserted parts are not scanned again, so a reply body containing "{}" cannot take the next
// part's place: "label {} : {}" with "404" and "x{}" gives "label 404 : x{}". Places left over
// when the parts run out stay as "{}", and surplus parts are ignored.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> parts) {
  std::string out;
  auto part = parts.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && part != parts.end()) {
      out += *part++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

Result<std::string> token_for(const AllegroShippingServices& services, std::string_view login) {
  auto token = allegro_account_token(services.token_source, login);
  if (!token) return fail(app_error_from_step(std::move(token).error()));
  return std::move(*token);
}

Result<std::string> new_uuid(const AllegroShippingServices& services) {
  // A null `random` in the services means the system's source.
  return uuid_v4_text(services.random ? *services.random : system_random());
}

std::string address(const AllegroShippingServices& services, std::string_view path) {
  return allegro_url(services.api_base, path);
}

Result<HttpRequest> request_for(const AllegroShippingServices& services, std::string method, std::string path,
                                std::string_view token, std::string body, std::optional<std::string_view> accept) {
  // `accept` changes only the Accept header; Content-Type stays the Allegro media type, also on a
  // GET with an empty body.
  auto headers = TRY(integration_http_headers(token, accept.value_or(kAllegroMediaType), kAllegroMediaType,
                                              services.client_identification));
  return HttpRequest{std::move(method), address(services, path), std::move(headers), std::move(body)};
}

Result<PostResult> post_command(const AllegroShippingServices& services, const HttpClient& client,
                                std::string_view token, const CommandTexts& texts, std::string_view command_id,
                                const nlohmann::json& input) {
  json::ReplyWriter body;
  body.begin_object();
  body.key("commandId");
  body.string(command_id);
  body.key("input");
  body.value(input);
  body.end_object();
  auto request = TRY(request_for(services, "POST", std::string(texts.command_path), token, body.take()));
  auto response = client.send(request);
  // Status 0 marks that there was no reply. The command may have arrived all the same, so polling
  // its id is the way to find out.
  if (!response) return PostResult{PostOutcome::NotSent, fill(texts.not_sent, {response.error().display()}), 0};
  if (response->status < 200 || response->status > 299)
    return PostResult{PostOutcome::Refused, fill(texts.refused, {http_status_text(response->status), response->body}),
                      response->status};
  return PostResult{PostOutcome::Accepted, {}, response->status};
}

Result<PollResult> poll_command(const AllegroShippingServices& services, const HttpClient& client,
                                std::string_view token, const CommandTexts& texts, std::string_view command_id,
                                const std::function<void()>& on_running) {
  Clock& clock = clock_or_system(services.clock);
  // Counted from before the first wait, so the poll intervals use up the allowance too.
  const MonoTime deadline = clock.now_monotonic() + services.poll_deadline;
  // Built once and sent again in every round, with the same token throughout.
  auto request = TRY(request_for(
      services, "GET", std::string(texts.status_path) + "/" + percent_encode_url_component(command_id), token));
  bool known = false;
  bool on_running_called = false;
  for (;;) {
    if (services.poll_interval.count() > 0) clock.sleep_for(services.poll_interval);
    auto response = client.send(request);
    if (!response)
      return PollResult{PollOutcome::Failed, {}, fill(texts.status_not_sent, {response.error().display()}), known};
    if (response->status < 200 || response->status > 299) {
      auto text = fill(texts.status_refused, {http_status_text(response->status), response->body});
      // A 404 means Unknown only while no status request has succeeded. After a 2xx the command is
      // known to exist, so a later 404 is Failed with `known` true.
      return PollResult{
          response->status == 404 && !known ? PollOutcome::Unknown : PollOutcome::Failed, {}, std::move(text), known};
    }
    // Set before the body is read, so that even an unparsable status tells the caller the command
    // exists.
    known = true;
    // A blank body counts as still running, as does a status that is absent or neither "SUCCESS"
    // nor "ERROR".
    if (!is_blank(response->body)) {
      auto status = read_create_shipment_command_status_text(response->body);
      if (!status)
        return PollResult{
            PollOutcome::Failed,
            {},
            fill(texts.unparsable, {status.error(), utf8_first_chars(response->body, kStatusExcerptChars)}),
            known};
      if (status->status && *status->status == "SUCCESS")
        return PollResult{PollOutcome::Succeeded, std::move(*status), {}, known};
      if (status->status && *status->status == "ERROR") {
        // The text has to be made first, because the next line moves the status, errors included,
        // into the result.
        auto text = fill(texts.rejected, {command_errors_text(status->errors)});
        return PollResult{PollOutcome::Rejected, std::move(*status), std::move(text), known};
      }
    }
    if (on_running && !on_running_called) {
      on_running();
      on_running_called = true;
    }
    // Checked only after a reply, so at least one request is sent however short the deadline. With
    // a 2 s interval, a 5 s deadline and instant replies, requests go out at 2, 4 and 6 s, and the
    // last one ends the wait.
    if (clock.now_monotonic() > deadline)
      return PollResult{PollOutcome::Failed, {}, std::string(texts.timed_out), known};
  }
}

}  // namespace kx::allegro::shipping_detail
