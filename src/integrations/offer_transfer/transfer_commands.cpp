// integrations/offer_transfer/transfer_commands.cpp
#include "integrations/offer_transfer/transfer_commands.h"

#include "integrations/offer_transfer/category_mapping.h"
#include "integrations/offer_transfer/transfer_editor.h"
#include "integrations/offer_transfer/transfer_preview.h"
#include "integrations/offer_transfer/transfer_run.h"
#include "lib/command_frame.h"
#include "support/json/json.h"

namespace kx {

// Registers three tasks that pass a call's arguments to the preview, the transfer or the category
// memory and turn the outcome into a reply. Each handler reads its arguments first and then asks
// for the database, so the first of these to fail decides the reply and the work is not started.
void register_offer_transfer_commands(Router& router) {
  using namespace offer_transfer;
  router.task("preview_offer_transfer", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    const std::int64_t source_id = ARG(args.integer("sourceId"));
    const std::string target = ARG(args.text("targetPlatform"));
    Database* database = OK_OR_REPLY(database_of(context, "offer.transfer.preview.database"));
    return write_reply(offer_transfer_preview(*database, source_id, target), write_offer_transfer_preview_json);
  });
  router.task("transfer_offer_to_platform", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    const TransferOfferInput input = ARG(args.record<TransferOfferInput>("input", arg_reader<TransferOfferInput>()));
    Database* database = OK_OR_REPLY(database_of(context, "offer.transfer.database"));
    // Built anew for each call from the same database the run is given, and needed only here: the
    // preview works without an editor.
    const OfferTransferEditor editor = offer_transfer_editor(context, *database);
    return write_reply(offer_transfer_run(*database, editor, input, context.clock()), write_offer_transfer_result_json);
  });
  router.task("remember_offer_category_mapping", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    const std::int64_t source_id = ARG(args.integer("sourceId"));
    const std::int64_t target_id = ARG(args.integer("targetId"));
    Database* database = OK_OR_REPLY(database_of(context, "offer.transfer.category_map.database"));
    // The time is read once and passed as a value, whereas the transfer gets the clock itself. The
    // reply carries no data, so a pair skipped for a missing category looks the same to the caller
    // as one that was stored.
    return null_reply(offer_category_mapping_remember(*database, source_id, target_id, context.clock().now_utc()));
  });
}

}  // namespace kx
