// integrations/allegro/offer_document.cpp
//
// See offer_document.h.

#include "integrations/allegro/offer_document.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "domain/ids/ids.h"
#include "domain/offers/description_blueprint.h"
#include "support/json/values.h"
#include "support/money.h"
#include "support/text_helpers.h"
#include "support/unicode.h"

namespace kx::allegro {
namespace {

using nlohmann::json;
using offers::OfferIssue;
using offers::OfferModel;
using offers::OfferStatus;
using offers::OfferSyncStatus;

// Reads Allegro product-offer JSON into the local OfferModel and builds the JSON that goes back: a
// starter document for a new offer and a partial update for an existing one. Fields are looked up
// with at_pointer, which borrows from the document; a missing or mistyped value becomes none, and
// the field's reader picks the default. The remote and the edited document have separate readers,
// since they differ in ids, status and blank handling, but both finish with fill_document_fields.
// The update compares the source document with the edited one section by section, then lays the
// offer's own title, price, stock and status over the result.
constexpr std::string_view kEanNames[] = {"EAN", "GTIN", "ISBN", "UPC"};
constexpr std::string_view kBrandNames[] = {"MARKA", "BRAND"};
constexpr std::string_view kConditionNames[] = {"STAN", "CONDITION"};

// The publication and sellingMode lists, and the two for marketplaces, name the keys that survive
// apply_whitelist. A key missing here is dropped from an update without an error.
constexpr std::string_view kPublicationKeys[] = {"duration", "startingAt", "status", "republish"};
constexpr std::string_view kSellingModeKeys[] = {"format", "price", "minimalPrice", "startingPrice"};
constexpr std::string_view kMarketplaceKeys[] = {"sellingMode"};
constexpr std::string_view kMarketplaceSellingModeKeys[] = {"price"};
constexpr std::string_view kReadonlyMembers[] = {"id", "createdAt", "updatedAt", "validation", "warnings"};

// The value a pointer leads to, or null when it leads nowhere. The pointers
// here are fixed and hold no escapes.
const json* at_pointer(const json& value, std::string_view pointer) {
  // Each turn consumes one "/token", so `position` rests on a slash or at the end.
  // "/productSet/0/product" steps into an object, an array element and an object again. An empty
  // pointer gives the value itself. The result points into `value` and must not outlive it; a
  // member holding JSON null is found, not reported as nullptr.
  const json* current = &value;
  std::size_t position = 0;
  while (position < pointer.size()) {
    if (pointer[position] != '/') return nullptr;
    // The last token has no slash after it, so find gives npos and min clamps it to the size. In
    // "/stock/available" the second token starts after the slash at 6 and ends at 16.
    const std::size_t end = std::min(pointer.find('/', position + 1), pointer.size());
    const std::string_view token = pointer.substr(position + 1, end - position - 1);
    if (current->is_object()) {
      auto found = current->find(token);
      if (found == current->end()) return nullptr;
      current = &*found;
    } else if (current->is_array()) {
      // An index must be plain digits without a leading zero: "0" and "12" pass, "01" does not.
      // The check also keeps std::stoull from throwing on an empty or non-numeric token.
      if (token.empty() || !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
          (token.size() > 1 && token[0] == '0'))
        return nullptr;
      const std::size_t index = std::stoull(std::string(token));
      if (index >= current->size()) return nullptr;
      current = &(*current)[index];
    } else {
      return nullptr;
    }
    position = end;
  }
  return current;
}

std::optional<std::string> text_at(const json& value, std::string_view pointer) {
  const json* found = at_pointer(value, pointer);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool blank(std::string_view text) { return utf8_trim(text).empty(); }

// A JSON integer within the signed 64-bit range; a float only when whole.
std::optional<std::int64_t> int64_of(const json* value) {
  if (!value) return std::nullopt;
  // Tested before is_number_integer, which is true for unsigned numbers as well; reading one above
  // INT64_MAX as signed would turn it negative.
  if (value->is_number_unsigned()) {
    const auto number = value->get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_float()) {
    const double number = value->get<double>();
    // INT64_MAX has no exact double, but 2^63 has. Hence the uneven bounds: 2^63 itself is
    // refused, -2^63 is accepted. By the checks below 5.0 gives 5, while 5.5 and infinity give
    // none.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(number) || std::trunc(number) != number || number >= kLimit || number < -kLimit)
      return std::nullopt;
    return static_cast<std::int64_t>(number);
  }
  return std::nullopt;
}

// The amount is expected as text such as "12.50"; a JSON number in its place gives none. The two
// document readers turn none into 0, whereas allegro_offer_patch_body takes it as a price that has
// to be sent.
std::optional<double> price_of(const json& document) {
  const auto amount = text_at(document, "/sellingMode/price/amount");
  if (!amount) return std::nullopt;
  return parse_decimal(*amount);
}

std::string marketplace_of(const json& document) {
  const json* found = at_pointer(document, "/publication/marketplace/id");
  // The second form is tried only when the first is absent. If the first exists but is not text,
  // the default is returned without a look at the second.
  if (!found) found = at_pointer(document, "/publication/marketplaces/base/id");
  if (found && found->is_string()) return found->get<std::string>();
  return "allegro-pl";
}

std::string sku_of(const json& document, const std::optional<std::string>& id) {
  // The seller's own id is returned untrimmed and is passed over only when blank. Otherwise the
  // offer id makes the SKU, "123" giving "ALG-123". Drafts with neither share "ALG-DRAFT", so a
  // SKU from here is not a unique key.
  if (auto sku = text_at(document, "/external/id"); sku && !blank(*sku)) return *sku;
  if (id) return "ALG-" + *id;
  return "ALG-DRAFT";
}

std::optional<std::string> first_text_of(const json& parameter, const char* member) {
  auto found = parameter.find(member);
  if (found == parameter.end() || !found->is_array() || found->empty() || !(*found)[0].is_string()) return std::nullopt;
  return (*found)[0].get<std::string>();
}

// The first value (or value id) of the first parameter whose upper-cased
// name is listed; a matched parameter without a usable value ends the walk.
std::optional<std::string> allegro_offer_parameter_value(const json* parameters,
                                                         std::span<const std::string_view> names) {
  if (!parameters || !parameters->is_array()) return std::nullopt;
  for (const json& parameter : *parameters) {
    if (!parameter.is_object()) continue;
    auto name = parameter.find("name");
    if (name == parameter.end() || !name->is_string()) continue;
    // The parameter's name is upper-cased before the comparison, so "Stan" matches "STAN". The
    // listed names must therefore be in upper case themselves, or they would never match.
    const std::string upper = ascii_upper(name->get_ref<const std::string&>());
    if (std::find(names.begin(), names.end(), upper) == names.end()) continue;
    if (auto value = first_text_of(parameter, "values")) return value;
    return first_text_of(parameter, "valuesIds");
  }
  return std::nullopt;
}

// "23.00" -> "23", "5.50" -> "5.5", "0.00" -> "0"; a text without "." stays.
std::string allegro_tax_rate_normalize(std::string_view rate) {
  std::string out(rate);
  // Zeros are stripped only behind a decimal point; without this test "10" would become "1". In
  // "10.00" the loop stops at the point, which is then removed, leaving "10".
  if (out.find('.') != std::string::npos) {
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
  }
  return out.empty() ? "0" : out;
}

std::string tax_rate_of(const json& document) {
  const json* rates = at_pointer(document, "/taxSettings/rates");
  if (!rates || !rates->is_array() || rates->empty()) return "UNKNOWN";
  // The first entry is the fallback when none is for "PL". The loop takes the first "PL" entry
  // wherever it stands, so the order of the countries does not matter once one is present.
  const json* chosen = &(*rates)[0];
  for (const json& entry : *rates) {
    if (!entry.is_object()) continue;
    auto country = entry.find("countryCode");
    if (country != entry.end() && country->is_string() && country->get_ref<const std::string&>() == "PL") {
      chosen = &entry;
      break;
    }
  }
  // Still needed after the loop: the fallback entry was taken without a check of its kind, and
  // find and the comparison below need an object with a text rate.
  if (!chosen->is_object()) return "UNKNOWN";
  auto rate = chosen->find("rate");
  if (rate == chosen->end() || !rate->is_string()) return "UNKNOWN";
  return allegro_tax_rate_normalize(rate->get_ref<const std::string&>());
}

// Tags dropped, each ">" a blank, runs of white space one blank, no blanks
// at the ends. Entities stay as they are.
std::string plain_text(std::string_view html) {
  std::string stripped;
  for (std::size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const std::size_t close = html.find('>', i + 1);
      // A "<" that is never closed ends the text: "a < b" comes out as "a".
      if (close == std::string_view::npos) break;
      // The ">" that ends the tag is a blank too, so that the words of two
      // paragraphs stay apart.
      stripped += ' ';
      i = close;
    } else if (html[i] == '>') {
      stripped += ' ';
    } else {
      stripped += html[i];
    }
  }
  std::string out;
  // A gap is remembered and written only once more text follows, so blanks at either end vanish
  // and a run becomes one. "<p>A</p><p>B</p>" is first stripped to " A  B " and leaves here as "A
  // B".
  bool gap = false;
  for (std::size_t at = 0; at < stripped.size();) {
    const std::size_t start = at;
    const auto code_point = utf8_decode_next(stripped, at);
    if (code_point && unicode_is_white_space(*code_point)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    // Copies the bytes the decoder stepped over rather than re-encoding the code point, so
    // multi-byte characters pass through unchanged.
    out.append(stripped, start, at - start);
  }
  return out;
}

// The TEXT items of the description as plain text, one line per item.
std::optional<std::string> allegro_offer_description_text(const json* description) {
  if (!description || !description->is_object()) return std::nullopt;
  auto sections = description->find("sections");
  if (sections == description->end() || !sections->is_array()) return std::nullopt;
  std::string out;
  bool first = true;
  for (const json& section : *sections) {
    if (!section.is_object()) continue;
    auto items = section.find("items");
    if (items == section.end() || !items->is_array()) continue;
    for (const json& item : *items) {
      auto content = offers::offer_description_text_item_content(item);
      if (!content) continue;
      // The line break hangs on `first`, not on `out` being empty, so an item whose text is empty
      // still counts as a line: the items "" and "B" give a break followed by "B".
      if (!first) out += '\n';
      first = false;
      out += plain_text(*content);
    }
  }
  // A description made of nothing but empty tags counts as none. The "<p></p>" of
  // allegro_new_offer_body ends up here.
  if (blank(out)) return std::nullopt;
  return out;
}

// The offer's own first image wins. The first image of the first product is used when the offer
// has no images or its first one is not text.
std::optional<std::string> primary_image_of(const json& document) {
  if (const json* images = at_pointer(document, "/images");
      images && images->is_array() && !images->empty() && (*images)[0].is_string())
    return (*images)[0].get<std::string>();
  return text_at(document, "/productSet/0/product/images/0");
}

// Assigns each of these fields unconditionally, even when the document has no value, so it
// replaces the tax rate, condition and primary image set by allegro_offer_base_fields. It must run
// after that function, not before.
void fill_document_fields(OfferModel& model, const json& document) {
  const json* product_parameters = at_pointer(document, "/productSet/0/product/parameters");
  // EAN and brand are read from the parameters of the first product in the set, the condition from
  // the offer's own parameters. A condition without a usable value becomes "NEW".
  model.ean = allegro_offer_parameter_value(product_parameters, kEanNames);
  model.brand = allegro_offer_parameter_value(product_parameters, kBrandNames);
  model.condition_code =
      allegro_offer_parameter_value(at_pointer(document, "/parameters"), kConditionNames).value_or("NEW");
  model.tax_rate = tax_rate_of(document);
  model.description = allegro_offer_description_text(at_pointer(document, "/description"));
  model.primary_image_url = primary_image_of(document);
  model.validation_issues = allegro_offer_validation_issues(document);
}

const json* member_of(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Cuts a changed section down to what Allegro takes in an update.
void apply_whitelist(std::string_view section, json& value) {
  if (section == "publication") {
    kx::json::json_object_retain_keys(value, kPublicationKeys);
  } else if (section == "sellingMode") {
    kx::json::json_object_retain_keys(value, kSellingModeKeys);
  } else if (section == "additionalMarketplaces" && value.is_object()) {
    for (auto& [key, entry] : value.items()) {
      kx::json::json_object_retain_keys(entry, kMarketplaceKeys);
      // Marketplaces are cut on two levels: an entry keeps its sellingMode, and that keeps its
      // price. {"sellingMode": {"price": P, "format": F}, "state": S} becomes {"sellingMode":
      // {"price": P}}.
      if (auto selling = entry.find("sellingMode"); entry.is_object() && selling != entry.end())
        kx::json::json_object_retain_keys(*selling, kMarketplaceSellingModeKeys);
    }
  } else if (section == "productSet" && value.is_array()) {
    for (json& element : value) {
      if (!element.is_object()) continue;
      auto product = element.find("product");
      if (product == element.end() || !product->is_object()) continue;
      product->erase("publication");
      product->erase("isAiCoCreated");
    }
  }
}

void remove_null_members(json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end();) {
      // Erasing invalidates the iterator, and erase returns the next one; the step forward
      // therefore belongs to the other branch alone, or the member after a null would be skipped.
      if (it->is_null()) {
        it = value.erase(it);
      } else {
        remove_null_members(*it);
        ++it;
      }
    }
  } else if (value.is_array()) {
    // Nulls that are elements of an array stay, so the positions of the others do not shift.
    // Objects emptied by the removal stay as well, as {}.
    for (json& element : value) remove_null_members(element);
  }
}

std::optional<std::string_view> wanted_publication_status(OfferStatus status) {
  switch (status) {
    case OfferStatus::Active: return "ACTIVE";
    case OfferStatus::Ended: return "ENDED";
    default:
      // DRAFT, READY and ERROR have no Allegro state of their own; PAUSED
      // has none either (allegro_offer_pause_refusal).
      return std::nullopt;
  }
}

}  // namespace

// The starter document holds the structure the readers here look for, with blanks to be filled in.
// Read back by allegro_offer_document_to_local it gives price 0, quantity 0, tax rate "23", no
// category, since the id is blank, and status Draft, since "INACTIVE" has no branch of its own
// there.
json allegro_new_offer_body(std::string_view external_id) {
  return json{
      {"name", "Nowa oferta Allegro"},
      {"category", {{"id", ""}}},
      {"language", "pl-PL"},
      {"external", {{"id", external_id}}},
      {"images", json::array()},
      {"description",
       {{"sections", json::array({{{"items", json::array({{{"type", "TEXT"}, {"content", "<p></p>"}}})}}})}}},
      {"productSet", json::array({{{"quantity", {{"value", 1}}},
                                   {"product",
                                    {{"name", "Nowy produkt"},
                                     {"category", {{"id", ""}}},
                                     {"images", json::array()},
                                     {"parameters", json::array()}}}}})},
      {"parameters", json::array()},
      {"sellingMode", {{"format", "BUY_NOW"}, {"price", {{"amount", "0.00"}, {"currency", "PLN"}}}}},
      {"stock", {{"available", 0}, {"unit", "UNIT"}}},
      {"payments", {{"invoice", "VAT"}}},
      {"publication", {{"status", "INACTIVE"}, {"marketplaces", {{"base", {{"id", "allegro-pl"}}}}}}},
      {"delivery", {{"handlingTime", "PT24H"}}},
      {"afterSalesServices", json::object()},
      {"taxSettings", {{"rates", json::array({{{"countryCode", "PL"}, {"rate", "23.00"}}})}, {"subject", "GOODS"}}},
      {"location", {{"countryCode", "PL"}, {"province", ""}, {"city", ""}, {"postCode", ""}}},
      {"messageToSellerSettings", {{"mode", "OPTIONAL"}}},
      {"b2b", {{"buyableOnlyByBusiness", false}}},
  };
}

std::optional<OfferModel> allegro_offer_base_fields(std::string_view owner, std::string_view account_name,
                                                    const json& document) {
  const json* id = member_of(document, "id");
  const json* name = member_of(document, "name");
  // Both must be text, or there is no model. A blank name is accepted here and the title is kept
  // as sent, unlike in the reader for edited documents, which trims the name and refuses a blank
  // one.
  if (!id || !id->is_string() || !name || !name->is_string()) return std::nullopt;
  OfferModel model;
  model.owner = std::string(owner);
  model.account_name = std::string(account_name);
  model.source_platform = kPlatformAllegro.to_string();
  model.external_offer_id = id->get<std::string>();
  model.title = name->get<std::string>();
  model.price_amount = price_of(document).value_or(0);
  model.available_quantity = int64_of(at_pointer(document, "/stock/available")).value_or(0);
  model.currency = text_at(document, "/sellingMode/price/currency").value_or("PLN");
  model.sku = sku_of(document, model.external_offer_id);
  model.marketplace = marketplace_of(document);
  model.category = text_at(document, "/category/id");
  model.primary_image_url = text_at(document, "/primaryImage/url");
  model.tax_rate = "UNKNOWN";
  model.condition_code = "NEW";
  model.sync_status = OfferSyncStatus::Synced;
  // Comparing an empty optional with a text is simply false, so a missing status falls through to
  // Error, as does an unlisted one. "INACTIVE" means Paused for an offer read from Allegro.
  const auto status = text_at(document, "/publication/status");
  model.status = status == "ACTIVE"       ? OfferStatus::Active
                 : status == "ACTIVATING" ? OfferStatus::Ready
                 : status == "INACTIVE"   ? OfferStatus::Paused
                 : status == "ENDED"      ? OfferStatus::Ended
                                          : OfferStatus::Error;
  return model;
}

std::optional<OfferModel> allegro_remote_offer_to_local(std::string_view owner, std::string_view account_name,
                                                        const json& document) {
  auto model = allegro_offer_base_fields(owner, account_name, document);
  if (!model) return std::nullopt;
  fill_document_fields(*model, document);
  return model;
}

// For a document edited locally. The external id is the caller's, not the document's "id", and it
// settles two more things: the fallback SKU and the sync status, Pending with an id and LocalOnly
// without one.
std::optional<OfferModel> allegro_offer_document_to_local(std::string_view owner, std::string_view account_name,
                                                          const json& document,
                                                          const std::optional<std::string>& external_offer_id) {
  const json* name = member_of(document, "name");
  if (!name || !name->is_string() || blank(name->get_ref<const std::string&>())) return std::nullopt;
  OfferModel model;
  model.title = std::string(utf8_trim(name->get_ref<const std::string&>()));
  model.owner = std::string(owner);
  model.account_name = std::string(account_name);
  model.source_platform = kPlatformAllegro.to_string();
  model.external_offer_id = external_offer_id;
  model.price_amount = price_of(document).value_or(0);
  model.available_quantity = int64_of(at_pointer(document, "/stock/available")).value_or(0);
  const auto currency = text_at(document, "/sellingMode/price/currency");
  // A currency that is not three bytes long is replaced by "PLN"; "PL" or an empty text would be.
  // allegro_offer_base_fields keeps whatever text Allegro sent.
  model.currency = currency && currency->size() == 3 ? *currency : "PLN";
  model.sku = sku_of(document, external_offer_id);
  const auto status = text_at(document, "/publication/status");
  // "INACTIVE", an unlisted status and a missing one all become Draft here, where
  // allegro_offer_base_fields would give Paused or Error.
  model.status = status == "ACTIVE"       ? OfferStatus::Active
                 : status == "ACTIVATING" ? OfferStatus::Ready
                 : status == "ENDED"      ? OfferStatus::Ended
                                          : OfferStatus::Draft;
  model.marketplace = marketplace_of(document);
  model.category = allegro_offer_category_id(document);
  // Runs after the fields above but touches none of them; the tax rate and the condition get their
  // values here alone.
  fill_document_fields(model, document);
  model.sync_status = external_offer_id ? OfferSyncStatus::Pending : OfferSyncStatus::LocalOnly;
  return model;
}

std::vector<OfferIssue> allegro_offer_validation_issues(const json& document) {
  std::vector<OfferIssue> issues;
  // The order fixes the order of the issues: errors, then the validation's warnings, then the
  // top-level ones. Nothing is merged, so a message found under two of them is listed twice.
  const std::pair<std::string_view, std::string_view> sources[] = {
      {"/validation/errors", "ERROR"}, {"/validation/warnings", "WARNING"}, {"/warnings", "WARNING"}};
  for (const auto& [pointer, severity] : sources) {
    const json* messages = at_pointer(document, pointer);
    if (!messages || !messages->is_array()) continue;
    for (const json& message : *messages) {
      // Starts with a general code and no path, which stay when the message has none of its own as
      // text. A message that is not even an object therefore still counts as an issue.
      OfferIssue issue{"ALLEGRO_VALIDATION", std::string(severity), "offer_allegro_validation", std::nullopt};
      if (const json* code = member_of(message, "code"); code && code->is_string())
        issue.code = code->get<std::string>();
      if (const json* path = member_of(message, "path");
          path && path->is_string() && !path->get_ref<const std::string&>().empty())
        issue.path = path->get<std::string>();
      issues.push_back(std::move(issue));
    }
  }
  return issues;
}

// Builds the smallest update it can: a part equal to the source document is left out, so an
// unchanged offer may give {}. Without a source object there is nothing to compare with, so title,
// price and stock are always sent.
json allegro_offer_patch_body(const offers::OfferRecord& offer, const offers::OfferEditorContext* details) {
  json body = json::object();
  const json* source = details && details->source_payload.is_object() ? &details->source_payload : nullptr;
  if (details) {
    for (std::string_view section : kOfferDocumentSections) {
      const json* held = source ? member_of(*source, section) : nullptr;
      const json* wanted = member_of(details->editable_payload, section);
      if (!held && !wanted) continue;
      if (held && wanted && kx::json::same_json_value(*held, *wanted)) continue;
      // A section the source has and the edited document lacks goes out as null, which marks it as
      // removed. `value` is a copy, so the whitelist cuts only what is sent and the edited
      // document stays whole.
      json value = wanted ? *wanted : json(nullptr);
      apply_whitelist(section, value);
      body[std::string(section)] = std::move(value);
    }
  }

  // From here on the offer's own fields are compared with the source and written over what the
  // sections put into `body`. The order matters: run earlier, these values would be replaced by
  // the section loop.
  const json* held_name = source ? member_of(*source, "name") : nullptr;
  if (!held_name || !held_name->is_string() || held_name->get_ref<const std::string&>() != offer.title)
    body["name"] = offer.title;

  const std::optional<double> held_price = source ? price_of(*source) : std::nullopt;
  const std::optional<std::string> held_currency =
      source ? text_at(*source, "/sellingMode/price/currency") : std::nullopt;
  // Prices within 0.001 count as equal, which absorbs the rounding of doubles: 10.00 against
  // 10.0005 sends nothing, against 10.01 it sends "10.01". Written as a negated <=, the test also
  // treats NaN as a change. A missing source currency differs from the offer's and so sends the
  // price too.
  if (!held_price || !(std::fabs(*held_price - offer.price_amount) <= 0.001) || held_currency != offer.currency) {
    auto selling = body.find("sellingMode");
    // Adds to the section already in `body`, if there is one, so that a changed minimalPrice, for
    // instance, is not lost. A section sent as null is no object and stays null.
    if (selling == body.end()) selling = body.emplace("sellingMode", json::object()).first;
    if (selling->is_object())
      (*selling)["price"] = {{"amount", format_fixed(offer.price_amount, 2)}, {"currency", offer.currency}};
  }

  const json* held_stock = source ? at_pointer(*source, "/stock/available") : nullptr;
  // The source must hold a true JSON integer to count as equal; 5.0 is sent again as 5. The whole
  // section is replaced, with the unit taken from the source.
  if (!held_stock || !held_stock->is_number_integer() || int64_of(held_stock) != offer.available_quantity) {
    body["stock"] = {{"available", offer.available_quantity},
                     {"unit", (source ? text_at(*source, "/stock/unit") : std::nullopt).value_or("UNIT")}};
  }

  // Only Active and Ended lead to a status here. An offer marked Ended whose source says "ACTIVE"
  // adds {"publication": {"status": "ENDED"}}; for the other states the body keeps whatever the
  // section loop left.
  if (const auto wanted = wanted_publication_status(offer.status)) {
    const auto held_status = source ? text_at(*source, "/publication/status") : std::nullopt;
    if (held_status != *wanted) {
      auto publication = body.find("publication");
      if (publication == body.end()) publication = body.emplace("publication", json::object()).first;
      if (publication->is_object()) (*publication)["status"] = std::string(*wanted);
    }
  }
  return body;
}

std::optional<std::string> allegro_offer_reference(const json& document) {
  auto reference = text_at(document, "/external/id");
  // Unlike sku_of, this refuses only an empty text; one made of blanks is returned as it is.
  if (!reference || reference->empty()) return std::nullopt;
  return reference;
}

std::optional<AppError> allegro_offer_pause_refusal(const offers::OfferRecord& offer,
                                                    const offers::OfferEditorContext* details) {
  if (offer.status != OfferStatus::Paused) return std::nullopt;
  const json* source = details && details->source_payload.is_object() ? &details->source_payload : nullptr;
  // An offer that is already "INACTIVE" at Allegro needs no change of state, so Paused is accepted
  // there. Without a source object that cannot be known, and the refusal stands.
  if (source && text_at(*source, "/publication/status") == "INACTIVE") return std::nullopt;
  AppError refusal = app_error_new_str(AppErrorKey::MarketplaceValidation, "allegro.offer.unsupported_state",
                                       "Allegro does not expose a PAUSED state");
  refusal.notice = "err_offer_pause_unsupported_allegro";
  return refusal;
}

// Nulls go at any depth, but the read-only keys at the top level alone: an "id" further down, such
// as the one in "category", is content and has to stay.
json allegro_offer_strip_readonly(json document) {
  remove_null_members(document);
  if (document.is_object())
    for (std::string_view key : kReadonlyMembers) document.erase(std::string(key));
  return document;
}

std::optional<std::string> allegro_offer_id_from_url(std::string_view url) {
  constexpr std::string_view kMarker = "/sale/product-offers/";
  const std::size_t marker = url.find(kMarker);
  if (marker == std::string_view::npos) return std::nullopt;
  std::string_view rest = url.substr(marker + kMarker.size());
  // Takes the segment right after the marker and clamps the end when no slash follows.
  // "/sale/product-offers/123/x" and "/sale/product-offers/123" both give "123"; nothing but
  // blanks there gives none.
  rest = rest.substr(0, std::min(rest.find('/'), rest.size()));
  const std::string_view id = utf8_trim(rest);
  if (id.empty()) return std::nullopt;
  return std::string(id);
}

// Treats a blank id as no category, which the starter document relies on. An id that is not blank
// is returned untrimmed.
std::optional<std::string> allegro_offer_category_id(const json& document) {
  auto id = text_at(document, "/category/id");
  if (!id || blank(*id)) return std::nullopt;
  return id;
}

}  // namespace kx::allegro
