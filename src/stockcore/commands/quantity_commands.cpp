// stockcore/commands/quantity_commands.cpp
#include "stockcore/commands/quantity_commands.h"

#include <functional>
#include <map>

#include "db/database.h"
#include "db/settings.h"
#include "db/statement.h"
#include "lib/command_frame.h"
#include "stockcore/catalog/deduction.h"
#include "stockcore/catalog/ledger.h"
#include "stockcore/catalog/offer_links.h"
#include "stockcore/catalog/stock_texts.h"
#include "stockcore/placements/placements.h"
#include "stockcore/placements/stock_reply.h"
#include "stockcore/push/quantity_push.h"
#include "support/json/reply_writer.h"
#include "support/unicode.h"

namespace kx::stockcore {
namespace {

// What a command pushes once the lock is released.
struct PendingPush {
  // A copy, since the reference the work lambda receives is not to be relied on once the lock is
  // released.
  std::string owner;
  std::int64_t product_id = 0;
  // The product's total after the change, not the delta: 7 units plus 5 received gives 12 here.
  std::int64_t qty = 0;
  // Kept as an unopened result. The links are read after the commit, so a failed read must not be
  // reported as a failed change; it is handed to the push as it is.
  StepResult<std::vector<OfferLink>> links;
};

// Called only after with_owner_connection has returned, so the lock is free during the requests. A
// push error does not fail the command: the quantity is already committed, and the error travels
// in push_error beside it.
QtyChangeReply push_and_reply(Database& database, const StockMarketServices& services, const PendingPush& push) {
  PushOutcome outcome =
      stock_push_product_quantity(database, services, push.owner, push.product_id, push.links, push.qty);
  return QtyChangeReply{push.qty, outcome.pushed, outcome.error};
}

// The view points into the caller's string, which has to outlive its use. An empty text stays an
// empty view; only an absent one becomes nullopt.
std::optional<std::string_view> optional_view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// The trimmed code of a line that is booked at all (not blank, not 0).
std::optional<std::string> booked_code(const BulkItem& item) {
  // The three loops of stock_bulk_receive all use this test, so they agree on which lines count. "
  // A-1 " with 3 units gives "A-1"; the same code with 0 units gives nothing, and such a line
  // appears in no list of the reply.
  std::string code(utf8_trim(item.sku));
  if (code.empty() || item.qty == 0) return std::nullopt;
  return code;
}

// One line of a bulk receive, booked in a transaction of its own: the new
// quantity, the placement and the journal land together or not at all.
struct BookedLine {
  std::int64_t qty = 0;
  std::string name;
  // Where the units were placed or, when the line placed them nowhere, the location stored with
  // the product, if it has one.
  std::optional<std::string> location;
};

// Expects the lock to be held by the caller. Every early return comes before the commit, so the
// line is not booked, and the caller turns any error into an entry of `failed` and carries on.
// `reply` is touched only for unknown places.
StockResult<BookedLine> book_line(sqlite3* connection, std::string_view owner, std::int64_t product_id,
                                  const BulkItem& item, BulkReceiveReply& reply,
                                  const std::function<bool(std::string_view)>& already_bad, WallTime now) {
  auto transaction = Transaction::begin(connection);
  if (!transaction) return step_fail(transaction.error().message);
  // Two levels to tell apart: a missing result is a failed read, an empty value inside it means
  // this owner has no such product.
  auto current = stock_product_qty(connection, owner, product_id);
  if (!current) return step_fail(current.error());
  if (!*current) return stock_refuse(StockRefusalKind::ProductNotFound);
  // Starts from the quantity read in this transaction, not from the caller's forecast, so a second
  // line of the same product builds on the first: from 10, lines of 5 and 3 write 15 and then 18.
  const std::int64_t after = TRY(stock_qty_after(**current, item.qty));
  auto written = stock_product_write_qty(connection, owner, product_id, after);
  if (!written) return step_fail(written.error());
  if (!*written) return stock_refuse(StockRefusalKind::ProductNotFound);
  std::optional<std::string> placed_at;
  std::string note = "przyjęcie";
  // An unknown place does not stop the line: the units are booked without a placement and the
  // place is kept here to be reported. stock_adjust_qty refuses in the same case.
  std::optional<std::string> bad_place;
  if (item.location && !utf8_trim(*item.location).empty()) {
    std::string place(utf8_trim(*item.location));
    placed_at = stock_placement_target_code(connection, owner, place);
    if (placed_at) {
      // Uses the code the lookup returned, not the text as typed, for the placement, the note and
      // the reply alike.
      if (auto added = stock_placement_add(connection, owner, product_id, *placed_at, item.qty, now); !added)
        return step_fail(added.error().message);
      note = "przyjęcie → " + *placed_at;
    } else {
      bad_place = std::move(place);
    }
  }
  if (auto journal =
          stock_history_insert(connection, owner, product_id, item.qty, kReasonReceipt, note, std::nullopt, now);
      !journal)
    return step_fail(std::string(kHistoryWriteFailure) + journal.error().text);
  BookedLine booked{after, {}, placed_at};
  {
    // Only fills in the reply. If the statement or the row cannot be read, the name stays empty
    // and the line is still booked. The block ends the statement before the commit.
    auto stored = Statement::prepare_cached(connection, "SELECT name, location FROM stock_products WHERE id = ?1");
    if (stored && stored->bind_all(product_id))
      if (auto has_row = stored->step(); has_row && *has_row) {
        booked.name = row_get_string(stored->row(), 0).value_or("");
        // The place used by this line wins over the stored one. A NULL column and a failed read
        // both come out as no location.
        if (!booked.location) booked.location = row_get_opt_string(stored->row(), 1).value_or(std::nullopt);
      }
  }
  if (auto committed = transaction->commit(); !committed) return step_fail(committed.error().message);
  // Reported only after the commit, so a line that failed shows up in `failed` alone. A place is
  // listed once, in its first spelling: "x9" followed by "X9" leaves just "x9".
  if (bad_place && !already_bad(*bad_place)) reply.bad_locations.push_back(*bad_place);
  return booked;
}

}  // namespace

StockResult<QtyChangeReply> stock_adjust_qty(Database& database, const StockMarketServices& services,
                                             const AdjustQtyInput& input, WallTime now) {
  if (input.delta == 0) return stock_refuse(StockRefusalKind::ZeroChange);
  // Beyond refusing absurd input, this bound keeps the negation of a negative delta further down
  // from overflowing.
  TRY(stock_qty_check(input.delta));
  TRY_STATUS(stock_text_check("Powód", input.reason, kStockShortBytes));
  TRY_STATUS(stock_text_check("Notatka", input.note, kStockNoteBytes));
  // The default depends on the sign: +5 is recorded as kReasonReceipt, -5 as kReasonAdjust. Only
  // an absent reason is replaced; an empty one is kept.
  std::string reason = input.reason ? *input.reason : std::string(input.delta > 0 ? kReasonReceipt : kReasonAdjust);
  // The lambda hands out by value everything the push needs, so nothing read under the lock is
  // referred to after it.
  PendingPush push = TRY(with_owner_connection(
      database, "stock.adjust.database_lock",
      [&](sqlite3* connection, const std::string& owner) -> StockResult<PendingPush> {
        std::optional<std::string> place;
        if (input.location && !utf8_trim(*input.location).empty()) {
          // Resolved before the transaction begins, so an unknown place refuses the command with
          // nothing to undo. A blank location counts as none given.
          place = stock_placement_target_code(connection, owner, utf8_trim(*input.location));
          if (!place) return stock_refuse(StockRefusalKind::NoSuchPlace);
        }
        // The change, its journal row and its placements land together: a
        // failure reported here leaves nothing written, so a retry adds the
        // delta once.
        auto transaction = Transaction::begin(connection);
        // Database failures carry the "korekta: " prefix to name the operation; refusals such as
        // ProductNotFound go out without it.
        if (!transaction) return step_fail("korekta: " + transaction.error().message);
        auto current = stock_product_qty(connection, owner, input.id);
        if (!current) return step_fail("korekta: " + current.error().text);
        if (!*current) return stock_refuse(StockRefusalKind::ProductNotFound);
        // Bounds the resulting total, which the check on the delta alone cannot do: an allowed
        // delta can still carry a nearly full product past the limit.
        const std::int64_t after = TRY(stock_qty_after(**current, input.delta));
        auto written = stock_product_write_qty(connection, owner, input.id, after);
        if (!written) return step_fail("korekta: " + written.error().text);
        if (!*written) return stock_refuse(StockRefusalKind::ProductNotFound);
        std::optional<std::string> note;
        // With a place and +5 units, the note "dostawa" becomes "dostawa → R1", and no note
        // becomes "przyjęcie → R1". Otherwise the note is stored as given, and an empty one as
        // none.
        if (place && input.delta > 0)
          note = input.note ? *input.note + " → " + *place : "przyjęcie → " + *place;
        else if (input.note && !input.note->empty())
          note = *input.note;
        if (auto journal = stock_history_insert(connection, owner, input.id, input.delta, reason, optional_view(note),
                                                std::nullopt, now);
            !journal)
          return step_fail(std::string(kHistoryWriteFailure) + journal.error().text);
        if (input.delta < 0) {
          // The delta is negative here and the reduction takes a positive count: -4 removes 4
          // units from the placements.
          if (auto reduced = stock_placements_reduce(connection, owner, input.id, -input.delta, now); !reduced)
            return step_fail("korekta: " + reduced.error().message);
          // Gets no quantity argument, so it works from the stored one and has to come after the
          // new quantity is written.
          if (auto fitted = stock_placements_fit_to_qty(connection, owner, input.id, now); !fitted)
            return step_fail("korekta: " + fitted.error().message);
        } else if (place) {
          // An addition without a place skips this, so a product can hold more units than its
          // placements account for.
          if (auto added = stock_placement_add(connection, owner, input.id, *place, input.delta, now); !added)
            return step_fail("korekta: " + added.error().message);
        }
        if (auto committed = transaction->commit(); !committed)
          return step_fail("korekta: " + committed.error().message);
        // Read after the commit but still under the lock, so the links and the quantity belong to
        // the same state.
        return PendingPush{owner, input.id, after, stock_list_product_offer_links(connection, owner, input.id)};
      }));
  return push_and_reply(database, services, push);
}

StockResult<QtyChangeReply> stock_set_qty(Database& database, const StockMarketServices& services,
                                          const SetQtyInput& input, WallTime now) {
  TRY(stock_qty_check(input.qty));
  TRY_STATUS(stock_text_check("Notatka", input.note, kStockNoteBytes));
  PendingPush push = TRY(with_owner_connection(
      database, "stock.set.database_lock",
      [&](sqlite3* connection, const std::string& owner) -> StockResult<PendingPush> {
        // Orders shipped before the count are taken off every product first:
        // the stamp below then only keeps them off the counted quantity.
        stock_deduct_shipped_orders(connection, owner, now);
        auto transaction = Transaction::begin(connection);
        if (!transaction) return step_fail("ustaw stan: " + transaction.error().message);
        // Read after the shipped orders are taken off, so the journal shows only the real
        // discrepancy: 10 stored, 2 shipped and 7 counted records -1, not -3.
        auto old_qty = stock_product_qty(connection, owner, input.id);
        if (!old_qty) return step_fail("ustaw stan: " + old_qty.error().text);
        if (!*old_qty) return stock_refuse(StockRefusalKind::ProductNotFound);
        // Written without stock_qty_after, since the count replaces the total and its range was
        // checked on entry.
        auto written = stock_product_write_qty(connection, owner, input.id, input.qty);
        if (!written) return step_fail("ustaw stan: " + written.error().text);
        if (!*written) return stock_refuse(StockRefusalKind::ProductNotFound);
        // A count that confirms the stored quantity adds no journal row, but the placements are
        // still fitted, the orders stamped and the quantity pushed.
        if (input.qty != **old_qty) {
          // "inwentaryzacja" stands in only for an absent note; an empty one is recorded as empty.
          std::string_view note = input.note ? std::string_view(*input.note) : std::string_view("inwentaryzacja");
          // Both lie within the bound, so the difference cannot overflow.
          if (auto journal = stock_history_insert(connection, owner, input.id, input.qty - **old_qty, kReasonCount,
                                                  note, std::nullopt, now);
              !journal)
            return step_fail(std::string(kHistoryWriteFailure) + journal.error().text);
        }
        if (auto fitted = stock_placements_fit_to_qty(connection, owner, input.id, now); !fitted)
          return step_fail("ustaw stan: " + fitted.error().message);
        // Must commit together with the quantity. Were the count stored without the stamp, a later
        // deduction could take a shipped order of 2 off a counted 7 and leave 5, although the
        // counted shelf no longer held those units.
        if (auto marked = stock_mark_shipped_orders_deducted(connection, owner, now); !marked)
          return step_fail("ustaw stan: " + marked.error().message);
        if (auto committed = transaction->commit(); !committed)
          return step_fail("ustaw stan: " + committed.error().message);
        return PendingPush{owner, input.id, input.qty, stock_list_product_offer_links(connection, owner, input.id)};
      }));
  return push_and_reply(database, services, push);
}

// Works in passes: line bounds without the lock, then a trial run of the totals under it, then the
// booking, and last the pushes without it. The first two can refuse the delivery; once booking
// starts, a line fails alone.
StockResult<BulkReceiveReply> stock_bulk_receive(Database& database, const StockMarketServices& services,
                                                 const std::vector<BulkItem>& items, WallTime now) {
  // A line's quantity out of bounds refuses the whole delivery before
  // anything is booked.
  for (const BulkItem& item : items)
    if (auto code = booked_code(item))
      if (auto checked = stock_qty_check(item.qty); !checked)
        return stock_refuse(std::move(checked).error().for_line(*code));
  // Both live outside the lambda because they are filled under the lock and used after it is
  // released.
  BulkReceiveReply reply;
  std::vector<PendingPush> pushes;
  TRY(with_owner_connection(
      database, "stock.bulk_receive.database_lock", [&](sqlite3* connection, const std::string& owner) -> StockStatus {
        // Compares in upper case, so spellings that differ only in case count as one place.
        auto already_bad = [&](std::string_view place) {
          std::string upper = utf8_to_upper(place);
          for (const std::string& known : reply.bad_locations)
            if (utf8_to_upper(known) == upper) return true;
          return false;
        };
        // The products of the lines, and the quantity each would reach: a line
        // that would take a product beyond the bound refuses the whole delivery,
        // before anything is booked (the lock is held throughout).
        std::vector<std::optional<std::int64_t>> products(items.size());
        // Running total per product id, not per code, so lines whose different codes lead to the
        // same product add up. `products` runs parallel to `items`; an empty slot is a skipped
        // line or one without a match.
        std::map<std::int64_t, std::int64_t> reached;
        for (std::size_t index = 0; index < items.size(); ++index) {
          auto code = booked_code(items[index]);
          if (!code) continue;
          // A line has a single code, so it is passed for three of the identifiers the matching
          // accepts. The result is reused by the booking loop, which keeps both loops on the same
          // product.
          products[index] = stock_product_match_offer(connection, owner, "", *code, *code, *code);
          if (!products[index]) continue;
          auto known = reached.find(*products[index]);
          if (known == reached.end()) {
            auto stored = stock_product_qty(connection, owner, *products[index]);
            if (!stored || !*stored) continue;  // the booking below reports the line as failed
            known = reached.emplace(*products[index], **stored).first;
          }
          // Checks the total so far, not the line alone: from 10, lines of 5 and 3 are tested as
          // 15 and 18. This catches lines that are each within bounds but together exceed them.
          auto after = stock_qty_after(known->second, items[index].qty);
          if (!after) return stock_refuse(std::move(after).error().for_line(*code));
          known->second = *after;
        }
        for (std::size_t index = 0; index < items.size(); ++index) {
          const BulkItem& item = items[index];
          auto code = booked_code(item);
          if (!code) continue;
          // Blank and zero lines were skipped just above, so an empty slot here can only mean an
          // unknown code.
          if (!products[index]) {
            reply.not_found.push_back(*code);
            continue;
          }
          const std::int64_t product = *products[index];
          // Commits on its own, so a failure in the second line leaves the first and third booked.
          // Sending the whole delivery again would book those twice; only the codes in `failed`
          // remain to be received.
          auto booked = book_line(connection, owner, product, item, reply, already_bad, now);
          if (!booked) {
            reply.failed.push_back(*code);
            continue;
          }
          reply.applied.push_back(BulkApplied{*code, product, booked->name, booked->qty, item.qty, booked->location});
          // One push per line, in booking order. A product on two lines is pushed as 15 and then
          // 18, so its final total goes out last and this order must be kept.
          pushes.push_back(
              PendingPush{owner, product, booked->qty, stock_list_product_offer_links(connection, owner, product)});
        }
        // Success even if every line failed: the outcomes of single lines are told through the
        // reply's lists.
        return {};
      }));
  // The counts are summed over all lines, so a product on two lines contributes twice.
  // BulkReceiveReply carries no push error.
  for (const PendingPush& push : pushes)
    reply.pushed +=
        stock_push_product_quantity(database, services, push.owner, push.product_id, push.links, push.qty).pushed;
  return reply;
}

// The keys are what the interface reads, so they must not change with the field names: push_error
// goes out as pushError. A qty of 12 with 2 pushed begins {"qty":12,"pushed":2.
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
  // Opened by hand because the elements are objects; the plain string lists further down write key
  // and array in one call. Entries keep the order of the delivery.
  out.key("applied");
  out.begin_array();
  for (const BulkApplied& entry : reply.applied) {
    out.begin_object();
    json::json_map_entry_str(out, "sku", entry.sku);
    json::json_entry_i64(out, "productId", entry.product_id);
    json::json_map_entry_str(out, "name", entry.name);
    // The total after this line, while `added` is the line's own units: 5 received on 10 gives qty
    // 15 and added 5.
    json::json_entry_i64(out, "qty", entry.qty);
    json::json_entry_i64(out, "added", entry.added);
    json::json_map_entry_opt_str(out, "location", entry.location);
    out.end_object();
  }
  out.end_array();
  // Holds trimmed codes, one per line, so a code sent twice is listed twice, unlike badLocations.
  json::json_entry_str_list(out, "notFound", reply.not_found);
  json::json_entry_str_list(out, "badLocations", reply.bad_locations);
  json::json_entry_str_list(out, "failed", reply.failed);
  json::json_entry_i64(out, "pushed", reply.pushed);
  out.end_object();
  return out.take();
}

}  // namespace kx::stockcore
