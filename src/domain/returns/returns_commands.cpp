// domain/returns/returns_commands.cpp
#include "domain/returns/returns_commands.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "domain/offers/offer_rules.h"
#include "domain/returns/return_case.h"
#include "domain/returns/return_transition.h"
#include "lib/app_context.h"
#include "lib/command_frame.h"
#include "lib/router.h"
#include "support/json/datetime.h"
#include "support/json/json.h"
#include "support/money.h"
#include "support/unicode.h"

namespace kx::returns {

namespace {

// Answers the router's requests about returns: each handler unpacks its arguments, runs one
// database function on the owner's connection and turns the result into a reply. The handlers
// capture nothing and keep nothing between calls, as the context comes in as an argument and the
// connection from with_owner_connection. Saving takes the longest path: save_return_model first
// shapes the raw input into a full case, with the helpers here cleaning codes and working out a
// refund date, and return_repo_save then stores it.
std::string ascii_upper_trimmed(std::string_view text) {
  std::string out(utf8_trim(text));
  // Only the bytes a to z are shifted, whatever the locale, so the bytes of multi-byte UTF-8
  // characters pass through unchanged.
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The request date + 14 days, when it reads as a date.
std::optional<std::string> default_refund_due(std::string_view requested_at) {
  json::Date requested;
  // parse_date answers null on success, so a request date it can't read gives no default rather
  // than an error.
  if (json::parse_date(requested_at, requested) != nullptr) return std::nullopt;
  // Adding to a count of days gets month and year ends right: 2024-02-20 gives 2024-03-05, as
  // February has 29 days that year. 9999-12-20 would land in year 10000 and so gives no date.
  std::chrono::year_month_day due{std::chrono::sys_days(requested) + std::chrono::days(14)};
  int year = static_cast<int>(due.year());
  if (year < 0 || year > 9999) return std::nullopt;  // beyond what "%Y-%m-%d" writes in four digits
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", year, static_cast<unsigned>(due.month()),
                static_cast<unsigned>(due.day()));
  return std::string(text);
}

}  // namespace

ReturnModel save_return_model(std::string owner, const SaveReturnInput& input) {
  using offers::optional_text_normalize;
  ReturnModel model;
  model.owner = std::move(owner);
  model.source_platform = "manual";
  model.status = ReturnStatus::Requested;
  bool refund = return_resolution_is_refund(input.resolution);
  model.refund_status = refund ? RefundStatus::Pending : RefundStatus::NotRequired;
  if (refund) {
    model.refund_due_at = optional_text_normalize(input.refund_due_at);
    // The test must follow the normalizing: a due date made of blanks is absent by now and gets
    // the default as well.
    if (!model.refund_due_at) model.refund_due_at = default_refund_due(input.requested_at);
  }
  model.order_db_id = input.order_db_id;
  model.external_order_id = optional_text_normalize(input.external_order_id);
  model.customer_name = std::string(utf8_trim(input.customer_name));
  model.customer_email = optional_text_normalize(input.customer_email);
  model.return_type = input.return_type;
  model.resolution = input.resolution;
  model.reason_code = ascii_upper_trimmed(input.reason_code);
  model.reason_details = optional_text_normalize(input.reason_details);
  model.requested_at = input.requested_at;
  // Dividing by 100.0 keeps the minor units: 1999 gives 19.99, where an integer division would
  // give 19.
  model.refund_amount = static_cast<double>(money_to_minor_units(input.refund_amount)) / 100.0;
  model.currency = ascii_upper_trimmed(input.currency);
  model.return_carrier = optional_text_normalize(input.return_carrier);
  model.tracking_number = optional_text_normalize(input.tracking_number);
  model.restock_policy = input.restock_policy;
  model.notes = optional_text_normalize(input.notes);
  model.items = input.items;
  return model;
}

void register_returns_commands(Router& router) {
  router.quick("list_returns", [](AppContext& context, const CommandArgs&) {
    auto cases = with_owner_connection(
        context, "return.list.database_lock",
        [&](sqlite3* connection, const std::string& owner) { return return_cases_list(connection, owner); });
    return write_reply(cases, write_return_cases_json);
  });

  router.quick("save_return", [](AppContext& context, const CommandArgs& args) {
    // Arguments are read before the connection is asked for, so the database lock isn't held while
    // they are decoded.
    auto input = ARG(args.record<SaveReturnInput>("input", arg_reader<SaveReturnInput>()));
    auto saved =
        with_owner_connection(context, "return.save.database_lock", [&](sqlite3* connection, const std::string& owner) {
          // The model carries neither the id nor the expected revision of the input; both go to
          // return_repo_save beside it. The clock is read in here too, so time spent waiting for
          // the connection doesn't make the timestamp stale.
          ReturnModel model = save_return_model(owner, input);
          return return_repo_save(connection, input.id, input.expected_revision, model, context.clock().now_utc());
        });
    if (!saved) return CommandReply::from_error(saved.error());
    // The digits of a number are already valid JSON, so this reply needs no writer.
    return CommandReply::success(std::to_string(*saved));
  });

  router.quick("transition_return", [](AppContext& context, const CommandArgs& args) {
    std::int64_t id = ARG(args.integer("id"));
    auto target = ARG(args.record<ReturnStatus>("status", arg_reader<ReturnStatus>()));
    auto moved = with_owner_connection(
        context, "return.transition.database_lock", [&](sqlite3* connection, const std::string& owner) {
          return return_transition_apply(connection, owner, id, target, context.clock().now_utc());
        });
    return null_reply(moved);
  });

  router.quick("delete_return", [](AppContext& context, const CommandArgs& args) {
    std::int64_t id = ARG(args.integer("id"));
    auto removed = with_owner_connection(
        context, "return.delete.database_lock",
        [&](sqlite3* connection, const std::string& owner) { return return_case_delete(connection, owner, id); });
    return null_reply(removed);
  });
}

}  // namespace kx::returns
