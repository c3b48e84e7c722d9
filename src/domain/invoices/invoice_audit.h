// domain/invoices/invoice_audit.h
//
// The audit rows of invoices in commerce_events (aggregate "INVOICE") and
// the KSeF event rows of an invoice (invoice_ksef_events). Both run on
// whatever transaction the caller has open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "support/app_error.h"

namespace kx::invoices {

// One KSeF event row; the error code is cut to 80 characters. Failure:
// Database "invoice.ksef.event".
[[nodiscard]] Status invoice_ksef_event_insert(sqlite3* connection, std::string_view owner, std::int64_t invoice_id,
                                               const std::optional<std::string>& submission_id,
                                               std::string_view event_type, std::string_view status,
                                               const std::optional<std::string>& error_code,
                                               std::string_view created_at);

}  // namespace kx::invoices
