// stockcore/catalog/quantity_commands.cpp
#include "stockcore/catalog/quantity_commands.h"

#include "db/database.h"
#include "db/settings.h"
#include "db/statement.h"
#include "stockcore/catalog/deduction.h"
#include "stockcore/catalog/ledger.h"
#include "stockcore/catalog/offer_links.h"
#include "stockcore/catalog/stock_frame.h"
#include "stockcore/placements/placements.h"
#include "stockcore/push/quantity_push.h"
#include "support/json/reply_writer.h"
#include "support/unicode.h"

namespace kx::stockcore {
namespace {

// Shown alike when the id does not exist and when the product belongs to another owner, since the
// updates below filter on both.
constexpr std::string_view kProductNotFound = "Nie znaleziono produktu";

// What a command pushes once the lock is released.
struct PendingPush {
  // Filled inside the locked block and read after it, so the push needs nothing from the locked
  // connection.
  std::int64_t product_id = 0;
  // The total after the write, not the change: a stock of 10 adjusted by -3 carries 7 here.
  std::int64_t qty = 0;
  // Kept as a result rather than unwrapped: a failed lookup of the links does not fail the
  // command, it is handed on to the push as it is.
  StepResult<std::vector<OfferLink>> links;
};

// Runs one write that ends in "RETURNING <columns>" and reads its one row
// with `read`; none when no row changed, the failure when it did not run.
template <class Read, class... Args>
auto write_returning(sqlite3* connection, std::string_view sql, Read read, const Args&... values)
    -> SqlResult<std::optional<decltype(read(std::declval<const Row&>()))>> {
  using Value = decltype(read(std::declval<const Row&>()));
  auto statement = Statement::prepare_cached(connection, sql);
  if (!statement) return sql_fail(std::move(statement).error());
  if (auto bound = statement->bind_all(values...); !bound) return sql_fail(std::move(bound).error());
  auto has_row = statement->step();
  if (!has_row) return sql_fail(std::move(has_row).error());
  // An empty optional means the statement ran but its WHERE matched nothing. Callers must test
  // this apart from the failure, because the two lead to different messages.
  if (!*has_row) return std::optional<Value>();
  // The columns have to be read before the next step, which invalidates the current row. `read`
  // should therefore return a value that owns its data, as the readers here do.
  std::optional<Value> value = read(statement->row());
  // Stepping to the end completes the write.
  while (true) {
    auto more = statement->step();
    // A failure this late still fails the whole write, and the value already read is dropped.
    if (!more) return sql_fail(std::move(more).error());
    if (!*more) break;
  }
  return value;
}

std::int64_t first_i64(const Row& row) { return row_get_i64(row, 0).value_or(0); }

// Must be called after the locked block has closed. The quantity is already written by then, so a
// push error travels inside a successful reply instead of turning the command into a failure.
QtyChangeReply push_and_reply(Database& database, const StockMarketServices& services, std::string_view owner,
                              const PendingPush& push) {
  PushOutcome outcome = stock_push_product_quantity(database, services, owner, push.product_id, push.links, push.qty);
  return QtyChangeReply{push.qty, outcome.pushed, outcome.error};
}

}  // namespace

// Changes the stock by a relative amount: checks the place, updates the product, writes the
// journal entry, moves the placements, then pushes the new total once the lock is gone.
StepResult<QtyChangeReply> stock_adjust_qty(Database& database, const StockMarketServices& services,
                                            const AdjustQtyInput& input) {
  if (input.delta == 0) return step_fail(std::string("Podaj wartość różną od zera"));
  std::string owner = TRY(account_current_user_id(database));
  // A given reason is used as it stands; otherwise the sign decides, so +5 is journalled as a
  // receipt and -2 as an adjustment.
  std::string reason = input.reason ? *input.reason
                                    : std::string(input.delta > 0 ? kReasonReceipt : kReasonAdjust);
  PendingPush push;
  {
    // The lock lives as long as `locked`, so the closing brace of this block ends it. Moving the
    // push inside would hold the lock for the whole push.
    auto locked = TRY(stock_lock(database));
    sqlite3* connection = locked.connection;
    std::optional<std::string> place;
    // The place is resolved before the update so that an unknown one stops the command with
    // nothing changed. This holds for a negative delta too, although the place is not used there.
    // A blank location counts as none.
    if (input.location && !utf8_trim(*input.location).empty()) {
      place = stock_placement_target_code(connection, owner, utf8_trim(*input.location));
      if (!place) return step_fail(std::string("Nie znaleziono takiego miejsca na mapie magazynu"));
    }
    // The addition happens in the statement itself and RETURNING gives the resulting total, so no
    // separate read of the old quantity is needed.
    auto written = write_returning(connection,
                                   "UPDATE stock_products SET qty = qty + ?3 WHERE id = ?1 AND owner = ?2 "
                                   "RETURNING qty",
                                   first_i64, input.id, owner, input.delta);
    if (!written) return step_fail("korekta: " + written.error().message);
    if (!*written) return step_fail(std::string(kProductNotFound));
    push.product_id = input.id;
    push.qty = **written;
    std::optional<std::string> note;
    // With place A1 and the note "dostawa" a receipt is journalled as "dostawa → A1", without a
    // note as "przyjęcie → A1". A decrease keeps only the caller's note.
    if (place && input.delta > 0)
      note = input.note ? *input.note + " → " + *place : "przyjęcie → " + *place;
    else if (input.note && !input.note->empty())
      note = *input.note;
    std::optional<std::string_view> note_view;
    // The view points into `note`, which must stay alive and unchanged until the journal entry is
    // inserted.
    if (note) note_view = *note;
    (void)stock_history_insert(connection, owner, input.id, input.delta, reason, note_view, std::nullopt);
    // The placements follow the product's quantity, so this comes after the update. A delta of -3
    // is passed on as a reduction by 3, and the fit then runs against the total already stored.
    if (input.delta < 0) {
      stock_placements_reduce(connection, owner, input.id, -input.delta);
      stock_placements_fit_to_qty(connection, owner, input.id);
    } else if (place) {
      stock_placement_add(connection, owner, input.id, *place, input.delta);
    }
    push.links = stock_list_product_offer_links(connection, owner, input.id);
  }
  return push_and_reply(database, services, owner, push);
}

// Sets the stock to a counted, absolute quantity. The order matters: pending deduction, old
// quantity, write, journal, placements, stamp.
StepResult<QtyChangeReply> stock_set_qty(Database& database, const StockMarketServices& services,
                                         const SetQtyInput& input) {
  std::string owner = TRY(account_current_user_id(database));
  PendingPush push;
  {
    auto locked = TRY(stock_lock(database));
    sqlite3* connection = locked.connection;
    // Orders shipped before the count are taken off every product first:
    // the stamp below then only keeps them off the counted quantity.
    stock_deduct_shipped_orders(connection, owner);
    // Read after the deduction so the journal shows only what the count itself changed. With 10
    // stored, 2 of them shipped and 7 counted, the entry is 7 - 8 = -1, not -3.
    auto old_qty = db_query_i64(connection, "SELECT qty FROM stock_products WHERE id = ?1 AND owner = ?2", input.id,
                                owner);
    if (!old_qty) return step_fail(std::string(kProductNotFound));
    auto written = write_returning(connection,
                                   "UPDATE stock_products SET qty = ?3 WHERE id = ?1 AND owner = ?2 RETURNING qty",
                                   first_i64, input.id, owner, input.qty);
    if (!written) return step_fail("ustaw stan: " + written.error().message);
    if (!*written) return step_fail(std::string(kProductNotFound));
    // A count that confirms the stock leaves no journal entry, but the placements, the stamp and
    // the push still follow.
    if (input.qty != *old_qty) {
      std::string_view note = input.note ? std::string_view(*input.note) : std::string_view("inwentaryzacja");
      (void)stock_history_insert(connection, owner, input.id, input.qty - *old_qty, kReasonCount, note,
                                 std::nullopt);
    }
    stock_placements_fit_to_qty(connection, owner, input.id);
    stock_mark_shipped_orders_deducted(connection, owner);
    push.product_id = input.id;
    push.qty = input.qty;
    push.links = stock_list_product_offer_links(connection, owner, input.id);
  }
  return push_and_reply(database, services, owner, push);
}

// Handles each item on its own: a code that matches nothing or a write that fails is noted in the
// reply and the loop goes on. Only a missing user or lock fails the whole command.
StepResult<BulkReceiveReply> stock_bulk_receive(Database& database, const StockMarketServices& services,
                                                const std::vector<BulkItem>& items) {
  std::string owner = TRY(account_current_user_id(database));
  BulkReceiveReply reply;
  std::vector<PendingPush> pushes;
  {
    auto locked = TRY(stock_lock(database));
    sqlite3* connection = locked.connection;
    auto already_bad = [&](std::string_view place) {
      // Compared without regard to case, so "a1" followed by "A1" is reported once, in the
      // spelling that came first.
      std::string upper = utf8_to_upper(place);
      for (const std::string& known : reply.bad_locations)
        if (utf8_to_upper(known) == upper) return true;
      return false;
    };
    for (const BulkItem& item : items) {
      std::string code(utf8_trim(item.sku));
      // Such items are skipped silently and appear in none of the reply's lists.
      if (code.empty() || item.qty == 0) continue;
      auto product = stock_product_match_offer(connection, owner, "", code, code, code);
      if (!product) {
        reply.not_found.push_back(code);
        continue;
      }
      struct Written {
        std::int64_t qty;
        std::string name;
      };
      auto written = write_returning(
          connection, "UPDATE stock_products SET qty = qty + ?3 WHERE id = ?1 AND owner = ?2 RETURNING qty, name",
          [](const Row& row) { return Written{row_get_i64(row, 0).value_or(0), row_get_string(row, 1).value_or("")}; },
          *product, owner, item.qty);
      // A failed statement and a product row that no longer matches are reported the same way, and
      // the item gets no placement, journal entry or push.
      if (!written || !*written) {
        reply.failed.push_back(code);
        continue;
      }
      std::optional<std::string> placed_at;
      std::string note = "przyjęcie";
      if (item.location && !utf8_trim(*item.location).empty()) {
        std::string place(utf8_trim(*item.location));
        placed_at = stock_placement_target_code(connection, owner, place);
        // An unknown place does not undo the receipt: the quantity stays added, the journal note
        // stays plain and the place is listed as bad.
        if (placed_at) {
          stock_placement_add(connection, owner, *product, *placed_at, item.qty);
          note = "przyjęcie → " + *placed_at;
        } else if (!already_bad(place)) {
          reply.bad_locations.push_back(place);
        }
      }
      (void)stock_history_insert(connection, owner, *product, item.qty, kReasonReceipt, note, std::nullopt);
      // The reply names the place just used, or else the location stored on the product. If that
      // cannot be read either, it stays empty and the item still counts as applied.
      std::optional<std::string> location = placed_at;
      if (!location) {
        auto stored = Statement::prepare_cached(connection, "SELECT location FROM stock_products WHERE id = ?1");
        if (stored && stored->bind_all(*product))
          if (auto has_row = stored->step(); has_row && *has_row)
            location = row_get_opt_string(stored->row(), 0).value_or(std::nullopt);
      }
      reply.applied.push_back(BulkApplied{code, *product, (*written)->name, (*written)->qty, item.qty, location});
      // One push per item, not per product. A product at 10 listed with 2 and then 3 queues 12 and
      // 15.
      pushes.push_back(PendingPush{*product, (*written)->qty, stock_list_product_offer_links(connection, owner, *product)});
    }
  }
  // Runs in item order, so the latest total of a repeated product goes last. Only the pushed
  // counts are summed; push errors are not carried into this reply.
  for (const PendingPush& push : pushes)
    reply.pushed += stock_push_product_quantity(database, services, owner, push.product_id, push.links, push.qty).pushed;
  return reply;
}

std::string qty_change_reply_json(const QtyChangeReply& reply) {
  json::ReplyWriter out;
  out.begin_object();
  json::json_entry_i64(out, "qty", reply.qty);
  json::json_entry_i64(out, "pushed", reply.pushed);
  json::json_map_entry_opt_str(out, "pushError", reply.push_error);
  out.end_object();
  return out.take();
}

std::string bulk_receive_reply_json(const BulkReceiveReply& reply) {
  json::ReplyWriter out(256);
  out.begin_object();
  out.key("applied");
  out.begin_array();
  for (const BulkApplied& entry : reply.applied) {
    out.begin_object();
    // The trimmed code the caller sent, which need not be spelled like the SKU stored on the
    // matched product.
    json::json_map_entry_str(out, "sku", entry.sku);
    json::json_entry_i64(out, "productId", entry.product_id);
    json::json_map_entry_str(out, "name", entry.name);
    // The total right after this item, while "added" is the item's own amount: 12 and 2 for a
    // stock of 10 that received 2.
    json::json_entry_i64(out, "qty", entry.qty);
    json::json_entry_i64(out, "added", entry.added);
    json::json_map_entry_opt_str(out, "location", entry.location);
    out.end_object();
  }
  out.end_array();
  json::json_entry_str_list(out, "notFound", reply.not_found);
  json::json_entry_str_list(out, "badLocations", reply.bad_locations);
  json::json_entry_str_list(out, "failed", reply.failed);
  json::json_entry_i64(out, "pushed", reply.pushed);
  out.end_object();
  return out.take();
}

}  // namespace kx::stockcore
