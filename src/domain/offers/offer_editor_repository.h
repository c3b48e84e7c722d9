// domain/offers/offer_editor_repository.h
//
// The offer editor's two writes of a marketplace offer, each in one
// "BEGIN DEFERRED" transaction on the held connection:
//
// `offer_repo_insert_draft` stores a new local draft of a platform: the
// model validated first (nothing is written on a failure), the draft
// document as both the source and the pending document, revision 1,
// created_at = updated_at = now, and an OFFER_DRAFT_CREATED event. No outbox
// entry: nothing is to be sent yet. Gives the new row id.
//
// `offer_repo_save_edited_details` stores an edited platform document as the
// offer's pending change: the model validated, then inside the transaction
// the stored revision must equal the expected one
// ("offer.details.revision_conflict", checked first), the stored platform
// must be a marketplace's and the model's ("offer.details.platform"), and an
// ENDED offer refuses ("offer.details.ended"). The row takes the model's
// fields and issues, the document as pending_payload_json, PENDING,
// revision + 1; account, external id, source document and the other times
// stay. An OFFER_DETAILS_SAVED event and an UPSERT outbox entry at the new
// revision go with it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_model.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::offers {

[[nodiscard]] Result<std::int64_t> offer_repo_insert_draft(sqlite3* connection, const OfferModel& model,
                                                           const nlohmann::json& document, WallTime now);

[[nodiscard]] Status offer_repo_save_edited_details(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                    std::int64_t expected_revision, const OfferModel& model,
                                                    const nlohmann::json& editable_payload, WallTime now);

}  // namespace kx::offers
