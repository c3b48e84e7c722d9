// integrations/inpost_merchant/offers.cpp
//
// See offers.h.

#include "integrations/inpost_merchant/offers.h"

#include <algorithm>
#include <limits>

#include "integrations/allegro/orders.h"
#include "integrations/inpost_merchant/order_adapter.h"
#include "support/http_status.h"
#include "support/integration_http.h"
#include "support/money.h"
#include "support/text_helpers.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace kx::inpost_merchant {
namespace {

// The value a pointer leads to, or null when it leads nowhere.
const nlohmann::json* at_pointer(const nlohmann::json& value, std::string_view pointer) {
  // Walks one token per turn and returns a pointer into the given value, so the result lives only
  // as long as that value. An empty pointer leads to the value itself. For "/images/0/fileUrl" the
  // position goes 0, 7, 9, 17.
  const nlohmann::json* current = &value;
  std::size_t position = 0;
  while (position < pointer.size()) {
    if (pointer[position] != '/') return nullptr;
    // The last token has no further "/", and the search then returns npos; the min turns that into
    // the end of the text.
    const std::size_t end = std::min(pointer.find('/', position + 1), pointer.size());
    std::string token;
    for (std::size_t i = position + 1; i < end; ++i) {
      // "~1" stands for "/" and "~0" for "~", so "/a~1b" looks up "a/b". Both are resolved in a
      // single pass, so "~01" becomes "~1" and is not decoded again. Any other "~" is kept as it
      // is.
      if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
        token += pointer[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += pointer[i];
      }
    }
    if (current->is_object()) {
      auto found = current->find(token);
      if (found == current->end()) return nullptr;
      current = &*found;
    } else if (current->is_array()) {
      // An array step takes plain decimal digits only; a sign, a name or the "-" token leads
      // nowhere.
      if (token.empty() || !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return nullptr;
      // "0" is a valid index, "01" is not.
      if (token.size() > 1 && token[0] == '0') return nullptr;
      const std::size_t index = std::stoull(token);
      if (index >= current->size()) return nullptr;
      current = &(*current)[index];
    } else {
      // A text, number, boolean or null cannot be entered, so a pointer with tokens left over
      // leads nowhere.
      return nullptr;
    }
    position = end;
  }
  return current;
}

// Gives a copy, and only for JSON text: a number such as 123 counts as absent and is not
// converted. An empty text is still returned, so callers that mind must test for blank.
std::optional<std::string> text_at(const nlohmann::json& value, std::string_view pointer) {
  const nlohmann::json* found = at_pointer(value, pointer);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool blank(std::string_view text) { return utf8_trim(text).empty(); }

// Tells a missing member from one that is present as JSON null: the second gives a non-null
// pointer. The fallbacks between two names below depend on this, as they go by presence and not by
// type.
const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> json_first_nonblank_pointer_text(const nlohmann::json& value, std::string_view first,
                                                            std::string_view second, std::string_view third) {
  // The first pointer that leads to a text decides. A missing or non-text value moves on to the
  // next pointer, but a blank text ends the search with none, so later pointers are not consulted.
  // The text comes back untrimmed.
  for (std::string_view pointer : {first, second, third}) {
    auto text = text_at(value, pointer);
    if (!text) continue;
    if (blank(*text)) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

std::optional<offers::OfferModel> inpost_merchant_offer_to_model(std::string_view owner, std::string_view account_name,
                                                                 const nlohmann::json& offer,
                                                                 const nlohmann::json& metadata_document,
                                                                 const std::optional<std::string>& external_id) {
  auto name = text_at(offer, "/product/name");
  // The product name is the one thing an offer must have; every other field below has a fallback
  // or may stay unset.
  if (!name || blank(*name)) return std::nullopt;
  offers::OfferModel model;
  model.title = std::string(utf8_trim(*name));
  // An id given by the caller wins over the one in the document. If neither is there the field
  // stays unset, which also changes the SKU fallback below.
  if (external_id) {
    model.external_offer_id = external_id;
  } else if (const auto* id = member(offer, "id"); id && id->is_string()) {
    model.external_offer_id = id->get<std::string>();
  }
  // The amount may come as text or as a number. Text that is no decimal gives 0, while a missing
  // amount or another type leaves the model's own default.
  if (const auto* amount = at_pointer(offer, "/price/grossPrice/amount")) {
    if (amount->is_string())
      model.price_amount = parse_decimal(amount->get_ref<const std::string&>()).value_or(0);
    else if (amount->is_number())
      model.price_amount = amount->get<double>();
  }
  model.currency = "PLN";
  // Accepted only as three ASCII letters after trimming: " eur " becomes "EUR", while "EURO" or a
  // three-character text with a digit leaves "PLN" in place.
  if (auto currency = text_at(offer, "/price/grossPrice/currency")) {
    std::string trimmed(utf8_trim(*currency));
    if (trimmed.size() == 3 && std::all_of(trimmed.begin(), trimmed.end(),
                                           [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); })) {
      for (char& c : trimmed)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      model.currency = trimmed;
    }
  }
  if (auto sku = json_first_nonblank_pointer_text(offer, "/product/sku", "/externalId", "/product/ean")) {
    model.sku = *sku;
  } else {
    // Keeps the SKU filled: an offer with id 77 gets "INPOST-77", one without an id gets
    // "INPOST-DRAFT".
    model.sku = model.external_offer_id ? "INPOST-" + *model.external_offer_id : "INPOST-DRAFT";
  }
  // Only the length and the digits are tested, not the check digit. The text is not trimmed, so a
  // stray space leaves the EAN unset.
  if (auto ean = text_at(offer, "/product/ean")) {
    const std::size_t n = ean->size();
    if ((n == 8 || n == 12 || n == 13 || n == 14) &&
        std::all_of(ean->begin(), ean->end(), [](char c) { return c >= '0' && c <= '9'; }))
      model.ean = ean;
  }
  // Draft remains only when "status" is missing or is not text. A status text the mapping does not
  // know becomes Error, so a new platform state shows up instead of passing for a draft.
  model.status = offers::OfferStatus::Draft;
  if (const auto* status = member(offer, "status"); status && status->is_string()) {
    const std::string& s = status->get_ref<const std::string&>();
    model.status = s == "PUBLISHED" || s == "SOLDOUT" ? offers::OfferStatus::Active
                   : s == "PENDING"                   ? offers::OfferStatus::Ready
                   : s == "CLOSED"                    ? offers::OfferStatus::Ended
                                                      : offers::OfferStatus::Error;
  }
  model.owner = std::string(owner);
  model.account_name = std::string(account_name);
  model.source_platform = std::string(kMerchantPlatform);
  model.marketplace = "inpost-pl";
  if (const auto* quantity = at_pointer(offer, "/stock/quantity")) {
    // A fractional quantity leaves the model's default. An unsigned value above the signed 64-bit
    // maximum becomes 0, since casting it would not keep its value; a negative one is taken as it
    // stands.
    if (quantity->is_number_integer()) {
      if (quantity->is_number_unsigned()) {
        const auto value = quantity->get<std::uint64_t>();
        model.available_quantity = value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                       ? static_cast<std::int64_t>(value)
                                       : 0;
      } else {
        model.available_quantity = quantity->get<std::int64_t>();
      }
    }
  }
  // Trailing percent signs are removed, so "23%" and "23" are stored alike. Only text is
  // considered: a numeric rate ends up as "UNKNOWN".
  if (auto rate = json_first_nonblank_pointer_text(offer, "/price/taxRateInfo/taxRate", "/price/taxRateInfo/rate",
                                                   "/price/taxRateInfo/value")) {
    while (!rate->empty() && rate->back() == '%') rate->pop_back();
    model.tax_rate = *rate;
  } else {
    model.tax_rate = "UNKNOWN";
  }
  model.category = text_at(offer, "/product/categoryId");
  model.brand = text_at(offer, "/product/brand");
  model.description = text_at(offer, "/product/description");
  // Reads the shape the attachment step writes, so the first attachment kept becomes the primary
  // image.
  model.primary_image_url = text_at(offer, "/images/0/fileUrl");
  model.condition_code = "NEW";
  model.sync_status = offers::OfferSyncStatus::Synced;
  // Looked up in the metadata document and not in the offer, as the two may be separate. Both
  // lists feed the same issue list, validation errors first.
  for (std::string_view list : {"/metadata/validationErrors", "/metadata/rejectionReasons"}) {
    const nlohmann::json* entries = at_pointer(metadata_document, list);
    if (!entries || !entries->is_array()) continue;
    for (const auto& entry : *entries) {
      offers::OfferIssue issue;
      const auto* code = member(entry, "code");
      // An entry without a text code, even one that is not an object, still yields an issue under
      // this general code, so a rejection is not lost.
      issue.code = code && code->is_string() ? code->get<std::string>() : "INPOST_VALIDATION";
      // "field" is consulted only when "path" is missing; a "path" that is present but not text
      // leaves the issue without one.
      if (const auto* path = member(entry, "path")) {
        if (path->is_string()) issue.path = path->get<std::string>();
      } else if (const auto* field = member(entry, "field"); field && field->is_string()) {
        issue.path = field->get<std::string>();
      }
      issue.severity = "ERROR";
      issue.message_key = "offer.inpost.validation";
      // Code and path together identify an issue, across both lists. The same code on two paths is
      // kept twice; a repeat on the same path is dropped, the first one staying. Comparing each
      // entry with all earlier ones is fine for short lists.
      const bool seen = std::any_of(
          model.validation_issues.begin(), model.validation_issues.end(),
          [&](const offers::OfferIssue& earlier) { return earlier.code == issue.code && earlier.path == issue.path; });
      if (!seen) model.validation_issues.push_back(std::move(issue));
    }
  }
  return model;
}

std::string inpost_merchant_offer_url(std::string_view api_base, std::string_view organisation_id,
                                      std::string_view offer_id) {
  // Both ids are encoded so that each stays a single path segment. The base must come without a
  // trailing "/", as one is added here.
  return std::string(api_base) + "/v1/organizations/" + percent_encode_url_component(organisation_id) + "/offers/" +
         percent_encode_url_component(offer_id);
}

Status inpost_merchant_require_platform(std::string_view source_platform) {
  if (source_platform == kMerchantPlatform) return {};
  return fail(AppError::integration("inpost_merchant.offer.platform", "offer does not belong to InPost Merchant"));
}

Result<std::string> inpost_merchant_offer_external_id(const std::optional<std::string>& value, std::string_view label) {
  if (value) return *value;
  // The label completes the message, so it should read as a noun after "offer has no".
  return fail(AppError::marketplace_validation("inpost_merchant.offer.identity", "offer has no " + std::string(label)));
}

std::string inpost_merchant_error_message(const nlohmann::json& body) {
  const nlohmann::json* found = member(body, "message");
  // "detail" is consulted only when "message" is missing; a "message" of another type leads to the
  // fixed text. The cut at 500 bounds what a reply can put into an error.
  if (!found) found = member(body, "detail");
  if (found && found->is_string()) return std::string(utf8_first_chars(found->get_ref<const std::string&>(), 500));
  return "InPost Merchant rejected the operation";
}

AppError inpost_merchant_http_error(std::string_view event, std::uint16_t status, const nlohmann::json& body) {
  // Statuses not listed, the 5xx range among them, count as the marketplace being unavailable.
  // Callers can tell a refused request (400, 404, 422) from a login, permission, conflict or rate
  // problem by the key alone, without reading the message.
  const AppErrorKey key = status == 400 || status == 404 || status == 422 ? AppErrorKey::MarketplaceValidation
                          : status == 401                                 ? AppErrorKey::MarketplaceAuthentication
                          : status == 403                                 ? AppErrorKey::MarketplacePermission
                          : status == 409                                 ? AppErrorKey::MarketplaceConflict
                          : status == 429                                 ? AppErrorKey::MarketplaceRateLimit
                                                                          : AppErrorKey::MarketplaceUnavailable;
  return app_error_new(key, event, "status=" + http_status_text(status) + " " + inpost_merchant_error_message(body));
}

std::optional<std::pair<std::string, std::string>> inpost_merchant_attachment_parse(const nlohmann::json& entry) {
  if (!entry.is_object()) return std::nullopt;
  // "fileUrl" is used only when "url" is missing. An address that is empty or not text rejects the
  // entry, since an image without one is of no use.
  const nlohmann::json* url = member(entry, "url");
  if (!url) url = member(entry, "fileUrl");
  if (!url || !url->is_string() || url->get_ref<const std::string&>().empty()) return std::nullopt;
  const nlohmann::json* name = member(entry, "fileName");
  if (!name) name = member(entry, "name");
  // The pair is name first, address second. A missing name gives an empty text and does not reject
  // the entry.
  return std::pair{name && name->is_string() ? name->get<std::string>() : std::string(), url->get<std::string>()};
}

// Works with the list function below by mutual recursion, each level normalising its children
// before it is built, so the depth of the calls follows the depth of the tree.
std::optional<nlohmann::json> inpost_merchant_category_normalize(const nlohmann::json& node) {
  if (!node.is_object()) return std::nullopt;
  const nlohmann::json* id = member(node, "id");
  // Ids are unified as text, so 42 and "42" both become "42". Unsigned values beyond the signed
  // 64-bit maximum, fractions and other types reject the node.
  std::string id_text;
  if (id && id->is_string())
    id_text = id->get<std::string>();
  else if (id && id->is_number_integer() && !id->is_number_unsigned())
    id_text = std::to_string(id->get<std::int64_t>());
  else if (id && id->is_number_unsigned() &&
           id->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    id_text = std::to_string(id->get<std::uint64_t>());
  else
    return std::nullopt;
  const nlohmann::json* name = member(node, "name");
  if (!name) name = member(node, "label");
  if (!name || !name->is_string() || blank(name->get_ref<const std::string&>())) return std::nullopt;
  const nlohmann::json* children = member(node, "children");
  // An explicit "leaf" wins, then the reverse of "hasChildren". Failing both, only an empty
  // "children" array makes a leaf; a missing one does not, because the children may simply not
  // have been sent.
  bool leaf = false;
  if (const auto* flag = member(node, "leaf"); flag && flag->is_boolean())
    leaf = flag->get<bool>();
  else if (const auto* has = member(node, "hasChildren"); has && has->is_boolean())
    leaf = !has->get<bool>();
  else
    leaf = children && children->is_array() && children->empty();
  const nlohmann::json* path = member(node, "path");
  std::vector<nlohmann::json> kids;
  // Children that fail the checks drop out here, after the leaf flag was taken from the raw list.
  // A node can therefore end up with no children and still not be a leaf.
  if (children && children->is_array())
    kids = inpost_merchant_category_list_normalize(children->get<std::vector<nlohmann::json>>());
  // All five keys are written in every case, with "" for a missing path and [] for no children, so
  // readers need not test for them.
  return nlohmann::json{{"id", id_text},
                        {"name", name->get<std::string>()},
                        {"leaf", leaf},
                        {"path", path && path->is_string() ? path->get<std::string>() : std::string()},
                        {"children", kids}};
}

// Keeps the input order. A node that is rejected takes its whole subtree with it.
std::vector<nlohmann::json> inpost_merchant_category_list_normalize(const std::vector<nlohmann::json>& nodes) {
  std::vector<nlohmann::json> out;
  for (const auto& node : nodes)
    if (auto normalized = inpost_merchant_category_normalize(node)) out.push_back(std::move(*normalized));
  return out;
}

std::optional<std::string> inpost_token_org_claim_text(const nlohmann::json& claims) {
  if (!claims.is_object()) return std::nullopt;
  // nlohmann's object keeps its members in byte order of their names.
  for (auto it = claims.begin(); it != claims.end(); ++it) {
    // The first match in byte order wins, and capitals sort before small letters: "Tenant" is
    // returned ahead of "org". A bare "sub" therefore yields to matching names that sort earlier.
    const std::string lower = ascii_lower(it.key());
    if (lower.find("org") != std::string::npos || lower.find("tenant") != std::string::npos || lower == "sub")
      return it.key() + "=" + std::string(utf8_first_chars(it.value().dump(), 80));
  }
  return std::nullopt;
}

std::string http_header_text_or_dash(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& header : headers) {
    // Header names are compared without regard to case, and the first one that matches decides,
    // even if a later one of the same name is readable.
    if (!ascii_iequals(header.name, name)) continue;
    // A value with anything but tabs and printable ASCII is shown as "-", which keeps line breaks
    // and control characters out of the log lines built from it. An empty value is returned as
    // empty, not as "-".
    for (unsigned char c : header.value)
      if (!(c == '\t' || (c >= 32 && c <= 126))) return "-";
    return header.value;
  }
  return "-";
}

}  // namespace kx::inpost_merchant
