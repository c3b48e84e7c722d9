/*
 * Binds the maintenance command names to handlers on a Router and turns their results into JSON
 * reply text. A handler decodes its arguments if it has some, obtains the Database from the
 * AppContext, calls the maintenance function that does the work, and hands the Result to a writer.
 * A failed step ends the handler early with a failure reply, so the later steps never run. The
 * field names and their order come from the json_record declarations.
 */
#include "domain/maintenance/maintenance_commands.h"

#include "db/settings.h"

#include "domain/maintenance/maintenance_records.h"
#include "domain/maintenance/purge.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "support/json/json.h"
#include "support/json/record_writer.h"

namespace kx {

namespace {

// Every maintenance command answers a missing database under this event.
constexpr std::string_view kDatabaseEvent = "maintenance.database";

}  // namespace

// Texts from the database may hold broken UTF-8; the reply writer puts U+FFFD
// in their place rather than failing the reply.
std::string storage_stats_json(const StorageStats& stats) { return json::record_json_text(stats, 512); }

std::string retention_settings_json(const RetentionSettingsDto& settings) { return json::record_json_text(settings); }

// For purge_all_local_data, freedBytes is the signed difference in size of the main database file:
// 40960 bytes before and 12288 after give 28672. Label files and the write-ahead log are not part
// of it.
std::string purge_result_json(const PurgeResult& result) { return json::record_json_text(result); }

CommandReply write_purge_result(const Result<PurgeResult>& result) {
  return write_reply(result, json::write_record<PurgeResult>);
}

CommandReply write_count_reply(const Result<std::uint64_t>& count) {
  // The value is written bare, with no object around it: three removed products read as 3, and
  // none as 0, which is still a success.
  return write_reply(count, [](std::uint64_t value, json::ReplyWriter& out) { out.unsigned_integer(value); });
}

json::JsonResult<RetentionSettingsDto> read_retention_settings_dto(const nlohmann::json& value) {
  return json::from_argument<RetentionSettingsDto>(value);
}

void register_maintenance_commands(Router& router) {
  router.quick("get_storage_stats", [](AppContext& context, const CommandArgs&) {
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    auto stats = OK_OR_REPLY(get_storage_stats(context, *database));
    return CommandReply::success(storage_stats_json(stats));
  });
  router.quick("purge_orders_before", [](AppContext& context, const CommandArgs& args) {
    // Decoded before the database is looked up, so a bad argument is reported even when the
    // database is missing too.
    std::uint32_t months = ARG(args.unsigned_integer("months"));
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    return write_purge_result(purge_orders_older_than(context, *database, months));
  });
  router.quick("purge_all_local_data", [](AppContext& context, const CommandArgs&) {
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    // Needed here only to enter the gate; purge_all_local_data reads the owner again for its own
    // statements.
    std::string owner = OK_OR_REPLY(account_current_owner(*database));
    // Refused while a synchronisation of the owner runs; one started
    // meanwhile waits for the purge.
    auto purging = database->work_gate().try_enter_purge(owner);
    // Nothing has been deleted at this point. Otherwise `purging` lives until the handler returns,
    // so the gate also covers the label files and the compaction that follow the commit.
    if (!purging) return CommandReply::failure("i18n:" + std::string(kSyncInProgressCode));
    return write_purge_result(purge_all_local_data(context, *database));
  });
  router.quick("get_retention_settings", [](AppContext& context, const CommandArgs&) {
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    return write_reply(get_retention_settings(*database), json::write_record<RetentionSettingsDto>);
  });
  router.quick("set_retention_settings", [](AppContext& context, const CommandArgs& args) {
    RetentionSettingsDto settings = ARG(args.record<RetentionSettingsDto>("settings", read_retention_settings_dto));
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    OK_OR_REPLY(set_retention_settings(*database, settings));
    // There is no value to return, but a reply is JSON text, hence the literal null.
    return CommandReply::success("null");
  });
  router.quick("run_retention_if_due", [](AppContext& context, const CommandArgs&) {
    Database* database = OK_OR_REPLY(database_of(context, kDatabaseEvent));
    return write_purge_result(run_retention_if_due(context, *database));
  });
}

}  // namespace kx
