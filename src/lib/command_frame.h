// lib/command_frame.h
//
// The frame every command body is written in, beside ARG and OK_OR_REPLY of
// lib/router.h: the registered Database or one failure for its absence, the
// signed-in owner with the held connection, a record argument's reader and a
// reply written by a record's writer. A command file then reads as
// domain/orders/orders_commands.cpp does:
//
//   auto query = ARG(args.record<OrdersQuery>("query", arg_reader<OrdersQuery>()));
//   auto page = with_owner_connection(context, "order.page.database_lock",
//                                     [&](sqlite3* connection, const std::string& owner) { ... });
//   return write_reply(page, write_orders_page_json);
//
// Lock rule: the connection is held only inside `work`; never wait on the
// network there.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "db/database.h"
#include "db/settings.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"

namespace kx {

// The Database the set-up step registered. Before it has (never once the
// window shows), every command answers with one failure: kind `missing` under
// the command's `event`, detail "the database is not open".
[[nodiscard]] inline Result<Database*> database_of(AppContext& context, std::string_view event,
                                                   AppErrorKey missing = AppErrorKey::Database) {
  if (!context.database) return fail(app_error_new(missing, event, "the database is not open"));
  return context.database.get();
}

// The owner, then the lock under `lock_event`, then `work` on the held
// connection; the lock is released when this returns. `work` returns a
// Result, or an expected whose failure is made from an AppError.
template <class Work>
auto with_owner_connection(Database& database, std::string_view lock_event, Work work)
    -> decltype(work(std::declval<sqlite3*>(), std::declval<const std::string&>())) {
  std::string owner = TRY(account_current_owner(database));
  auto locked = TRY(db_lock_connection(database, lock_event));
  return work(locked.connection, owner);
}

// The same on the registered Database.
template <class Work>
auto with_owner_connection(AppContext& context, std::string_view lock_event, Work work)
    -> decltype(work(std::declval<sqlite3*>(), std::declval<const std::string&>())) {
  Database* database = TRY(database_of(context, lock_event));
  return with_owner_connection(*database, lock_event, std::move(work));
}

// The reader of a record argument (CommandArgs::record), from the record's
// declaration.
template <class T>
CommandArgs::RecordReader<T> arg_reader() {
  return [](const nlohmann::json& value) { return json::from_argument<T>(value); };
}

// The reply of a Result: its failure, or the value written by `write`
// (void(const Record&, json::ReplyWriter&)).
template <class Record, class Write>
CommandReply write_reply(const Result<Record>& result, Write write) {
  if (!result) return CommandReply::from_error(result.error());
  json::ReplyWriter out;
  write(*result, out);
  return CommandReply::success(out.take());
}

// The reply of a command that answers nothing: its failure, or JSON null.
inline CommandReply null_reply(const Status& status) {
  if (!status) return CommandReply::from_error(status.error());
  return CommandReply::success("null");
}

}  // namespace kx
