// server/ksef/ksef_submission_commands.cpp
#include "server/ksef/ksef_submission_commands.h"

#include "lib/command_frame.h"
#include "server/ksef/ksef_submissions.h"

namespace kx::ksef {
namespace {

// Leaves the error key to database_of, where the connection commands name one themselves.
Result<AccountServer> account_server(AppContext& context, std::string_view event) {
  Database* database = TRY(database_of(context, event));
  return AccountServer{context.settings.account_server_url, *database};
}

}  // namespace

void register_ksef_submission_commands(Router& router) {
  router.task("queue_invoice_to_ksef", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    const std::int64_t id = ARG(args.integer("id"));
    const AccountServer server = OK_OR_REPLY(account_server(context, "invoice.ksef.queue.profile_lock"));
    // False is still a successful reply: the invoice already has a submission, or another
    // hand-over of it is under way. Missing profiles, unverified connections and server failures
    // come back as errors instead.
    const bool queued = OK_OR_REPLY(ksef_queue_invoice_by_id(server, id, context.clock()));
    return CommandReply::success(queued ? "true" : "false");
  });
  router.task("list_ksef_submissions", [](AppContext& context, const CommandArgs&) -> CommandReply {
    const AccountServer server = OK_OR_REPLY(account_server(context, "invoice.ksef.submissions.lock"));
    // The reply holds the relay's records as received, not the invoices as stored, so a submission
    // skipped by the local update is listed all the same.
    return write_reply(ksef_submissions_sync(server, context.clock()), write_ksef_submissions_json);
  });
  router.task("archive_ksef_upo", [](AppContext& context, const CommandArgs& args) -> CommandReply {
    const std::string submission_id = ARG(args.text("submissionId"));
    const std::int64_t invoice_id = ARG(args.integer("invoiceId"));
    const AccountServer server = OK_OR_REPLY(account_server(context, "invoice.ksef.upo.lock"));
    // The receipt itself is not returned; success means it was stored.
    return null_reply(ksef_archive_upo(server, submission_id, invoice_id, context.clock()));
  });
}

}  // namespace kx::ksef
