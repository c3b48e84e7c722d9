// domain/offers/offer_readers.cpp
#include "domain/offers/offer_readers.h"

#include "domain/offers/offer_arguments.h"

namespace kx::offers {

// Reads a status argument and a stored issue text into typed values through the shared JSON
// readers, chosen by the result type alone.
json::JsonResult<OfferStatus> read_offer_status_arg(const nlohmann::json& value) {
  return json::from_argument<OfferStatus>(value);
}

json::JsonResult<std::vector<OfferIssue>> read_offer_issue_list_text(std::string_view text) {
  return json::from_text<std::vector<OfferIssue>>(text);
}

}  // namespace kx::offers
