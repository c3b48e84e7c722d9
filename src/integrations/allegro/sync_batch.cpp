// integrations/allegro/sync_batch.cpp
//
// See sync_batch.h.

#include "integrations/allegro/sync_batch.h"

#include <algorithm>
#include <utility>

#include "db/list_tables.h"
#include "integrations/allegro/checkout_adapter.h"
#include "integrations/allegro/sync.h"

namespace kx::allegro {

void SaveBatch::add(orders::CanonicalOrder order, const std::string& cursor_before) {
  if (orders_.empty()) first_added_ = context_.clock.now_monotonic();
  orders_.push_back(std::move(order));
  cursors_.push_back(cursor_before);
}

bool SaveBatch::due() const {
  if (orders_.empty()) return false;
  return orders_.size() >= kSaveBatchSize || context_.clock.now_monotonic() - first_added_ >= kSaveBatchDelay;
}

std::optional<BatchFailure> SaveBatch::flush(std::uint32_t& saved) {
  if (orders_.empty()) return std::nullopt;
  auto stored = allegro_save_orders(context_.database, std::move(orders_), context_.clock);
  saved += static_cast<std::uint32_t>(stored.saved);
  // The list rows of the stored orders, in short steps of their own, so that
  // the first page after a large run does not recompute them all.
  db_catch_up_list_tables(context_.database);
  std::optional<BatchFailure> failure;
  if (stored.failure) {
    // The run stops at the failing order, so one at least is not stored.
    const std::size_t first_not_stored = std::min(stored.saved, cursors_.size() - 1);
    failure.emplace(StepError::failed(std::move(*stored.failure)), cursors_[first_not_stored]);
  }
  orders_.clear();
  cursors_.clear();
  return failure;
}

}  // namespace kx::allegro
