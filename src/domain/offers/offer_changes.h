// domain/offers/offer_changes.h
//
// The bodies of the offer commands of offer_commands.h, on the held
// connection: the form's model, the status change and the draft deletion.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "domain/offers/offer_arguments.h"
#include "domain/offers/offer_model.h"
#include "support/app_error.h"
#include "support/time.h"

namespace kx::offers {

OfferModel offer_model_from_form(std::string owner, const SaveOfferInput& input);

[[nodiscard]] Status offer_status_change(sqlite3* connection, std::string_view owner, std::int64_t id,
                                         OfferStatus requested, WallTime now);

[[nodiscard]] Status offer_delete_draft(sqlite3* connection, std::string_view owner, std::int64_t id);

}  // namespace kx::offers
