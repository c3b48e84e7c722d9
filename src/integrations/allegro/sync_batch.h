// integrations/allegro/sync_batch.h
//
// The orders of one synchronisation road that are mapped and wait for their
// commit, each with the cursor that was reached before its event: what the
// account's cursor may say when that order is the first one not stored. The
// batch is due when it holds kSaveBatchSize orders or its first order has
// waited kSaveBatchDelay on the run's monotonic clock; a flush stores all
// that waits under one commit (allegro_save_orders), taking the database
// lock for that time only, then brings the list tables up to date in short
// lock holds of their own (db_catch_up_list_tables).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/orders/canonical_order.h"
#include "support/step_error.h"
#include "support/time.h"

namespace kx::allegro {

struct AllegroSyncContext;

// A flush that did not store everything: its failure, and the cursor of the
// first order not stored.
struct BatchFailure {
  StepError error;
  std::string cursor;
};

class SaveBatch {
 public:
  // `context` must outlive this object.
  explicit SaveBatch(const AllegroSyncContext& context) : context_(context) {}
  SaveBatch(const SaveBatch&) = delete;
  SaveBatch& operator=(const SaveBatch&) = delete;

  void add(orders::CanonicalOrder order, const std::string& cursor_before);

  // Time to store: the batch is full, or its first order has waited long
  // enough that the seller should see it.
  bool due() const;

  // Stores what waits, adding the stored orders to `saved`; the batch is
  // empty afterwards either way. None when nothing failed.
  std::optional<BatchFailure> flush(std::uint32_t& saved);

 private:
  const AllegroSyncContext& context_;
  std::vector<orders::CanonicalOrder> orders_;
  std::vector<std::string> cursors_;
  MonoTime first_added_{};
};

}  // namespace kx::allegro
