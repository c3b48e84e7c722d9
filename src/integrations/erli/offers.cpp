// integrations/erli/offers.cpp
//
// See offers.h.

#include "integrations/erli/offers.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "integrations/erli/images.h"
#include "support/json/values.h"
#include "support/unicode.h"
#include "support/utf8.h"

namespace kx::erli {
namespace {

// Translates between Erli's product documents and the local offer model, without requests or
// database access. One direction reads a product into an OfferModel, falling back to defaults
// where a member is missing or of the wrong type, and needs only an id and a name. The other
// builds the body of a create, which is filled up with defaults, or of a change, which holds just
// the differences. The image helpers serve both bodies, and the change compares pictures by their
// URLs.
const nlohmann::json* offer_member(const nlohmann::json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

// A JSON integer that fits a signed 64-bit value.
std::optional<std::int64_t> signed_integer(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  // Unsigned values come first because is_number_integer() is true for them as well, and reading
  // one above the signed maximum as int64 would wrap to a negative number. Such a value gives
  // none.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  return std::nullopt;
}

// Accepts text of 8, 12, 13 or 14 ASCII digits and returns it unchanged, leading zeros included.
// An EAN sent as a JSON number gives none, and the check digit is not computed.
std::optional<std::string> ean_of(const nlohmann::json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  const std::size_t length = text.size();
  if (length != 8 && length != 12 && length != 13 && length != 14) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return text;
}

// A missing status, one that is not text and a word other than these two all become Error.
offers::OfferStatus status_of(const nlohmann::json* value) {
  if (value && value->is_string()) {
    if (*value == "active") return offers::OfferStatus::Active;
    if (*value == "inactive") return offers::OfferStatus::Paused;
  }
  return offers::OfferStatus::Error;
}

// The texts of the "TEXT" items of a sectioned description, in order.
std::optional<std::string> description_of(const nlohmann::json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) return erli_text_from_html(value->get_ref<const std::string&>());
  if (!value->is_object()) return std::nullopt;
  const nlohmann::json* sections = offer_member(*value, "sections");
  if (!sections || !sections->is_array()) return std::nullopt;
  std::string joined;
  bool any = false;
  for (const auto& section : *sections) {
    const nlohmann::json* items = offer_member(section, "items");
    if (!items || !items->is_array()) continue;
    for (const auto& item : *items) {
      const nlohmann::json* type = offer_member(item, "type");
      const nlohmann::json* content = offer_member(item, "content");
      // Items of another type or without text content are passed over, so pictures between two
      // texts leave no gap.
      if (!type || *type != "TEXT" || !content || !content->is_string()) continue;
      const auto& html = content->get_ref<const std::string&>();
      if (html.empty()) continue;
      auto text = erli_text_from_html(html);
      if (!text) continue;
      // The line break goes before each text but the first: texts A and B give "A\nB", with
      // nothing at the end.
      if (any) joined += '\n';
      joined += *text;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return joined;
}

// The Erli status word of an offer status in an update body; none for the
// statuses that send none.
std::optional<std::string_view> patch_status(offers::OfferStatus status) {
  switch (status) {
    case offers::OfferStatus::Active: return "active";
    // Paused and Ended share one word, and status_of reads "inactive" as Paused, so an Ended offer
    // does not come back as Ended.
    case offers::OfferStatus::Paused:
    case offers::OfferStatus::Ended: return "inactive";
    default: return std::nullopt;
  }
}

}  // namespace

bool erli_json_equal(const nlohmann::json& left, const nlohmann::json& right) {
  return json::same_json_value(left, right);
}

// Gives the id as text whichever way Erli sends it: the number 123 and the string "123" both
// become 123. An empty string counts as no id, so callers need not test for one.
std::optional<std::string> erli_product_external_id(const nlohmann::json& product) {
  const nlohmann::json* id = offer_member(product, "externalId");
  if (!id) return std::nullopt;
  if (id->is_number()) return id->dump();
  if (id->is_string() && !id->get_ref<const std::string&>().empty()) return id->get<std::string>();
  return std::nullopt;
}

std::optional<offers::OfferModel> erli_offer_to_model(std::string_view owner, std::string_view account_name,
                                                      const nlohmann::json& product) {
  auto external_id = erli_product_external_id(product);
  if (!external_id) return std::nullopt;
  const nlohmann::json* name = offer_member(product, "name");
  if (!name || !name->is_string()) return std::nullopt;
  const std::string_view title = utf8_trim(name->get_ref<const std::string&>());
  if (title.empty()) return std::nullopt;

  offers::OfferModel model;
  model.owner = std::string(owner);
  model.account_name = std::string(account_name);
  model.source_platform = "erli";
  model.marketplace = "erli";
  model.external_offer_id = *external_id;
  model.title = std::string(title);
  const auto price = signed_integer(offer_member(product, "price"));
  // Erli's price is a whole number of hundredths: 1999 becomes 19.99. A negative, missing or
  // non-integer price becomes 0.0.
  model.price_amount = price ? static_cast<double>(std::max<std::int64_t>(*price, 0)) / 100.0 : 0.0;
  const nlohmann::json* sku = offer_member(product, "sku");
  // Trimming only decides whether the SKU is blank; the text is kept as sent. Without a SKU one is
  // derived from the id, so product 123 gets ERLI-123.
  if (sku && sku->is_string() && !utf8_trim(sku->get_ref<const std::string&>()).empty()) {
    model.sku = sku->get<std::string>();
  } else {
    model.sku = "ERLI-" + *external_id;
  }
  model.ean = ean_of(offer_member(product, "ean"));
  model.status = status_of(offer_member(product, "status"));
  // Missing or non-integer stock reads as 0, so the offer does not show goods that Erli did not
  // report.
  model.available_quantity = signed_integer(offer_member(product, "stock")).value_or(0);
  model.description = description_of(offer_member(product, "description"));
  model.primary_image_url = erli_pick_image_url(product);
  model.currency = "PLN";
  model.tax_rate = "UNKNOWN";
  model.condition_code = "NEW";
  model.sync_status = offers::OfferSyncStatus::Synced;
  return model;
}

nlohmann::json erli_offer_create_body(const nlohmann::json& pending, offers::OfferStatus status) {
  nlohmann::json body = nlohmann::json::object();
  for (std::string_view name : kOfferCopiedMembers) {
    if (const nlohmann::json* value = offer_member(pending, name)) body[std::string(name)] = *value;
  }
  const nlohmann::json* images = offer_member(pending, "images");
  // The member is written even without pictures, as an empty array.
  body["images"] = images && images->is_array() ? erli_images_to_body(*images) : nlohmann::json::array();
  // The defaults fill only members that are absent. A null copied from the edited document counts
  // as present and is sent as null.
  if (!body.contains("name")) body["name"] = "Nowa oferta Erli";
  if (!body.contains("price")) body["price"] = 0;
  if (!body.contains("stock")) body["stock"] = 0;
  if (!body.contains("dispatchTime")) body["dispatchTime"] = {{"period", 2}, {"unit", "day"}};
  // A create names a status for every offer, unlike a change: whatever is not Active starts as
  // inactive.
  body["status"] = status == offers::OfferStatus::Active ? "active" : "inactive";
  return body;
}

nlohmann::json erli_offer_patch_body(const nlohmann::json& source, const nlohmann::json& pending,
                                     offers::OfferStatus status) {
  nlohmann::json body = nlohmann::json::object();
  for (std::string_view name : kOfferCopiedMembers) {
    const nlohmann::json* wanted = offer_member(pending, name);
    // A member absent from the edited document means no change, not removal, so it stays out of
    // the body.
    if (!wanted) continue;
    const nlohmann::json* held = offer_member(source, name);
    // A member the stored document lacks counts as different. With an empty source the body
    // therefore holds each copied member of the edited document.
    if (held && erli_json_equal(*held, *wanted)) continue;
    body[std::string(name)] = *wanted;
  }
  const nlohmann::json* pending_images = offer_member(pending, "images");
  // The URL lists are compared in order, so moving a picture is a change, and then the whole list
  // is sent. An edited empty array sends [] when the source had pictures; an absent one sends
  // nothing.
  if (erli_image_urls(offer_member(source, "images")) != erli_image_urls(pending_images) && pending_images &&
      pending_images->is_array()) {
    body["images"] = erli_images_to_body(*pending_images);
  }
  if (auto word = patch_status(status)) {
    const nlohmann::json* held = offer_member(source, "status");
    // The status is left out when the source already holds the same word, so an unedited offer can
    // end up with an empty body, which the publisher takes as nothing to send.
    if (!held || !held->is_string() || held->get_ref<const std::string&>() != *word) body["status"] = *word;
  }
  return body;
}

Status erli_require_platform(std::string_view source_platform) {
  if (source_platform == "erli") return {};
  return fail(app_error_new_str(AppErrorKey::Integration, "erli.offer.platform", "offer does not belong to Erli"));
}

Result<std::string> erli_offer_external_id(const std::optional<std::string>& value, std::string_view label) {
  if (value) return *value;
  return fail(
      app_error_new(AppErrorKey::MarketplaceValidation, "erli.offer.identity", "offer has no " + std::string(label)));
}

// An entry may be the URL itself or an object holding it. "internalUrl" is consulted only when
// there is no "url" member at all; a "url" that is null or empty gives none.
std::optional<std::string> erli_image_entry_url(const nlohmann::json& entry) {
  const nlohmann::json* url = &entry;
  if (entry.is_object()) {
    url = offer_member(entry, "url");
    if (!url) url = offer_member(entry, "internalUrl");
  }
  if (!url || !url->is_string() || url->get_ref<const std::string&>().empty()) return std::nullopt;
  return url->get<std::string>();
}

std::optional<nlohmann::json> erli_image_entry_to_body(const nlohmann::json& entry) {
  auto url = erli_image_entry_url(entry);
  if (!url) return std::nullopt;
  nlohmann::json body = {{"url", *url}};
  // Flags are copied only when they are booleans. A plain string entry has no members, so its body
  // is just the URL, which goes out as "url" even if it came from "internalUrl".
  for (std::string_view flag : {"isVariantImage", "isLifestyleImage"}) {
    const nlohmann::json* value = offer_member(entry, flag);
    if (value && value->is_boolean()) body[std::string(flag)] = *value;
  }
  return body;
}

// Entries without a usable URL are dropped and the rest keep their order, so the result can be
// shorter than the input.
nlohmann::json erli_images_to_body(const nlohmann::json& entries) {
  nlohmann::json bodies = nlohmann::json::array();
  if (!entries.is_array()) return bodies;
  for (const auto& entry : entries)
    if (auto body = erli_image_entry_to_body(entry)) bodies.push_back(std::move(*body));
  return bodies;
}

std::vector<std::string> erli_image_urls(const nlohmann::json* entries) {
  std::vector<std::string> urls;
  if (!entries || !entries->is_array()) return urls;
  for (const auto& entry : *entries)
    if (auto url = erli_image_entry_url(entry)) urls.push_back(std::move(*url));
  return urls;
}

// Drops the tags and tidies the white space that is left. "<p>a</p><p>b</p>" is first stripped to
// " a  b " and then joined to "a b". Input that holds nothing but tags and spaces gives none.
std::optional<std::string> erli_text_from_html(std::string_view html) {
  std::string stripped;
  stripped.reserve(html.size());
  bool in_tag = false;
  for (char c : html) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
      // The space keeps words of neighbouring elements apart; without it the texts of two
      // paragraphs would run together.
      stripped += ' ';
    } else if (!in_tag) {
      stripped += c;
    }
  }
  // Runs of Unicode white space become one space; none at the ends.
  std::string text;
  std::string piece;
  // Ends the current word. An empty piece is ignored, which is how several white-space characters
  // in a row yield a single space.
  auto flush = [&] {
    if (piece.empty()) return;
    if (!text.empty()) text += ' ';
    text += piece;
    piece.clear();
  };
  std::size_t at = 0;
  while (at < stripped.size()) {
    const std::size_t start = at;
    // Decoding moves `at` past the bytes it read, and the loop relies on that to end. Bytes that
    // do not decode are kept as part of the word.
    auto code_point = utf8_decode_next(stripped, at);
    if (code_point && unicode_is_white_space(*code_point)) {
      flush();
    } else {
      piece.append(stripped, start, at - start);
    }
  }
  // The last word has no white space after it when the text does not end in a tag or a space, so
  // it is added here.
  flush();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace kx::erli
