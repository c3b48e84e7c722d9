// integrations/erli/returns.h
//
// The Erli branch of the return synchronisation. Erli has no return
// interface of its own: a customer return is an Erli order in a returned
// state in the local register. The branch first refreshes the Erli orders
// (the order synchronisation, sync.h, for the account asked for or every
// Erli account), then turns every returned Erli order of the owner, of
// whatever account, into a return case with the external return id
// "order:{external order id}" through the upsert
// (domain/returns/return_upsert.h), and ends with the number of the owner's
// Erli returns still waiting for a refund.
//
// What ends what: a failed order synchronisation ends the branch before any
// return is read; a database failure ends it (what was stored stays); an
// order without lines is skipped; an order whose case the save or transition
// rules refuse (more than 200 lines, a currency that is not three capitals,
// ...) is set aside, named in the reply, and the others go on. The database
// lock is taken for the returned-order query, each order's lines, each upsert
// and the final count; the order synchronisation takes it by itself.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/orders/return_item_refs.h"
#include "domain/returns/return_save.h"
#include "domain/returns/return_sync_rows.h"
#include "domain/returns/return_sync_summary.h"
#include "integrations/erli/client.h"
#include "support/app_error.h"
#include "support/http_client.h"
#include "support/time.h"

namespace kx {
class Database;
}

namespace kx::erli {

// The case of one returned order with its lines, for `owner`; `now` gives the
// request date when the order's change time does not start with a date.
returns::ReturnModel erli_order_to_return_model(const returns::ErliReturnOrderRow& row,
                                                std::span<const orders::ReturnOrderItemRef> lines,
                                                std::string_view owner, WallTime now);

// The whole branch; `account` narrows the order refresh only.
[[nodiscard]] Result<returns::ReturnSyncSummary> sync_erli_returns(Database& database, const ErliServices& services,
                                                                   const HttpClient& client,
                                                                   const std::optional<std::string>& account);

}  // namespace kx::erli
