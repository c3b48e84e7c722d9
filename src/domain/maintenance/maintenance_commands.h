// domain/maintenance/maintenance_commands.h
//
// The quick commands of local maintenance and their reply records:
// get_storage_stats, get_retention_settings, set_retention_settings,
// run_retention_if_due, purge_orders_before and purge_all_local_data. Each
// body decodes its arguments, calls the function of this folder that does
// the work, and writes the reply from its record's declaration
// (maintenance_records.h), the JSON keys in their fixed order.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "domain/maintenance/retention.h"
#include "domain/maintenance/storage_stats.h"
#include "lib/router.h"
#include "support/app_error.h"
#include "support/json/json_result.h"

namespace kx {

void register_maintenance_commands(Router& router);

// Reply texts, keys in the order the interface reads them.
std::string storage_stats_json(const StorageStats& stats);
std::string retention_settings_json(const RetentionSettingsDto& settings);
std::string purge_result_json(const PurgeResult& result);

// The reply of a purge: the result, or "i18n:" and the failure's code.
CommandReply write_purge_result(const Result<PurgeResult>& result);
// The reply of a per-account purge: the count as a JSON number, or the failure.
CommandReply write_count_reply(const Result<std::uint64_t>& count);

// Reads a RetentionSettingsDto argument: an object with "enabled" (boolean)
// and "months" (unsigned 32-bit), other keys ignored, or the array
// [enabled, months] (maintenance_records.h). The failure is the reader's message.
json::JsonResult<RetentionSettingsDto> read_retention_settings_dto(const nlohmann::json& value);

}  // namespace kx
