/*
 * Builds what the process needs before its shell runs, with application_create tying the pieces
 * together. It draws the channel key, creates the runtime, fills the context and hands that
 * context to a router, which register_all_commands then loads with the subsystems' commands. The
 * context borrows the runtime by raw pointer and the router borrows the context by reference, so
 * they all live in one heap-allocated Application. run_on_thread_with_stack stands apart: it runs
 * one piece of work to its end on a thread with a chosen stack size.
 */
#include "lib/startup.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>

#include "domain/invoices/invoice_commands.h"
#include "domain/invoices/invoice_draft_check.h"
#include "domain/invoices/invoice_issue.h"
#include "domain/invoices/invoice_store.h"
#include "domain/maintenance/maintenance_commands.h"
#include "domain/offers/offer_commands.h"
#include "domain/offers/offer_list_commands.h"
#include "domain/orders/orders_commands.h"
#include "domain/returns/returns_commands.h"
#include "fx/fx_commands.h"
#include "infrastructure/print_engine/printing_commands.h"
#include "integrations/allegro/commands.h"
#include "integrations/allegro/offer_resource_commands.h"
#include "integrations/erli/commands.h"
#include "integrations/erli/shipping_commands.h"
#include "integrations/inpost_merchant/commands.h"
#include "integrations/inpost_shipx/shipx_commands.h"
#include "integrations/offer_transfer/transfer_commands.h"
#include "integrations/offers/offers_commands.h"
#include "lib/account_platforms.h"
#include "lib/core_commands.h"
#include "lib/stock_market.h"
#include "platform/random.h"
#include "server/account/account_commands.h"
#include "server/account/token_bundle.h"
#include "server/ksef/ksef_certificates.h"
#include "server/ksef/ksef_connections.h"
#include "server/ksef/ksef_submission_commands.h"
#include "server/ksef/ksef_submissions.h"
#include "stockcore/analytics/analytics_commands.h"
#include "stockcore/commands/catalog_commands.h"
#include "stockcore/import/import_commands.h"
#include "stockcore/push/stock_sync.h"
#include "stockcore/warehouse/warehouse_commands.h"
#include "support/fatal.h"
#include "support/time.h"
#include "support/z85.h"

namespace kx {

Result<std::string> draw_channel_key(RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  // A source that fails ends the call here, so the zero-filled array is never encoded as a key.
  TRY_STATUS(random.fill(bytes));
  // 16 bytes are four whole groups, so the encoding always succeeds.
  return *z85_encode(bytes);
}

namespace {

// Thread entry in the form pthread_create wants. The argument points at the caller's own function
// object, which is neither copied nor freed here.
void* run_work(void* argument) {
  auto* work = static_cast<std::function<void()>*>(argument);
  run_guarded(*work);
  return nullptr;
}

}  // namespace

Status run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> work) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0)
    return fail(AppError::desktop("app.startup.thread", "pthread_attr_init failed"));
  int rc = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread{};
  // The pthread calls return their error code instead of setting errno, so rc carries the first
  // failure down to the strerror text. A refused stack size skips the creation.
  if (rc == 0) rc = pthread_create(&thread, &attributes, &run_work, &work);
  pthread_attr_destroy(&attributes);
  if (rc != 0)
    return fail(AppError::desktop(
        "app.startup.thread",
        "failed to spawn thread with a stack of " + std::to_string(stack_bytes) + " bytes: " + std::strerror(rc)));
  // The new thread uses `work` through a pointer to this call's parameter, so returning before the
  // join would leave it dangling.
  pthread_join(thread, nullptr);
  return {};
}

void register_all_commands(Router& router, const AppContext& context) {
  register_core_commands(router);
  register_maintenance_commands(router);
  register_orders_commands(router);
  register_offer_commands(router);
  register_offer_list_commands(router);
  commerce::register_marketplace_offer_commands(router);
  register_printing_commands(router);
  register_account_commands(router, account_platforms());
  register_allegro_commands(router);
  register_allegro_offer_resource_commands(router);
  register_shipx_commands(router);
  register_inpost_merchant_commands(router);
  register_erli_commands(router);
  register_erli_shipping_commands(router);
  register_fx_commands(router);
  register_invoice_commands(router, invoices::fa3_invoice_draft_check());
  invoices::IssueServices issue;
  // Captures nothing: the connection, owner and id arrive with each call.
  issue.load_invoice = [](sqlite3* connection, const std::string& owner, std::int64_t id) {
    return invoices::invoice_get_by_id(connection, owner, id);
  };
  // Issuing hands an invoice of a verified KSeF connection to the KSeF queue.
  issue.queue_ksef = ksef::ksef_issue_queue(context);
  // `issue` is moved away here, so both of its hooks must be set before this line.
  invoices::register_invoice_issue_commands(router, std::move(issue));
  register_offer_transfer_commands(router);
  ksef::register_ksef_submission_commands(router);
  ksef::register_ksef_connection_commands(router);
  ksef::register_ksef_certificate_commands(router);
  stockcore::register_stock_warehouse_commands(router);
  stockcore::register_stock_catalog_commands(router, stock_market_source());
  stockcore::register_stock_push_commands(router, stock_market_source());
  stockcore::register_stock_import_commands(router, stock_market_source());
  stockcore::register_stock_analytics_commands(router);
  returns::register_returns_commands(router);
}

Result<std::unique_ptr<Application>> application_create(AppSettings settings, const StartupOptions& options) {
  auto application = std::make_unique<Application>();
  // Drawn first, so a failing random source returns before a runtime exists.
  application->channel_key = TRY(draw_channel_key(options.random ? *options.random : system_random()));
  // hardware_concurrency may report 0 when the count is unknown; the max then gives 2. With 8
  // processors it gives 8, while an explicit 1 is kept as 1.
  unsigned workers = options.workers ? options.workers : std::max(2u, std::thread::hardware_concurrency());
  application->runtime = std::make_unique<Runtime>(workers, std::max(1u, options.blocking));
  // Takes the local settings, so it must come before the next line moves them into the context.
  apply_integration_key_setting(settings);
  application->context.settings = std::move(settings);
  application->context.runtime = application->runtime.get();
  application->context.clock_source = &system_clock_source();
  // The router's reference to the context survives the return: only the unique_ptr moves, while
  // the Application keeps its heap address.
  application->router = std::make_unique<Router>(application->context);
  register_all_commands(*application->router, application->context);
  return application;
}

}  // namespace kx
