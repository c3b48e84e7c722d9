// support/app_error.h
//
// AppError is the one failure record of every command and service: a kind
// (which alone decides what the interface is told), the event key of the
// failed step and a detail text that never leaves the process. Making one
// logs it (stderr line and an ERROR entry of the application log).
//
// Results are std::expected<T, AppError>; TRY/MUST below keep call sites short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/bounded_text.h"

namespace kx {

// The kinds of failure, one row each: {kind, one-byte value, interface code,
// factory name}. The row's position is the kind's byte value; rows are never
// reordered, only added at the end. Everything below (the enum, the code and
// name texts, the factories AppError::database(...), ...) comes from this one
// table, and the static_asserts in app_error.cpp check that positions, values
// and codes agree.
#define KX_APP_ERROR_KINDS(X)                                                                            \
  X(Database, 0, "err_backend_database", database)                                                       \
  X(InvalidOrderData, 1, "err_order_invalid_data", invalid_order_data)                                   \
  X(OrderSync, 2, "err_order_sync", order_sync)                                                          \
  X(Integration, 3, "err_integration_operation", integration)                                            \
  X(MarketplaceAuthentication, 4, "err_marketplace_authentication", marketplace_authentication)          \
  X(MarketplacePermission, 5, "err_marketplace_permission", marketplace_permission)                      \
  X(MarketplaceRateLimit, 6, "err_marketplace_rate_limit", marketplace_rate_limit)                       \
  X(MarketplaceValidation, 7, "err_marketplace_validation", marketplace_validation)                      \
  X(MarketplaceConflict, 8, "err_marketplace_conflict", marketplace_conflict)                            \
  X(MarketplaceUnavailable, 9, "err_marketplace_unavailable", marketplace_unavailable)                   \
  X(MarketplaceTokenUnavailable, 10, "err_marketplace_token_unavailable", marketplace_token_unavailable) \
  X(Shipment, 11, "err_shipment_operation", shipment)                                                    \
  X(Pickup, 12, "err_pickup_operation", pickup)                                                          \
  X(Offer, 13, "err_offer_operation", offer)                                                             \
  X(Invoice, 14, "err_invoice_operation", invoice)                                                       \
  X(Return, 15, "err_return_operation", return_case)                                                     \
  X(Desktop, 16, "err_desktop_operation", desktop)                                                       \
  X(ServerUnavailable, 17, "err_server_unavailable", server_unavailable)                                 \
  X(ServerGeneric, 18, "err_server_generic", server_generic)                                             \
  X(ServerUnauthorized, 19, "err_server_unauthorized", server_unauthorized)                              \
  X(ServerNoSession, 20, "err_server_no_session", server_no_session)

enum class AppErrorKey : std::uint8_t {
#define KX_APP_ERROR_ENUM(kind, value, code, factory) kind = value,
  KX_APP_ERROR_KINDS(KX_APP_ERROR_ENUM)
#undef KX_APP_ERROR_ENUM
};

inline constexpr int kAppErrorKindCount = 0
#define KX_APP_ERROR_COUNT(kind, value, code, factory) +1
    KX_APP_ERROR_KINDS(KX_APP_ERROR_COUNT)
#undef KX_APP_ERROR_COUNT
    ;

// Interface code of a kind ("err_backend_database", ...).
std::string_view app_error_code(AppErrorKey key);
// Kind name for the debugging form ("Database", ...).
std::string_view app_error_kind_name(AppErrorKey key);

class PoisonGuard;

struct AppError {
  AppErrorKey key = AppErrorKey::Integration;
  // A literal of the program: lower-case words joined by dots.
  std::string_view event;
  std::string detail;
  // An interface code more precise than the kind's, when the seller must be
  // told what to do ("err_shipment_unresolved_erli"); empty for most. The
  // kind still decides everything else.
  std::string notice;

  // "i18n:{code}" — the only text form that reaches the interface: the
  // notice when there is one, else the kind's code.
  std::string display() const;
  // AppError { key: Kind, event: "...", detail: "..." }
  std::string debug() const;
  // The command failure value: the display form as a JSON string.
  std::string into_ipc_error() const;

  // One factory per kind, e.g. AppError::database("order.page.query", detail);
  // each logs the error as app_error_new does.
#define KX_APP_ERROR_FACTORY(kind, value, code, factory) \
  static AppError factory(std::string_view event, std::string detail);
  KX_APP_ERROR_KINDS(KX_APP_ERROR_FACTORY)
#undef KX_APP_ERROR_FACTORY
};

// A detail may echo an argument or a reply body of any size: the error keeps
// at most this many bytes of it (support/bounded_text.h), so that its log
// entry "key={code} detail={detail}" stays within the log's bound with the
// detail's "…(N bytes)" mark, N its whole size.
inline constexpr std::size_t kAppErrorDetailBound = kTextBound - 256;

// Constructors: each logs the error when it is made.
AppError app_error_new(AppErrorKey key, std::string_view event, std::string detail);
AppError app_error_new_str(AppErrorKey key, std::string_view event, std::string_view detail);
AppError app_error_from_header_value(AppErrorKey key, std::string_view event);
// Called while the broken lock's guard is still held; releases it.
AppError app_error_from_poisoned_lock(std::string_view event, PoisonGuard guard);
// Logged only as a WARN entry, never as an error report.
AppError app_error_order_sync_warn(std::string_view event, std::string detail);
AppError commerce_adapter_missing_error(std::string_view operation, std::string_view platform);
// The kind a code received from outside names ("i18n:code" or a bare code,
// blanks around it ignored), e.g. in a reply of the account server; none for
// any other text. Read once, where the code arrives.
std::optional<AppErrorKey> app_error_key_from_wire_code(std::string_view text);
// A message of the program's own (never a code, so never read): an
// Integration error under "application.error.propagated", logged.
AppError app_error_from_message(std::string_view text);

template <class T>
using Result = std::expected<T, AppError>;
using Status = std::expected<void, AppError>;

inline std::unexpected<AppError> fail(AppError error) { return std::unexpected(std::move(error)); }

}  // namespace kx

// TRY(expr): the value of a Result, or return its error from the enclosing
// function. Uses a GCC statement expression; not for references.
#define TRY(expr)                                                                   \
  __extension__({                                                                   \
    auto kx_try_result_ = (expr);                                                   \
    if (!kx_try_result_) return std::unexpected(std::move(kx_try_result_).error()); \
    std::move(kx_try_result_).value();                                              \
  })

// TRY_STATUS(expr): for Result<void> / Status.
#define TRY_STATUS(expr)                                                            \
  do {                                                                              \
    auto kx_try_result_ = (expr);                                                   \
    if (!kx_try_result_) return std::unexpected(std::move(kx_try_result_).error()); \
  } while (0)

// MUST(expr): for calls whose failure would be a bug.
#define MUST(expr)                                                           \
  __extension__({                                                            \
    auto kx_must_result_ = (expr);                                           \
    if (!kx_must_result_) ::kx::must_failed(#expr, kx_must_result_.error()); \
    std::move(kx_must_result_).value();                                      \
  })

namespace kx {
[[noreturn]] void must_failed(const char* expression, const AppError& error);
}
