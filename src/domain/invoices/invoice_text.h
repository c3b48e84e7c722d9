// domain/invoices/invoice_text.h
//
// The text tidying shared by invoicing's inputs: Unicode trimming, the
// optional-text rule (trimmed, absent when nothing remains), ASCII
// upper-casing of codes, and the local calendar date that invoicing puts
// on drafts and corrections. Pure functions; never fail.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/app_error.h"
#include "support/text_helpers.h"
#include "support/time.h"
#include "support/unicode.h"

namespace kx::invoices {

// Invoice "invoice.model.invalid": a draft, a line or a stored invoice text
// failed a check.
inline AppError invoice_model_invalid(std::string detail) {
  return AppError::invoice("invoice.model.invalid", std::move(detail));
}

// The text without leading and trailing Unicode white space.
inline std::string trimmed(std::string_view text) { return std::string(utf8_trim(text)); }

// Trimmed; absent when absent or nothing remains.
inline std::optional<std::string> optional_trimmed(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view kept = utf8_trim(*text);
  if (kept.empty()) return std::nullopt;
  return std::string(kept);
}

// The process's local calendar date of `time` plus `days_ahead` whole days
// (counted as 86400-second spans), as "%Y-%m-%d".
std::string local_date_text(WallTime time, int days_ahead = 0);

}  // namespace kx::invoices
