// domain/offers/offer_replies.h
//
// Writers of the offer object (25 members), its issue array, the facet
// arrays of the offer list and the editor context, in the compact form of
// support/json/reply_writer.h. The issue array is also the stored form of an
// offer's validation issues (offers.validation_issues), read back by
// `read_offer_issue_list_text` (offer_readers.h).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "domain/offers/offer_records.h"
#include "support/json/reply_writer.h"

namespace kx::offers {

// One offer object.
void write_offer_list_item_json(const OfferRecord& offer, json::ReplyWriter& out);
// One issue array: [{code, severity, messageKey, path}, ...], [] when empty.
void json_entry_offer_issues(std::span<const OfferIssue> issues, json::ReplyWriter& out);
// The text the offer register stores for an offer's issues ("[]" for none).
std::string offer_issues_json_text(std::span<const OfferIssue> issues);
// A member whose value is a facet array (`platformFacets`, `accountFacets`).
void json_entry_platforms(std::string_view key, std::span<const OfferFacet> facets, json::ReplyWriter& out);
// One editor context object: {offer, sourcePayload, editablePayload}.
void write_offer_editor_context_json(const OfferEditorContext& context, json::ReplyWriter& out);

}  // namespace kx::offers
