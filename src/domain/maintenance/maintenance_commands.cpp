#include "domain/maintenance/maintenance_commands.h"

#include <functional>

#include "domain/maintenance/purge.h"
#include "lib/app_context.h"

namespace kx {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Texts from the database may hold broken UTF-8; they are written with
// U+FFFD rather than failing the reply.
std::string dump(const OrderedJson& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// What a reader found, in the wording of its failure messages.
std::string found(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: {
      std::string text = value.dump();
      if (text.find_first_of(".en") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case nlohmann::json::value_t::string:
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + found(value) + ", expected " + std::string(expected);
}

std::expected<bool, std::string> read_boolean(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

std::expected<std::uint32_t, std::string> read_u32(const nlohmann::json& value) {
  // A value built in the program may hold a non-negative number as signed.
  if (value.is_number_integer()) {
    bool in_range = value.is_number_unsigned() ? value.get<std::uint64_t>() <= 0xFFFF'FFFFull
                                               : value.get<std::int64_t>() >= 0 &&
                                                     value.get<std::int64_t>() <= 0xFFFF'FFFFll;
    if (!in_range) return std::unexpected("invalid value: " + found(value) + ", expected u32");
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  return std::unexpected(invalid_type(value, "u32"));
}

constexpr std::string_view kDtoName = "struct RetentionSettingsDto";

Database* database_of(AppContext& context) { return context.database.get(); }

CommandReply no_database() {
  return CommandReply::from_error(
      app_error_new(AppErrorKey::Database, "maintenance.database", "the database is not open"));
}

}  // namespace

std::string storage_stats_json(const StorageStats& stats) {
  OrderedJson tables = OrderedJson::array();
  for (const TableSize& table : stats.tables) {
    OrderedJson entry;
    entry["name"] = table.name;
    entry["bytes"] = table.bytes;
    tables.push_back(std::move(entry));
  }
  OrderedJson reply;
  reply["dbBytes"] = stats.db_bytes;
  reply["walBytes"] = stats.wal_bytes;
  reply["labelsBytes"] = stats.labels_bytes;
  reply["labelsFiles"] = stats.labels_files;
  reply["orders"] = stats.orders;
  reply["orderItems"] = stats.order_items;
  reply["shipments"] = stats.shipments;
  reply["offers"] = stats.offers;
  reply["returns"] = stats.returns;
  reply["invoices"] = stats.invoices;
  reply["stockProducts"] = stats.stock_products;
  reply["oldestOrder"] = stats.oldest_order ? OrderedJson(*stats.oldest_order) : OrderedJson(nullptr);
  reply["tables"] = std::move(tables);
  return dump(reply);
}

std::string retention_settings_json(const RetentionSettingsDto& settings) {
  OrderedJson reply;
  reply["enabled"] = settings.enabled;
  reply["months"] = settings.months;
  return dump(reply);
}

std::string purge_result_json(const PurgeResult& result) {
  OrderedJson reply;
  reply["orders"] = result.orders;
  reply["labelsDeleted"] = result.labels_deleted;
  reply["freedBytes"] = result.freed_bytes;
  return dump(reply);
}

CommandReply write_purge_result(const Result<PurgeResult>& result) {
  if (!result) return CommandReply::from_error(result.error());
  return CommandReply::success(purge_result_json(*result));
}

CommandReply write_count_reply(const Result<std::uint64_t>& count) {
  if (!count) return CommandReply::from_error(count.error());
  return CommandReply::success(std::to_string(*count));
}

std::expected<RetentionSettingsDto, std::string> read_retention_settings_dto(const nlohmann::json& value) {
  RetentionSettingsDto settings;
  if (value.is_array()) {
    // Elements in field order; a short array fails after the elements it has.
    size_t length = value.size();
    if (length >= 1) {
      auto enabled = read_boolean(value[0]);
      if (!enabled) return std::unexpected(enabled.error());
      settings.enabled = *enabled;
    }
    if (length >= 2) {
      auto months = read_u32(value[1]);
      if (!months) return std::unexpected(months.error());
      settings.months = *months;
    }
    if (length < 2)
      return std::unexpected("invalid length " + std::to_string(length) + ", expected " + std::string(kDtoName) +
                             " with 2 elements");
    if (length > 2)
      return std::unexpected("invalid length " + std::to_string(length) + ", expected fewer elements in array");
    return settings;
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, kDtoName));
  // An argument object is visited in key order; undeclared keys are skipped.
  bool has_enabled = false, has_months = false;
  for (const auto& [key, member] : value.items()) {
    if (key == "enabled") {
      auto enabled = read_boolean(member);
      if (!enabled) return std::unexpected(enabled.error());
      settings.enabled = *enabled;
      has_enabled = true;
    } else if (key == "months") {
      auto months = read_u32(member);
      if (!months) return std::unexpected(months.error());
      settings.months = *months;
      has_months = true;
    }
  }
  if (!has_enabled) return std::unexpected(std::string("missing field `enabled`"));
  if (!has_months) return std::unexpected(std::string("missing field `months`"));
  return settings;
}

void register_maintenance_commands(Router& router) {
  router.quick("get_storage_stats", [](AppContext& context, const CommandArgs&) {
    Database* database = database_of(context);
    if (!database) return no_database();
    auto stats = OK_OR_REPLY(get_storage_stats(context, *database));
    return CommandReply::success(storage_stats_json(stats));
  });
  router.quick("purge_orders_before", [](AppContext& context, const CommandArgs& args) {
    std::uint32_t months = ARG(args.unsigned_integer("months"));
    Database* database = database_of(context);
    if (!database) return no_database();
    return write_purge_result(purge_orders_older_than(context, *database, months));
  });
  router.quick("purge_all_local_data", [](AppContext& context, const CommandArgs&) {
    Database* database = database_of(context);
    if (!database) return no_database();
    return write_purge_result(purge_all_local_data(context, *database));
  });
  router.quick("get_retention_settings", [](AppContext& context, const CommandArgs&) {
    Database* database = database_of(context);
    if (!database) return no_database();
    auto settings = OK_OR_REPLY(get_retention_settings(*database));
    return CommandReply::success(retention_settings_json(settings));
  });
  router.quick("set_retention_settings", [](AppContext& context, const CommandArgs& args) {
    RetentionSettingsDto settings = ARG(args.record<RetentionSettingsDto>(
        "settings", std::function<std::expected<RetentionSettingsDto, std::string>(const nlohmann::json&)>(
                        read_retention_settings_dto)));
    Database* database = database_of(context);
    if (!database) return no_database();
    OK_OR_REPLY(set_retention_settings(*database, settings));
    return CommandReply::success("null");
  });
  router.quick("run_retention_if_due", [](AppContext& context, const CommandArgs&) {
    Database* database = database_of(context);
    if (!database) return no_database();
    return write_purge_result(run_retention_if_due(context, *database));
  });
}

}  // namespace kx
