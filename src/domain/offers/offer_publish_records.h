// domain/offers/offer_publish_records.h
//
// What a push of an offer writes when it ends, and the queue of image
// addresses an offer copy could not upload yet. The caller holds the
// connection's lock for each call.
//
// - A refused push: the offer becomes ERROR with the one issue
//   PLATFORM_REJECTED, and its entries still waiting in the outbox count
//   one more attempt, keep the refusal's text (its first 2000 characters)
//   and are due again 300 s later. Offer and outbox are written in one
//   transaction.
// - An accepted push closes what it sent: the offer's waiting entries at
//   the revision the push loaded (`sent_revision`) or below are DONE. When
//   no waiting entry of a later revision is left (nothing was saved while
//   the push ran) the offer becomes SYNCED with no issues and the pushed
//   document (the pending one, else the stored one) becomes both documents;
//   a change saved meanwhile keeps the offer as it is (PENDING, its edited
//   document and its entry waiting for the next push). The marketplace's own
//   change time, when its reply gives one, becomes `external_updated_at`
//   either way; without one the field keeps what it had, so a later sync
//   does not take our own write for a remote change. One transaction. No
//   sent revision: every waiting entry counts as sent.
// - The offer read back after an accepted push (`offer_push_store_read_back`):
//   stored as its details (offer_repo_store_details without keeping a local
//   edit) unless a change was saved meanwhile, in which case only the
//   marketplace's document becomes the stored one (the diff of the next
//   push is taken from it) and its fields, edited document and status stay.
//   The entries' revision is the one in their key (offer_audit.h).
// - A marketplace id is adopted once: an offer that already has one (or is
//   not the owner's) fails with an Offer error and keeps its id.
// Times are written as RFC 3339 UTC texts of `now`.
// - The image queue of an offer is written whole: a replacement deletes the
//   old rows first (one transaction; a failure keeps the former queue), and
//   is read back in position order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_model.h"
#include "support/app_error.h"
#include "support/time.h"

struct sqlite3;

namespace kx::offers {

inline constexpr std::size_t kPushErrorChars = 2000;
inline constexpr int kPushRetryDelaySeconds = 300;

[[nodiscard]] Status offer_push_record_failure(sqlite3* connection, std::string_view owner, std::int64_t id,
                                               std::string_view detail, WallTime now);
[[nodiscard]] Status offer_push_record_success(sqlite3* connection, std::string_view owner, std::int64_t id,
                                               std::optional<std::int64_t> sent_revision,
                                               std::optional<std::string_view> external_updated_at, WallTime now);
// Whether a change of the offer saved after `sent_revision` still waits.
[[nodiscard]] Result<bool> offer_push_newer_change(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                   std::optional<std::int64_t> sent_revision);
[[nodiscard]] Status offer_push_store_read_back(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                std::optional<std::int64_t> sent_revision, const OfferModel& model,
                                                const nlohmann::json& document,
                                                const std::optional<std::string>& external_updated_at, WallTime now);
[[nodiscard]] Status offer_adopt_external_id(sqlite3* connection, std::string_view owner, std::int64_t id,
                                             std::string_view external_id, WallTime now);

[[nodiscard]] Result<std::vector<std::string>> offer_pending_images_list(sqlite3* connection, std::string_view owner,
                                                                         std::int64_t id);
[[nodiscard]] Status offer_pending_images_delete(sqlite3* connection, std::string_view owner, std::int64_t id);
[[nodiscard]] Status offer_pending_images_replace(sqlite3* connection, std::string_view owner, std::int64_t id,
                                                  std::span<const std::string> urls, WallTime now);

}  // namespace kx::offers
