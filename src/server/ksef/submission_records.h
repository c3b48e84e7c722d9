// server/ksef/submission_records.h
//
// The account server's KSeF relay lists submissions
// (/api/invoicing/ksef/submissions) as a JSON array that is parsed as
// generic JSON first; each element is read from that owned value, so a key
// repeated in the received text keeps its last value.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::ksef {

struct KsefSubmission {
  std::string id;                 // matched against the invoice's stored submission id
  std::string local_document_id;  // the local sales invoice
  std::string status;             // "ACCEPTED", "REJECTED", anything else pending
  bool offline_mode = false;      // absent: false; null is refused
  std::optional<std::string> session_reference_number;
  std::optional<std::string> invoice_reference_number;
  std::optional<std::string> ksef_number;
  std::optional<std::string> last_error_code;
  bool operator==(const KsefSubmission&) const = default;
};
constexpr auto json_record(std::type_identity<KsefSubmission>) {
  using namespace kx::json;
  using R = KsefSubmission;
  return record<R>("KsefSubmission", field("id", &R::id), field("localDocumentId", &R::local_document_id),
                   field("status", &R::status), defaulted("offlineMode", &R::offline_mode),
                   field("sessionReferenceNumber", &R::session_reference_number),
                   field("invoiceReferenceNumber", &R::invoice_reference_number), field("ksefNumber", &R::ksef_number),
                   field("lastErrorCode", &R::last_error_code));
}

}  // namespace kx::ksef

KX_JSON_EXTERN_READERS(std::vector<kx::ksef::KsefSubmission>);
