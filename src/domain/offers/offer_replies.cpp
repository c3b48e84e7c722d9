// domain/offers/offer_replies.cpp
#include "domain/offers/offer_replies.h"

#include "support/json/record_writer.h"

namespace kx::offers {

using json::json_entry_f64;
using json::json_entry_i64;
using json::json_entry_value;
using json::json_map_entry_opt_str;
using json::json_map_entry_str;
using json::ReplyWriter;

// Writes offers, their issues, list facets and the editor context as JSON. Most functions append
// to the writer they are handed, so larger replies are built from smaller ones: the editor context
// holds the offer object, which holds the issue array. Status texts are looked up from the
// enumerations' own declarations, so no spelling is repeated here.
std::string_view offer_status_text(OfferStatus status) { return json::variant_name(status); }
std::string_view offer_sync_status_text(OfferSyncStatus status) { return json::variant_name(status); }

// Written from the issue's declaration (offer_issue.h), the stored form.
void json_entry_offer_issues(std::span<const OfferIssue> issues, ReplyWriter& out) {
  // Writes a bare array with no key, so inside an object the caller has to write the key first. No
  // issues gives an empty array.
  out.begin_array();
  for (const auto& issue : issues) json::write_record(issue, out);
  out.end_array();
}

std::string offer_issues_json_text(std::span<const OfferIssue> issues) {
  // Owns its writer, so the array is the whole text and take() hands it over once complete.
  ReplyWriter out;
  json_entry_offer_issues(issues, out);
  return out.take();
}

void write_offer_list_item_json(const OfferRecord& offer, ReplyWriter& out) {
  // The editor context uses this same object, so a key added or renamed here changes both replies.
  out.begin_object();
  json_entry_i64(out, "id", offer.id);
  json_map_entry_str(out, "sourcePlatform", offer.source_platform);
  json_map_entry_opt_str(out, "accountName", offer.account_name);
  json_map_entry_opt_str(out, "externalOfferId", offer.external_offer_id);
  json_map_entry_opt_str(out, "marketplace", offer.marketplace);
  json_map_entry_str(out, "title", offer.title);
  json_map_entry_str(out, "sku", offer.sku);
  json_map_entry_opt_str(out, "ean", offer.ean);
  json_map_entry_str(out, "status", offer_status_text(offer.status));
  json_map_entry_str(out, "syncStatus", offer_sync_status_text(offer.sync_status));
  json_entry_f64(out, "priceAmount", offer.price_amount);
  json_map_entry_str(out, "currency", offer.currency);
  json_entry_i64(out, "availableQuantity", offer.available_quantity);
  json_map_entry_str(out, "taxRate", offer.tax_rate);
  json_map_entry_opt_str(out, "category", offer.category);
  json_map_entry_opt_str(out, "brand", offer.brand);
  json_map_entry_str(out, "conditionCode", offer.condition_code);
  json_map_entry_opt_str(out, "description", offer.description);
  json_map_entry_opt_str(out, "primaryImageUrl", offer.primary_image_url);
  out.key("validationIssues");
  json_entry_offer_issues(offer.validation_issues, out);
  json_entry_i64(out, "revision", offer.revision);
  json_map_entry_str(out, "createdAt", offer.created_at);
  json_map_entry_str(out, "updatedAt", offer.updated_at);
  json_map_entry_opt_str(out, "externalUpdatedAt", offer.external_updated_at);
  json_map_entry_opt_str(out, "detailsLoadedAt", offer.details_loaded_at);
  out.end_object();
}

void json_entry_platforms(std::string_view key, std::span<const OfferFacet> facets, ReplyWriter& out) {
  // The key comes from the caller, which must have an object open; one body can then serve
  // different facets.
  out.key(key);
  out.begin_array();
  for (const auto& facet : facets) {
    out.begin_object();
    json_map_entry_str(out, "key", facet.key);
    json_map_entry_opt_str(out, "label", facet.label);
    json_entry_i64(out, "count", facet.count);
    // A facet without platforms has no such key at all, so a consumer must accept its absence.
    if (!facet.platforms.empty()) json::json_entry_str_list(out, "platforms", facet.platforms);
    out.end_object();
  }
  out.end_array();
}

void write_offer_editor_context_json(const OfferEditorContext& context, ReplyWriter& out) {
  out.begin_object();
  out.key("offer");
  // Follows its key directly, since the offer writer opens an object without naming it.
  write_offer_list_item_json(context.offer, out);
  json_entry_value(out, "sourcePayload", context.source_payload);
  json_entry_value(out, "editablePayload", context.editable_payload);
  out.end_object();
}

}  // namespace kx::offers
