// integrations/allegro/offer_resources.cpp
#include "integrations/allegro/offer_resources.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_repository.h"
#include "integrations/offers/offer_platform.h"
#include "support/clock.h"
#include "support/integration_http.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/log.h"
#include "support/unicode.h"
#include "support/whatwg_url.h"

namespace kx::allegro {
namespace {

// Writes size tables, responsible parties and safety attachments to Allegro in the name of one
// offer's account. The two saves share a path: a usable "id" in the value chooses PUT over POST,
// resource_send picks the retry rule that fits, and resource_judged turns the reply into JSON or
// an error. The attachment upload instead makes two requests, and the answer to the first decides
// where the second goes. The token has to be fetched before a request can be built, since it is
// part of the request's headers.
constexpr std::string_view kResourceSizeTables = "/sale/size-tables";
constexpr std::string_view kResourceAttachments = "/sale/offer-attachments";

// Ties the kind given in the input to the collection it is saved in; a replacement adds the
// party's id to the same path.
struct ResourcePartyKind {
  std::string_view kind;
  std::string_view path;
  std::string_view name;  // in messages
};
// Kinds are compared exactly, so "producer" in lower case matches no row and is refused in
// allegro_save_gpsr_party.
constexpr ResourcePartyKind kResourcePartyKinds[] = {
    {"PRODUCER", "/sale/responsible-producers", "responsibleProducers"},
    {"PERSON", "/sale/responsible-persons", "responsiblePersons"},
};

// The id of an existing resource: a text member "id" that is not blank;
// kept as it is, blanks and all.
std::optional<std::string> resource_usable_id(const nlohmann::json& value) {
  // The result decides between creating and replacing. A numeric id such as 7 counts as none, just
  // like a blank text, so a value carrying it is sent as a new resource.
  if (!value.is_object()) return std::nullopt;
  auto id = value.find("id");
  if (id == value.end() || !id->is_string()) return std::nullopt;
  const auto& text = id->get_ref<const std::string&>();
  if (utf8_trim(text).empty()) return std::nullopt;
  return text;
}

// The fallback stands in only for an absent member or a value that is not an object. A member
// present as null is returned as null, so "headers": null does not become an empty array.
nlohmann::json resource_member_or(const nlohmann::json& value, std::string_view name, nlohmann::json fallback) {
  if (!value.is_object()) return fallback;
  auto found = value.find(name);
  return found != value.end() ? *found : fallback;
}

// A reply read as JSON whatever its status, then resource_judged (the offer-side
// convention of allegro_offer_send_json, for a send chosen by the caller).
Result<nlohmann::json> resource_judged(StepResult<HttpResponse> response, std::string_view send_event,
                                       std::string_view body_event, std::string_view response_event) {
  // Three outcomes are told apart by event: no answer at all, an answer that is not JSON, and a
  // status outside 2xx. The body is read before the status is looked at because allegro_api_error
  // needs it, so a 502 with an HTML page is reported under body_event, not response_event.
  if (!response) return fail(AppError::marketplace_unavailable(send_event, std::move(response).error().text));
  auto body = json::from_bytes<nlohmann::json>(response->body);
  if (!body) return fail(AppError::marketplace_unavailable(body_event, std::move(body).error()));
  if (response->status < 200 || response->status > 299) {
    return fail(allegro_api_error(response_event, static_cast<std::uint16_t>(response->status), *body));
  }
  return std::move(*body);
}

// A create goes out through allegro_send_create, a replacement through the
// usual retrying send.
Result<nlohmann::json> resource_send(const AllegroOfferServices& services, const HttpRequest& request, bool create,
                                     std::string_view send_event, std::string_view body_event,
                                     std::string_view response_event) {
  const HttpClient client = allegro_http_client();
  Clock& clock = clock_or_system(services.clock);
  auto response =
      create ? allegro_send_create(client, request, clock) : allegro_send_with_retry(client, request, clock);
  // Only a create is logged here. The caller gets the failure either way, but the log keeps the
  // hint that the resource may exist although the save failed, which matters before anyone sends
  // the same create again.
  if (create && response && response->status >= 500) {
    app_log("WARN", "offers.edit",
            std::string(send_event) + " create not repeated status=" + std::to_string(response->status) +
                ": it may have been made on Allegro");
  }
  return resource_judged(std::move(response), send_event, body_event, response_event);
}

// The platform test every resource command starts with.
Status resource_require_allegro(Database& database, std::int64_t offer_id, std::string_view operation) {
  // The platform is stored as text, and an offer that is not Allegro's is answered with a
  // missing-adapter error naming the operation. This has to come before the token step, which does
  // not look at the platform.
  std::string platform = TRY(offers::commerce_offer_load(database, offer_id));
  if (commerce::offer_platform_parse(platform) != commerce::OfferPlatform::Allegro)
    return fail(commerce_adapter_missing_error(operation, platform));
  return {};
}

// Builds the text that allegro_same_origin compares. Path, query and user info are left out, so
// two addresses that differ only in those count as the same origin.
std::string resource_origin_of(const ParsedUrl& url) {
  return std::string(url.scheme()) + "://" + url.hostname() + ":" + url.port();
}

// Accepts tab and the bytes 0x20 to 0x7e. A line break, another control character or a byte of a
// non-ASCII letter makes the whole text unusable as a header value.
bool resource_visible_header(std::string_view text) {
  for (unsigned char character : text)
    if (character != '\t' && (character < 0x20 || character > 0x7e)) return false;
  return true;
}

// Unlike resource_usable_id, this returns an empty or blank text as it stands, so callers have to
// test the result themselves.
std::optional<std::string> resource_id_member(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto id = value.find("id");
  if (id == value.end() || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// The text at "/file/url" when it is not blank.
std::optional<std::string> resource_file_url(const nlohmann::json& body) {
  if (!body.is_object()) return std::nullopt;
  auto file = body.find("file");
  if (file == body.end() || !file->is_object()) return std::nullopt;
  auto url = file->find("url");
  if (url == file->end() || !url->is_string() || utf8_trim(url->get_ref<const std::string&>()).empty())
    return std::nullopt;
  return url->get<std::string>();
}

// An unreadable body becomes an empty object, so the attachment steps can go on judging by status
// and headers; an upload answered with 201 and no body still succeeds.
nlohmann::json resource_body_or_empty(std::string_view body) {
  auto parsed = json::from_bytes<nlohmann::json>(body);
  return parsed ? std::move(*parsed) : nlohmann::json::object();
}

}  // namespace

Result<std::string> allegro_offer_resource_token(Database& database, const AllegroOfferServices& services,
                                                 std::int64_t offer_id) {
  std::string owner = TRY(account_current_owner(database));
  // Declared outside the block below because the record and the lock both end with that block,
  // while the name is needed for the token request afterwards.
  std::optional<std::string> account;
  {
    auto locked = TRY(db_lock_connection(database, "allegro.offer.resource.load"));
    auto record = TRY(offers::offer_repo_get(locked.connection, owner, offer_id));
    account = std::move(record.account_name);
  }
  if (!account)
    return fail(AppError::marketplace_validation("allegro.offer.resource.account", "offer has no Allegro account"));
  return allegro_offer_account_token(services, *account);
}

StepResult<HttpResponse> allegro_send_create(const HttpClient& client, const HttpRequest& request, Clock& clock) {
  for (int retries = 0;; ++retries) {
    auto response = client.send(request);
    // A lost connection does not show whether Allegro received the request, so it is not sent
    // again.
    if (!response) return step_fail(StepError::of(StepFailure::Unavailable, response.error().display()));
    // With five repeats allowed, retries runs from 0 to 5 and at most six requests go out. The
    // sixth 429 is returned like any other response, and the caller turns it into an error by its
    // status.
    if (response->status != 429 || retries >= kAllegroMaxRetries) return std::move(*response);
    const auto wait = allegro_retry_wait(*response, retries);
    if (wait.count() > 0) clock.sleep_for(wait);
  }
}

Result<nlohmann::json> allegro_save_size_table(Database& database, const AllegroOfferServices& services,
                                               const offers::SaveMarketplaceSizeTableInput& input) {
  TRY_STATUS(resource_require_allegro(database, input.id, "size table"));
  std::string token = TRY(allegro_offer_resource_token(database, services, input.id));
  // This one value settles the method, the path, whether "template" is sent and, through !id
  // below, which retry rule applies. The four have to stay in step: a POST sent with the
  // replacement's retries could make the table twice.
  const auto id = resource_usable_id(input.value);
  // The body is put together from named members, so anything else in the value, its "id" included,
  // does not reach Allegro in the body.
  nlohmann::json body = nlohmann::json::object();
  body["name"] = resource_member_or(input.value, "name", nullptr);
  body["headers"] = resource_member_or(input.value, "headers", nlohmann::json::array());
  body["values"] = resource_member_or(input.value, "values", nlohmann::json::array());
  // The template is part of a create only; a replacement leaves it out even when the value has
  // one.
  if (!id) body["template"] = resource_member_or(input.value, "template", nullptr);
  std::string path(kResourceSizeTables);
  // Encoding keeps the id within one path segment: "a/b" becomes "a%2Fb" instead of addressing a
  // deeper path.
  if (id) path += "/" + percent_encode_url_component(*id);
  auto request = TRY(allegro_offer_request(services, id ? "PUT" : "POST", path, token, body.dump()));
  return resource_send(services, request, !id, "allegro.offer.size_table.save", "allegro.offer.size_table.save_body",
                       "allegro.offer.size_table.save_response");
}

Result<nlohmann::json> allegro_save_gpsr_party(Database& database, const AllegroOfferServices& services,
                                               const offers::SaveMarketplaceGpsrPartyInput& input) {
  TRY_STATUS(resource_require_allegro(database, input.id, "GPSR dictionary"));
  std::string token = TRY(allegro_offer_resource_token(database, services, input.id));
  const ResourcePartyKind* kind = nullptr;
  for (const auto& candidate : kResourcePartyKinds)
    if (candidate.kind == input.kind) kind = &candidate;
  // The kind is tested after the offer and token look-ups, so an offer without an account is
  // reported first even when the kind is wrong too.
  if (!kind) return fail(AppError::marketplace_validation("allegro.offer.gpsr_party.kind", "unknown GPSR party type"));
  const auto id = resource_usable_id(input.value);
  std::string path(kind->path);
  if (id) path += "/" + percent_encode_url_component(*id);
  // The value goes out whole, unlike a size table's, so an "id" inside it is sent in the body as
  // well as in the path.
  auto request = TRY(allegro_offer_request(services, id ? "PUT" : "POST", path, token, input.value.dump()));
  auto reply = TRY(resource_send(services, request, !id, "allegro.offer.gpsr_party.save",
                                 "allegro.offer.gpsr_party.save_body", "allegro.offer.gpsr_party.save_response"));
  auto reply_id = resource_id_member(reply);
  // Applies to replacements as well as creates. Allegro has already answered 2xx at this point, so
  // this error does not mean that nothing was saved.
  if (!reply_id || reply_id->empty()) {
    return fail(AppError::marketplace_unavailable(
        "allegro.offer.gpsr_party.id", "Allegro " + std::string(kind->name) + " response does not contain an ID"));
  }
  return reply;
}

void write_offer_attachment_json(const OfferAttachmentUploaded& uploaded, json::ReplyWriter& out) {
  out.begin_object();
  out.key("id");
  out.string(uploaded.id);
  out.key("name");
  out.string(uploaded.name);
  out.end_object();
}

// The three tests end in one message, so the caller does not learn which of them failed. The
// name's length is counted in bytes: 128 letters of two bytes each make 256 and are refused. The
// limit itself is allowed, so a file of exactly 52,428,800 bytes passes.
Status offer_attachment_check(const offers::UploadMarketplaceOfferAttachmentInput& input) {
  const bool type_ok = input.content_type == "application/pdf" || input.content_type == "image/jpeg" ||
                       input.content_type == "image/png";
  const bool size_ok = !input.bytes.empty() && input.bytes.size() <= kAttachmentMaxBytes;
  const bool name_ok = !utf8_trim(input.file_name).empty() && input.file_name.size() <= 255 &&
                       input.file_name.find_first_of("/\\") == std::string::npos;
  if (type_ok && size_ok && name_ok) return {};
  return fail(AppError::marketplace_validation("commerce.offer.attachment.invalid",
                                               "safety attachment must be a PDF, JPEG, or PNG file up to 50 MB"));
}

bool allegro_same_origin(std::string_view base, std::string_view url) {
  auto parsed_base = parse_url(base);
  auto parsed_url = parse_url(url);
  // Only the base needs the host test: once it has a host, an address without one gives a
  // different origin text and fails the comparison.
  if (!parsed_base || !parsed_url || parsed_base->hostname().empty()) return false;
  return resource_origin_of(*parsed_base) == resource_origin_of(*parsed_url);
}

// Runs the checks that need no request first, then declares the file, takes the upload address
// from the answer, sends the bytes there and settles on an id. A failure after the declaration
// leaves the declared attachment on Allegro; nothing here removes it.
Result<OfferAttachmentUploaded> allegro_upload_offer_attachment(
    Database& database, const AllegroOfferServices& services,
    const offers::UploadMarketplaceOfferAttachmentInput& input) {
  TRY_STATUS(offer_attachment_check(input));
  TRY_STATUS(resource_require_allegro(database, input.id, "offer attachment upload"));
  std::string token = TRY(allegro_offer_resource_token(database, services, input.id));
  const HttpClient client = allegro_http_client();
  Clock& clock = clock_or_system(services.clock);

  // The declaration.
  nlohmann::json declaration = {{"file", {{"name", input.file_name}}}, {"type", "SAFETY_INFORMATION_MANUAL"}};
  auto declare = TRY(allegro_offer_request(services, "POST", kResourceAttachments, token, declaration.dump()));
  auto declared = allegro_send_with_retry(client, declare, clock);
  if (!declared)
    return fail(AppError::marketplace_unavailable("allegro.offer.attachment.create", std::move(declared).error().text));
  std::optional<std::string> location;
  // A Location that is blank or holds characters outside visible ASCII is treated as absent, which
  // lets the address in the body take its place.
  if (auto header = declared->header("Location");
      header && resource_visible_header(*header) && !utf8_trim(*header).empty())
    location = std::string(*header);
  // Parsed before the status test because the error is built from this body, and kept because the
  // upload address and the id may come from it too.
  const nlohmann::json declared_body = resource_body_or_empty(declared->body);
  if (declared->status < 200 || declared->status > 299)
    return fail(allegro_api_error("allegro.offer.attachment.create_response",
                                  static_cast<std::uint16_t>(declared->status), declared_body));

  std::string upload_url;
  if (location) {
    upload_url = *location;
  } else if (auto url = resource_file_url(declared_body)) {
    upload_url = std::move(*url);
  } else {
    return fail(AppError::marketplace_unavailable("allegro.offer.attachment.upload_url",
                                                  "Allegro attachment declaration does not contain an upload URL"));
  }
  // The token goes to Allegro's upload host and nowhere else.
  if (!allegro_same_origin(services.upload_base, upload_url)) {
    return fail(AppError::marketplace_unavailable(
        "allegro.offer.attachment.upload_host",
        "Allegro attachment upload URL is not on the Allegro upload host: " + upload_url));
  }

  // The upload.
  auto headers = TRY(integration_http_headers(token, kAllegroMediaType, std::nullopt, services.client_identification));
  if (!resource_visible_header(input.content_type))
    return fail(
        app_error_from_header_value(AppErrorKey::MarketplaceValidation, "allegro.offer.attachment.content_type"));
  // The body is the raw file, so the request names the file's own type.
  headers.push_back(HttpHeader{"Content-Type", input.content_type});
  // The bytes are copied into the body by range, so zero bytes inside a PDF or image are kept. The
  // copy means the file is in memory twice during the upload, up to 100 MiB at the limit.
  HttpRequest upload{"PUT", upload_url, std::move(headers), std::string(input.bytes.begin(), input.bytes.end())};
  auto uploaded = allegro_send_with_retry(client, upload, clock);
  if (!uploaded)
    return fail(AppError::marketplace_unavailable("allegro.offer.attachment.upload", std::move(uploaded).error().text));
  const nlohmann::json uploaded_body = resource_body_or_empty(uploaded->body);
  if (uploaded->status < 200 || uploaded->status > 299)
    return fail(allegro_api_error("allegro.offer.attachment.upload_response",
                                  static_cast<std::uint16_t>(uploaded->status), uploaded_body));

  // The declaration's id comes first, then the upload's, then the last path segment of the upload
  // address. The first text "id" found is taken even if blank, and the test after this chain then
  // refuses it.
  std::string id;
  if (auto declared_id = resource_id_member(declared_body)) {
    id = std::move(*declared_id);
  } else if (auto uploaded_id = resource_id_member(uploaded_body)) {
    id = std::move(*uploaded_id);
  } else {
    std::string_view address = upload_url;
    // The query is cut off before the last slash is looked for, since a slash inside it would
    // otherwise be taken for the path's. An address ending in "/offer-attachments/abc?part=a/b"
    // gives "abc"; one whose path ends in a slash gives an empty id.
    address = address.substr(0, address.find('?'));
    const auto slash = address.rfind('/');
    id = std::string(slash == std::string_view::npos ? address : address.substr(slash + 1));
  }
  if (utf8_trim(id).empty())
    return fail(AppError::marketplace_unavailable("allegro.offer.attachment.id",
                                                  "Allegro attachment response does not contain an ID"));
  // The name is the one from the input; Allegro's answers are not consulted for it.
  return OfferAttachmentUploaded{std::move(id), input.file_name};
}

}  // namespace kx::allegro
