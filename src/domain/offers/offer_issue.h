// domain/offers/offer_issue.h
//
// A validation issue of an offer. The offer register stores an offer's
// issues as a JSON array of these in offers.validation_issues ("[]" when
// there are none) and reads them back from that text.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/json/record.h"

namespace kx::offers {

struct OfferIssue {
  std::string code;
  std::string severity;
  std::string message_key;          // interface text key describing the issue
  std::optional<std::string> path;  // the offer field concerned, as a document path
  bool operator==(const OfferIssue&) const = default;
};
constexpr auto json_record(std::type_identity<OfferIssue>) {
  using namespace kx::json;
  using R = OfferIssue;
  return record<R>("OfferIssue", field("code", &R::code), field("severity", &R::severity),
                   field("messageKey", &R::message_key), field("path", &R::path));
}

}  // namespace kx::offers

KX_JSON_EXTERN_READERS(std::vector<kx::offers::OfferIssue>);
