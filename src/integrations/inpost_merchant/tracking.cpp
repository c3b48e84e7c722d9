// integrations/inpost_merchant/tracking.cpp
//
// See tracking.h.

#include "integrations/inpost_merchant/tracking.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "domain/shipments/shipment_repository.h"
#include "domain/shipments/tracking_candidates.h"
#include "integrations/inpost_merchant/order_adapter.h"
#include "support/log.h"
#include "support/text_helpers.h"

namespace kx::inpost_merchant {
namespace {

// Refreshes the delivery status of an owner's open merchant shipments from the public tracking
// service. The candidates are loaded under the database lock, looked up over HTTP by several
// threads without it, and the answers are written back under a second lock. A lookup that fails
// leaves its result without a status, and such results are dropped before the write, so the
// shipment keeps what it had. The status text is stored together with the register's own status
// derived from it.
constexpr std::string_view kTrackingTarget = "orders.sync.inpost_merchant";

// substr stops at the end of the text, so a text shorter than the prefix compares as different.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The lookups of the candidates in rounds of kTrackingBatchSize: the calling
// thread and up to seven more, started once for the whole refresh, claim the
// lookups of a round one by one, and the next round begins only when every
// lookup of the previous one has ended. (A thread per lookup costs more
// than the lookup itself against a quick server.) Results by candidate; a
// lookup that threw has none. A thread that cannot be started leaves its
// share to the others.
std::vector<std::optional<InpostTrackingResult>> lookup_in_rounds(
    const HttpClient& client, std::string_view shipx_base,
    const std::vector<shipments::TrackingNumberCandidate>& candidates) {
  const std::size_t count = candidates.size();
  std::vector<std::optional<InpostTrackingResult>> results(count);
  // Without this return the thread count would be 0, while the calling thread would still arrive
  // at a barrier that expects nobody.
  if (count == 0) return results;
  // Never more threads than candidates, since an extra one would find nothing to claim in any
  // round.
  const std::size_t threads = std::min(count, kTrackingBatchSize);
  // Written by the barrier's completion step only, while every thread waits.
  std::size_t round_end = std::min(count, kTrackingBatchSize);
  bool finished = false;
  std::atomic<std::size_t> next{0};
  // A barrier's completion step must not throw, hence noexcept. With 20 candidates and rounds of 8
  // the end goes 8, 16, 20; the next call starts at 20, which is not below the count, and sets
  // `finished`.
  auto next_round = [&]() noexcept {
    const std::size_t start = round_end;
    // Resets the counter because each thread pushed it past the round's end with its last, failed
    // claim. Continuing from that value would skip candidates.
    next.store(start);
    round_end = std::min(count, start + kTrackingBatchSize);
    finished = start >= count;
  };
  std::barrier rounds(static_cast<std::ptrdiff_t>(threads), next_round);
  auto work = [&] {
    for (;;) {
      // fetch_add gives every index to one thread only, so the threads write to different elements
      // of `results` and need no lock for it.
      for (std::size_t i; (i = next.fetch_add(1)) < round_end;) {
        const auto& candidate = candidates[i];
        // An exception must not leave the lookup: it would end a helper thread, and with it the
        // process, or unwind the caller while helpers wait at the barrier.
        try {
          results[i] = shipx_fetch_tracking_status(client, shipx_base, candidate.external_shipment_id,
                                                   candidate.tracking_number);
        } catch (const std::exception& error) {
          app_log("WARN", kTrackingTarget, std::string("tracking_lookup_failed detail=") + error.what());
        } catch (...) {
          app_log("WARN", kTrackingTarget, "tracking_lookup_failed detail=unknown");
        }
      }
      // `finished` and `round_end` may be read again only after this wait, when the completion
      // step has set them for the next round.
      rounds.arrive_and_wait();
      if (finished) return;
    }
  };
  std::vector<std::jthread> helpers;
  for (std::size_t n = 1; n < threads; ++n) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error& error) {
      app_log("WARN", kTrackingTarget, std::string("tracking_thread_failed detail=") + error.what());
      // Gives up the place of the thread that did not start; otherwise the others would wait for
      // it forever. The round cannot end early through this, as the calling thread has not arrived
      // yet.
      rounds.arrive_and_drop();
    }
  }
  work();
  // The helpers leave after the same final barrier as the caller, so no lookups remain to be
  // waited for, only the threads' own end.
  for (auto& helper : helpers) helper.join();
  return results;
}

}  // namespace

shipments::ShipmentStatus inpost_tracking_status_from_text(std::string_view text) {
  using shipments::ShipmentStatus;
  // Compared in lower case, whole words before prefixes and parts. "delivered" must match exactly,
  // so "undelivered" falls through to the prefix test and becomes Failed. A word that matches
  // nothing, an empty one included, counts as InTransit.
  const std::string word = ascii_lower(text);
  auto one_of = [&](std::initializer_list<std::string_view> words) {
    for (auto w : words)
      if (word == w) return true;
    return false;
  };
  if (word == "avizo") return ShipmentStatus::ReadyForPickup;
  if (one_of({"created", "confirmed", "prepared", "offer_selected", "offers_prepared"})) return ShipmentStatus::Created;
  if (one_of({"delivered", "picked_up", "pickup_confirmed", "taken_by_receiver"})) return ShipmentStatus::Delivered;
  if (one_of({"canceled", "cancelled", "canceled_by_sender"})) return ShipmentStatus::Canceled;
  if (starts_with(word, "ready_to_pickup") || contains(word, "stored")) return ShipmentStatus::ReadyForPickup;
  if (starts_with(word, "returned") || starts_with(word, "undelivered") || starts_with(word, "rejected") ||
      contains(word, "error"))
    return ShipmentStatus::Failed;
  return ShipmentStatus::InTransit;
}

InpostTrackingResult shipx_fetch_tracking_status(const HttpClient& client, std::string_view shipx_base,
                                                 std::string external_shipment_id, std::string_view tracking_number) {
  InpostTrackingResult result{std::move(external_shipment_id), std::nullopt};
  std::string cleaned;
  // Keeps ASCII letters and digits only, so "6200 12-34" becomes "62001234" and can go into the
  // path without escaping. If nothing remains, no request is sent and the result has no status.
  for (char c : tracking_number)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) cleaned += c;
  if (cleaned.empty()) return result;
  HttpRequest request;
  request.url = std::string(shipx_base) + "/v1/tracking/" + cleaned;
  auto response = client.send(request);
  if (!response || response->status < 200 || response->status > 299) return result;
  auto body = nlohmann::json::parse(response->body, nullptr, false);
  if (body.is_object()) {
    auto status = body.find("status");
    if (status != body.end() && status->is_string() && !status->get_ref<const std::string&>().empty())
      result.status = status->get<std::string>();
  }
  return result;
}

std::optional<std::size_t> inpost_merchant_refresh_tracking(const HttpClient& client, std::string_view shipx_base,
                                                            std::string_view owner, Database& database) {
  auto failed = [](std::string detail) -> std::optional<std::size_t> {
    app_log("ERROR", kTrackingTarget, "tracking_refresh_failed detail=" + detail);
    return std::nullopt;
  };
  std::vector<shipments::TrackingNumberCandidate> candidates;
  {
    // The lock lasts only for this block; the lookups that follow can take long and must not hold
    // up other database work.
    auto locked = db_lock_connection(database, "inpost_merchant.tracking.database_lock");
    if (!locked) return failed(locked.error().detail);
    auto loaded =
        shipments::open_tracking_numbers_load(locked->connection, owner, kMerchantProvider, kTrackingRefreshLimit);
    if (!loaded) return failed(loaded.error().detail);
    candidates = std::move(*loaded);
  }
  std::vector<InpostTrackingResult> kept;
  // Results without a status are left out, so a failed lookup cannot overwrite a stored one.
  for (auto& result : lookup_in_rounds(client, shipx_base, candidates))
    if (result && result->status) kept.push_back(std::move(*result));
  std::size_t updated = 0;
  // With no candidates the second lock is not taken at all, and the refresh reports 0 updated.
  if (!candidates.empty()) {
    auto locked = db_lock_connection(database, "inpost_merchant.tracking.database_lock");
    if (!locked) return failed(locked.error().detail);
    for (const auto& result : kept) {
      auto applied =
          shipments::shipment_tracking_apply(locked->connection, owner, kMerchantProvider, result.external_shipment_id,
                                             *result.status, inpost_tracking_status_from_text(*result.status));
      // The first failed write ends the refresh, and the results after it are not tried.
      if (!applied) return failed(applied.error().detail);
      // Counts only the writes that report true, so the number can be lower than that of the
      // statuses received.
      if (*applied) ++updated;
    }
  }
  app_log("INFO", kTrackingTarget, "tracking_refreshed updated=" + std::to_string(updated));
  return updated;
}

}  // namespace kx::inpost_merchant
