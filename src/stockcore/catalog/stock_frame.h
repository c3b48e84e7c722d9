// stockcore/catalog/stock_frame.h
//
// The frame of a stock command. Stock commands fail with plain texts that
// reach the interface unchanged (no "i18n:" prefix, nothing logged): a
// StepError's text becomes the failure reply. The owner comes first
// (account_current_user_id: "err_server_no_session" when nobody is signed
// in), then the lock, held for the command's database work and never across
// a request to a marketplace.
#pragma once

#include <string>
#include <string_view>

#include "db/database.h"
#include "db/settings.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "support/step_error.h"

namespace kx::stockcore {

// The reply text of a lock another command left broken by failing inside it.
inline constexpr std::string_view kPoisonedLockText = "poisoned lock: another task failed inside";
inline constexpr std::string_view kDatabaseNotOpenText = "the database is not open";

// The registered Database, or the failure text when it is not open yet.
[[nodiscard]] inline StepResult<Database*> stock_database(AppContext& context) {
  if (!context.database) return step_fail(std::string(kDatabaseNotOpenText));
  return context.database.get();
}

// The held lock; a broken one is released again and gives kPoisonedLockText.
[[nodiscard]] inline StepResult<Database::Locked> stock_lock(Database& database) {
  auto locked = database.lock();
  if (locked.poisoned()) {
    locked.guard.release();
    return step_fail(std::string(kPoisonedLockText));
  }
  return locked;
}

// The failure reply of a step's text.
inline CommandReply stock_failure(const StepError& error) { return CommandReply::failure(error.text); }

// STOCK_TRY(expr): the value of a StepResult, or return its text as the reply.
#define STOCK_TRY(expr)                                                                          \
  __extension__({                                                                                \
    auto kx_stock_result_ = (expr);                                                              \
    if (!kx_stock_result_) return ::kx::stockcore::stock_failure(kx_stock_result_.error());          \
    std::move(kx_stock_result_).value();                                                         \
  })

}  // namespace kx::stockcore
