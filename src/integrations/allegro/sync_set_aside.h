// integrations/allegro/sync_set_aside.h
//
// Checkout forms set aside by the order synchronisation: a form that cannot
// be read or mapped, or that Allegro refuses for its own sake (a 4xx other
// than 401, 404 and 429), is recorded for its account in the register
// (domain/integration_state/allegro_set_aside.h) and the run goes on, so one
// bad form never holds back the account's other orders. Every later run of
// the account first fetches each listed form again: one that now reads is
// stored as usual and leaves the list; one still refused stays with the new
// message; one that answers 404 is gone and leaves the list; a 429 or 5xx
// (after the request routine's retries), a 401 or a failed send fails the
// account as on the event road.
//
// Invariant: a record is written before the account's cursor passes the
// form's event (the set-aside write commits on its own, before the page's
// cursor), and removed only after the form is stored; a killed run therefore
// leaves every form the cursor passed stored or listed.
#pragma once

#include <string_view>
#include <vector>

#include "domain/orders/set_aside_order.h"
#include "support/step_error.h"

namespace kx::allegro {

struct AllegroSyncContext;
struct SyncCounts;
using SetAsideOrder = orders::SetAsideOrder;

// A reply to a form's request that sets the form aside: a 4xx about the
// form itself, not the token (401), a missing form (404) or the rate (429).
bool allegro_form_refused(long status);

// Lists the form for the context's account with `reason` (updating the
// reason of one already listed) and logs it. The failure is the register's
// (or the broken lock's) text: the caller must not move the cursor past the
// form then.
[[nodiscard]] StepStatus allegro_set_aside_form(const AllegroSyncContext& context, std::string_view form_id,
                                                std::string_view reason);

// Tries every listed form of the account again (see above); fetched counts
// the forms tried, saved those stored.
[[nodiscard]] StepResult<SyncCounts> allegro_retry_set_aside(const AllegroSyncContext& context);

// The account's listed forms as the reply names them, oldest first.
[[nodiscard]] StepResult<std::vector<SetAsideOrder>> allegro_set_aside_list(const AllegroSyncContext& context);

}  // namespace kx::allegro
