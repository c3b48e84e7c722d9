// integrations/inpost_merchant/offer_media.cpp
#include "integrations/inpost_merchant/offer_media.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "domain/offers/offer_lookup.h"
#include "integrations/inpost_merchant/offer_calls.h"
#include "integrations/inpost_merchant/offers.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/multipart_form.h"

namespace kx::inpost_merchant {
namespace {

// Uploads one picture to a remote offer and finds the URL it was given. The upload resolves the
// organisation, remote id and token, posts the form, waits for the command named in the reply if
// there is one, and then looks the picture up by file name in the attachment list. The wait has to
// come before the list, which may not show the picture while the command is still running. One
// helper finds both the command id and the command's status, directly in a reply or inside its
// "command" object.
bool success(const HttpResponse& response) { return response.status >= 200 && response.status <= 299; }

// The member `name` of an object reply, else its "command" object's member
// `inner`.
const nlohmann::json* member_or_command(const nlohmann::json& body, const char* name, const char* inner) {
  // A direct member wins whatever its type, so {"status": null, "command": {"status": "DONE"}}
  // gives the null and not "DONE"; callers test for text themselves. The pointer refers into body
  // and is valid only as long as body lives.
  if (!body.is_object()) return nullptr;
  if (auto found = body.find(name); found != body.end()) return &*found;
  auto command = body.find("command");
  if (command == body.end() || !command->is_object()) return nullptr;
  auto found = command->find(inner);
  return found == command->end() ? nullptr : &*found;
}

// The URL of the first entry of "data" named `file_name`; none when that
// entry has no text "url" or "fileUrl", or no entry has the name.
std::optional<std::string> listed_url(const nlohmann::json& body, std::string_view file_name) {
  if (!body.is_object()) return std::nullopt;
  auto data = body.find("data");
  if (data == body.end() || !data->is_array()) return std::nullopt;
  for (const auto& entry : *data) {
    if (!entry.is_object()) continue;
    auto name = entry.find("fileName");
    // "name" is read only when "fileName" is missing altogether; a "fileName" that is present but
    // not text skips the entry.
    if (name == entry.end()) name = entry.find("name");
    // The type test has to stand before get_ref, which throws on a value that is not a string.
    if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>() != file_name) continue;
    for (const char* key : {"url", "fileUrl"}) {
      if (auto url = entry.find(key); url != entry.end() && url->is_string()) return url->get<std::string>();
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Result<std::string> inpost_merchant_offer_upload_image(Database& database, const InpostMerchantOfferServices& services,
                                                       std::int64_t id, std::span<const std::uint8_t> bytes,
                                                       std::string_view file_name, std::string_view content_type) {
  auto offer = TRY(offers::offer_lookup(database, "inpost_merchant.offer.image.load", id));
  TRY_STATUS(inpost_merchant_require_platform(offer.source_platform));
  const std::string organisation = TRY(inpost_merchant_offer_external_id(offer.account_name, "account"));
  // An offer without an external id stops here, before a token is requested, because attachments
  // belong to an existing remote offer.
  const std::string remote_id = TRY(inpost_merchant_offer_external_id(offer.external_offer_id, "external id"));
  const std::string token = TRY(inpost_merchant_offer_token(services, organisation));
  const std::string attachments_url =
      inpost_merchant_offer_url(services.offer_api_base, organisation, remote_id) + "/attachments";

  // Checked before the form is built, so a bad type costs no request to the offer API and changes
  // nothing there.
  if (!http_media_type_valid(content_type))
    return fail(app_error_new(AppErrorKey::MarketplaceValidation, "inpost_merchant.offer.image.mime",
                              "other error: not a media type: " + std::string(content_type)));
  MultipartPart part;
  part.name = "file";
  part.file_name = std::string(file_name);
  part.content_type = std::string(content_type);
  // The bytes are copied with an explicit length, so zero bytes inside an image do not cut it
  // short.
  part.content.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  MultipartBody form = multipart_form_body({std::move(part)});

  const HttpClient client = TRY(integration_http_client());
  HttpRequest upload;
  upload.method = "POST";
  upload.url = attachments_url + "?attachmentType=IMAGE";
  // The headers are put together here because the Content-Type has to be the one made with the
  // form: it names the boundary between the parts, and the receiver cannot split the body without
  // it. The check of the token as a header value is therefore done here too.
  const std::string bearer = "Bearer " + token;
  if (!is_valid_header_value(bearer))
    return fail(app_error_from_header_value(AppErrorKey::Integration, "integration.http.authorization_header"));
  upload.headers = {HttpHeader{"Authorization", bearer}, HttpHeader{"Content-Type", std::move(form.content_type)}};
  upload.body = std::move(form.body);
  auto uploaded = client.send(upload);
  if (!uploaded)
    return fail(app_error_from_http(AppErrorKey::MarketplaceUnavailable, "inpost_merchant.offer.image.send",
                                    std::move(uploaded).error()));
  const nlohmann::json reply = inpost_merchant_reply_json_or_empty(*uploaded);
  if (!success(*uploaded))
    return fail(inpost_merchant_http_error("inpost_merchant.offer.image.response",
                                           static_cast<std::uint16_t>(uploaded->status), reply));

  // No command in the reply, or an id that is not text, means no waiting: the list is asked for at
  // once. A failed or timed out command ends the upload here, although the POST itself was
  // accepted.
  if (const nlohmann::json* command = member_or_command(reply, "commandId", "id"); command && command->is_string())
    TRY_STATUS(
        inpost_merchant_offer_command_wait(services, organisation, command->get_ref<const std::string&>(), token));

  HttpRequest list;
  // One page of at most 30 attachments is requested and no further page follows; a picture outside
  // it ends in the URL error below.
  list.url = attachments_url + "?limit=30&offset=0&attachmentType=IMAGE";
  list.headers = TRY(integration_http_headers(token, "application/json", std::nullopt, std::nullopt));
  auto listed = client.send(list);
  if (!listed)
    return fail(app_error_from_http(AppErrorKey::MarketplaceUnavailable, "inpost_merchant.offer.attachments.send",
                                    std::move(listed).error()));
  const nlohmann::json attachments = inpost_merchant_reply_json_or_empty(*listed);
  if (!success(*listed))
    return fail(inpost_merchant_http_error("inpost_merchant.offer.attachments.response",
                                           static_cast<std::uint16_t>(listed->status), attachments));
  // The name must match exactly, so a picture sent as "a.jpg" is not found under "A.JPG".
  if (auto url = listed_url(attachments, file_name)) return std::move(*url);
  return fail(
      AppError::marketplace_unavailable("inpost_merchant.offer.image.url", "uploaded image URL was not returned"));
}

Status inpost_merchant_offer_command_wait(const InpostMerchantOfferServices& services, std::string_view organisation,
                                          std::string_view command_id, std::string_view token) {
  HttpRequest poll;
  // The organisation and the command id are encoded separately, so each stays one path segment and
  // the slashes around them remain separators.
  poll.url = services.offer_api_base + "/v1/organizations/" + percent_encode_url_component(organisation) +
             "/offers/commands/" + percent_encode_url_component(command_id);
  poll.headers = TRY(integration_http_headers(token, "application/json", std::nullopt, std::nullopt));
  const HttpClient client = TRY(integration_http_client());
  // The same request is sent each round. A failed send or an error status ends the wait at once;
  // only a good reply without a final status leads to another poll.
  for (int attempt = 0; attempt < kOfferCommandPolls; ++attempt) {
    auto response = client.send(poll);
    if (!response)
      return fail(app_error_from_http(AppErrorKey::MarketplaceUnavailable, "inpost_merchant.offer.command.send",
                                      std::move(response).error()));
    const nlohmann::json body = inpost_merchant_reply_json_or_empty(*response);
    if (!success(*response))
      return fail(inpost_merchant_http_error("inpost_merchant.offer.command.response",
                                             static_cast<std::uint16_t>(response->status), body));
    // A missing or non-text status counts as still running, as does a word outside the two lists
    // below. The comparison is case-sensitive, so "completed" keeps polling.
    if (const nlohmann::json* status = member_or_command(body, "status", "status"); status && status->is_string()) {
      // The reference points into this round's body, which lives until the round ends.
      const std::string& word = status->get_ref<const std::string&>();
      if (word == "COMPLETED" || word == "DONE" || word == "SUCCESS") return {};
      if (word == "FAILED" || word == "ERROR" || word == "FAILURE")
        return fail(app_error_new(AppErrorKey::MarketplaceValidation, "inpost_merchant.offer.command.failed",
                                  inpost_merchant_error_message(body)));
    }
    // The pause follows the last poll too: 20 polls with 750 ms each give 15 seconds of pauses
    // before the timeout, plus the time the requests take.
    clock_or_system(services.clock).sleep_for(kOfferCommandPause);
  }
  return fail(AppError::marketplace_unavailable("inpost_merchant.offer.command.timeout",
                                                "InPost is still processing the image"));
}

}  // namespace kx::inpost_merchant
