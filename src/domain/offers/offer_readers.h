// domain/offers/offer_readers.h
//
// The named readers of the offer records: the status argument (also read for
// the offer list's filter) and the stored issues text. Failures are the
// reader's message; from the stored text it ends in " at line {} column {}".
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "domain/offers/offer_records.h"
#include "support/json/json.h"

namespace kx::offers {

// `change_offer_status`'s `status`: "ACTIVE" or {"ACTIVE": null}.
[[nodiscard]] json::JsonResult<OfferStatus> read_offer_status_arg(const nlohmann::json& value);

// The stored issues of an offer: a JSON array of issue objects (or of their
// four-element array forms); "[]" gives none. An empty text fails.
[[nodiscard]] json::JsonResult<std::vector<OfferIssue>> read_offer_issue_list_text(std::string_view text);

}  // namespace kx::offers
