// integrations/offers/return_money_commands.cpp
//
// See return_money_commands.h.

#include "integrations/offers/return_money_commands.h"

#include <utility>

#include "db/database.h"
#include "integrations/offers/offer_adapters.h"
#include "integrations/offers/return_platform.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "server/account/token_lookup.h"
#include "support/integration_http.h"
#include "support/json/reply_writer.h"

namespace kx {
namespace {

// The money operations of the case's platform; the missing-adapter failure
// for `operation` when it has none.
Result<const commerce::ReturnMoneyOperations*> money_operations_of(Database& database, std::int64_t id,
                                                                   std::string_view operation) {
  // The platform comes from the stored case, not from the command's arguments, so the caller
  // cannot pick which adapter runs. A failed owner or case lookup returns here, before any adapter
  // is looked at.
  const std::string platform = TRY(commerce::commerce_return_platform(database, id));
  // The Money scope fails for an entry whose return_money is null. The pointer returned below is
  // therefore never null, and on_marketplace_case dereferences it without a check of its own.
  const commerce::ReturnAdapter served =
      TRY(commerce::return_adapter_for(operation, platform, commerce::ReturnOperationScope::Money));
  return commerce::offer_adapter(served).return_money;
}

// Turns a text result into a JSON string reply. write_reply answers a failure before it calls the
// lambda, so the lambda only ever sees a real value.
CommandReply text_reply(const Result<std::string>& result) {
  return write_reply(result, [](const std::string& text, json::ReplyWriter& out) { out.string(text); });
}

// The body shared by the commands on a case id: the database, the platform's
// money operations, then `run` with them and the services of the run.
template <class Run>
auto on_marketplace_case(AppContext& context, std::int64_t id, std::string_view operation, std::string_view event,
                         Run run)
    -> decltype(run(std::declval<const commerce::ReturnMoneyOperations&>(), std::declval<Database&>(),
                    std::declval<const commerce::ReturnMoneyServices&>())) {
  // Each TRY here returns early with the failure converted to the return type of `run`, a
  // Status-like result for the rejection and a text result for the others. `run` must therefore
  // return a type that can be made from an AppError.
  Database* database = TRY(database_of(context, event));
  const commerce::ReturnMoneyOperations* money = TRY(money_operations_of(*database, id, operation));
  // Declared before the services because their token source keeps a reference to it. Both are
  // locals of this call, so `run` has to finish its work before it returns and must not store the
  // services or start work that outlives them.
  AccountServer server{context.settings.account_server_url, *database};
  const commerce::ReturnMoneyServices services{allegro_return_services(context, server)};
  return run(*money, *database, services);
}

}  // namespace

// Only the API address and the client identification are taken over as values for the run. The
// clock and the server are borrowed, so the returned object may be moved or copied freely but must
// not outlive either of them.
allegro::AllegroReturnServices allegro_return_services(AppContext& context, const AccountServer& server) {
  allegro::AllegroReturnServices services;
  services.api_base = context.settings.allegro_api_url;
  services.client_identification = integration_client_identification(context.settings);
  Clock& clock = context.clock();
  services.clock = &clock;
  // The token is asked for by login on each call instead of being fetched once up front, because
  // the login is not known yet when the services are built.
  services.token_source = [&server, &clock](std::string_view login) {
    return account_integration_token(server, clock, "allegro", login);
  };
  return services;
}

// The lambdas given to on_marketplace_case capture the decoded arguments by reference. That holds
// because it calls them before it returns, while the command body's locals are still alive.
void register_return_money_commands(Router& router) {
  router.task("reject_marketplace_return", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto input = ARG(args.record<allegro::RejectMarketplaceReturnInput>(
        "input", arg_reader<allegro::RejectMarketplaceReturnInput>()));
    // A rejection has no value to report, so its result goes through null_reply: JSON null on
    // success, the error otherwise.
    return null_reply(on_marketplace_case(context, input.id, "return rejection", "allegro.return.reject.database",
                                          [&](const commerce::ReturnMoneyOperations& money, Database& database,
                                              const commerce::ReturnMoneyServices& services) {
                                            return money.reject(database, services, input.id, input.code, input.reason);
                                          }));
  });

  router.task("execute_return_refund", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto id = ARG(args.integer("id"));
    return text_reply(on_marketplace_case(
        context, id, "refund", "allegro.refund.database",
        [&](const commerce::ReturnMoneyOperations& money, Database& database,
            const commerce::ReturnMoneyServices& services) { return money.refund(database, services, id); }));
  });

  router.task("claim_return_commission", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto id = ARG(args.integer("id"));
    return text_reply(on_marketplace_case(
        context, id, "commission refund", "allegro.commission.database",
        [&](const commerce::ReturnMoneyOperations& money, Database& database,
            const commerce::ReturnMoneyServices& services) { return money.claim_commission(database, services, id); }));
  });

  router.task("refresh_return_commission", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    auto id = ARG(args.integer("id"));
    // Uses the same operation text and event as the claim, so a missing adapter or an unopened
    // database reads the same for both commands.
    return text_reply(on_marketplace_case(context, id, "commission refund", "allegro.commission.database",
                                          [&](const commerce::ReturnMoneyOperations& money, Database& database,
                                              const commerce::ReturnMoneyServices& services) {
                                            return money.refresh_commission(database, services, id);
                                          }));
  });
}

}  // namespace kx
