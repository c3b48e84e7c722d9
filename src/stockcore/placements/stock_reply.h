// stockcore/placements/stock_reply.h
//
// How a stock command fails, and the one place its failure becomes the
// reply. A stock body is written in the house frame (lib/command_frame.h:
// `with_owner_connection` takes the owner, then the lock), and its work
// returns a StockResult: a refusal of the register (a StockRefusal, worded
// only in stock_refusal_text), a step's failure (a StepError: a read or write
// of the register or a marketplace's answer, with its words) or the frame's
// own AppError (no database yet, nobody signed in, a broken lock).
//
// The reply edge (`stock_reply`) turns it into the text the interface
// receives: a refusal's or a step's words (no "i18n:" prefix); nobody signed in
// as the bare "err_server_no_session" stock has always answered; any other
// frame failure in the house's display form, as every register answers it
// ("i18n:err_backend_database" for a broken lock).
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <variant>

#include "lib/router.h"
#include "stockcore/placements/stock_refusal.h"
#include "support/app_error.h"
#include "support/step_error.h"

namespace kx::stockcore {

class StockFailure {
 public:
  StockFailure(StockRefusal refusal) : cause_(std::move(refusal)) {}  // NOLINT: implicit, as TRY converts
  StockFailure(StepError refusal) : cause_(std::move(refusal)) {}     // NOLINT: implicit, as TRY converts
  StockFailure(AppError frame) : cause_(std::move(frame)) {}          // NOLINT: implicit, as TRY converts

  // The register's typed refusal, or nullptr.
  const StockRefusal* stock_refusal() const { return std::get_if<StockRefusal>(&cause_); }
  // A step's failure (a read or write of the register, a client's words),
  // or nullptr.
  const StepError* step() const { return std::get_if<StepError>(&cause_); }
  // The frame's failure, or nullptr when the register refused.
  const AppError* frame() const { return std::get_if<AppError>(&cause_); }

 private:
  std::variant<StockRefusal, StepError, AppError> cause_;
};

template <class T>
using StockResult = std::expected<T, StockFailure>;
using StockStatus = std::expected<void, StockFailure>;

inline std::unexpected<StockFailure> stock_refuse(StockRefusal refusal) {
  return std::unexpected(StockFailure(std::move(refusal)));
}
inline std::unexpected<StockFailure> stock_refuse(StockRefusalKind kind) {
  return stock_refuse(StockRefusal::of(kind));
}

// The text the interface receives for a failure.
inline std::string stock_failure_text(const StockFailure& failure) {
  if (const StockRefusal* refusal = failure.stock_refusal()) return stock_refusal_text(*refusal);
  if (const StepError* step = failure.step()) return step->text;
  const AppError& frame = *failure.frame();
  if (frame.key == AppErrorKey::ServerNoSession) return std::string(app_error_code(frame.key));
  return frame.display();
}

inline CommandReply stock_failure_reply(const StockFailure& failure) {
  return CommandReply::failure(stock_failure_text(failure));
}

// The reply of a result: its failure, or `write(value)` (a CommandReply).
template <class T, class Write>
CommandReply stock_reply(const StockResult<T>& result, Write write) {
  if (!result) return stock_failure_reply(result.error());
  return write(*result);
}

// The reply of a command that answers nothing: its failure, or JSON null.
inline CommandReply stock_null_reply(const StockStatus& status) {
  if (!status) return stock_failure_reply(status.error());
  return CommandReply::success("null");
}

// The reply of a JSON text the register wrote.
inline CommandReply stock_text_reply(const StockResult<std::string>& result) {
  return stock_reply(result, [](const std::string& text) { return CommandReply::success(text); });
}

// The reply of a JSON value (json_reply: the writer's failure for text that
// is not valid UTF-8).
inline CommandReply json_value_reply(const StockResult<nlohmann::json>& result) {
  return stock_reply(result, [](const nlohmann::json& value) { return json_reply(value); });
}

}  // namespace kx::stockcore
