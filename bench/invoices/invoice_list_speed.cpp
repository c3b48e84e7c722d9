// list_invoices on a generated register of 20,000 invoices of the owner with
// 1 to 10 lines each (and 2,000 of another owner), dispatched through the
// router as the interface calls it, reply writing included, beside its floor
// measured in the same process on the same connection:
//   floor  the two bare statements reading the same invoices and lines: the
//          list's SELECT of the 73 columns in its order, and one SELECT of
//          the 17 line columns of all the owner's invoices; every column of
//          every row is fetched (sqlite3_column_*), nothing is mapped.
//   target list_invoices within 2 x the floor.
// Also shown: the floor with rows only stepped (no column fetched), the
// store's walk over the records without the reply, and the reply writing
// alone. Medians of 15 calls after 2 warm-ups.
//
//   cmake --build build --target kx_invoice_list_bench && build/bench/invoices/kx_invoice_list_bench
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_register.h"
#include "bench_support.h"
#include "db/statement.h"
#include "domain/invoices/invoice_commands.h"
#include "domain/invoices/invoice_store.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "platform/large_buffer.h"

namespace {

using namespace kx;
namespace fs = std::filesystem;

// The first 20,000 invoices seeded belong to owner-a and the last 2,000 to owner-b, so the filter
// on owner has rows to leave out. The floor and the store walk compare their row counts with
// kInvoices.
constexpr int kInvoices = 20'000;
constexpr int kOtherInvoices = 2'000;

const char* const kInvoiceColumns =
    "id, invoice_number, document_type, invoice_kind, seller_profile_id, status, ksef_status, ksef_number, "
    "order_db_id, external_order_id, corrected_invoice_id, correction_reason, issue_date, issue_place, "
    "sale_date, period_from, period_to, due_date, seller_name, seller_tax_id, seller_address, seller_street, "
    "seller_post_code, seller_city, seller_email, seller_phone, seller_country, buyer_name, buyer_tax_id, "
    "buyer_address, buyer_street, buyer_post_code, buyer_city, buyer_email, buyer_phone, buyer_company, "
    "buyer_tax_no_kind, buyer_country, currency, currency_rate, currency_rate_date, payment_method, "
    "payment_state, payment_date, bank_account, bank_swift, split_payment, cash_accounting, self_billing, "
    "reverse_charge, margin_scheme, correction_effect, fa3_payload_json, fa3_xml_hash, ksef_environment, "
    "ksef_submission_id, ksef_session_reference, ksef_invoice_reference, ksef_error_code, ksef_offline_mode, "
    "ksef_offline_deadline, tax_treatment, exempt_tax_kind, np_tax_kind, net_total, tax_total, gross_total, "
    "paid_amount, notes, revision, created_at, updated_at, issued_at";

// Throws in optimized builds too, where assert may be compiled out, so a failed step ends the run
// instead of leaving a time for work that was not done.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Returns the number of lines of the owner's invoices.
int seed(Database& database) {
  // ISSUED stands twice among the five, so about two invoices in five get it.
  const char* const statuses[] = {"DRAFT", "ISSUED", "ISSUED", "PAID", "CANCELLED"};
  const char* const names[] = {"Kubek ceramiczny", "Talerz płaski", "Miska", "Dzbanek 1,5 l", "Łyżka stołowa"};
  const char* const rates[] = {"23", "8", "5", "ZW"};
  // The fixed seed repeats the same sequence of draws in each run, which keeps the register
  // comparable between runs of one build.
  std::mt19937 random(20000);
  int owner_lines = 0;
  auto locked = database.lock();
  // One transaction spans all the inserts; without it SQLite would commit after each row, and
  // seeding would take far longer.
  check(db_exec(locked.connection, "BEGIN").has_value(), "begin");
  // ?4 fills both issue_date and sale_date; due_date has its own parameter, though the loop binds
  // the same date to it.
  auto invoice = Statement::prepare(
      locked.connection,
      "INSERT INTO sales_invoices (owner, invoice_number, document_type, status, issue_date, sale_date, due_date, "
      "seller_name, seller_tax_id, seller_address, seller_street, seller_post_code, seller_city, seller_country, "
      "buyer_name, buyer_address, buyer_email, buyer_country, currency, payment_method, tax_treatment, net_total, "
      "tax_total, gross_total, notes, seller_profile_id, created_at, updated_at) VALUES (?1, ?2, 'INVOICE', ?3, ?4, "
      "?4, ?5, 'Kartonik sp. z o.o.', '5260250274', 'Polna 1, 00-001 Warszawa', 'Polna 1', '00-001', 'Warszawa', "
      "'PL', ?6, 'Lipowa 2, 80-001 Gdańsk', ?7, 'PL', 'PLN', 'TRANSFER', 'DOMESTIC', ?8, ?9, ?10, ?11, 'p1', "
      "'2026-01-01T10:00:00+00:00', '2026-01-01T10:00:00+00:00')");
  auto item = Statement::prepare(
      locked.connection,
      "INSERT INTO sales_invoice_items (invoice_id, position, name, sku, quantity, unit, unit_net, tax_rate, "
      "net_amount, tax_amount, gross_amount, ean) VALUES (?1, ?2, ?3, ?4, ?5, 'szt.', ?6, ?7, ?8, ?9, ?10, ?11)");
  check(invoice.has_value() && item.has_value(), "prepare");
  for (int i = 0; i < kInvoices + kOtherInvoices; ++i) {
    bool mine = i < kInvoices;
    const char* status = statuses[random() % 5];
    char date[16];
    // Days stop at 28, so the date is valid in every month, February included. Zero-padded parts
    // make the text sort in date order, which the list's ORDER BY issue_date relies on.
    std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + static_cast<int>(random() % 12),
                  1 + static_cast<int>(random() % 28));
    // A draft has no number: the empty text is bound below as an empty optional. Other invoices
    // take theirs from the loop index, so i = 41 gives FV/42/2026 and no number repeats.
    std::string number = std::string(status) == "DRAFT" ? "" : "FV/" + std::to_string(i + 1) + "/2026";
    int lines = 1 + static_cast<int>(random() % 10);
    // Only the owner's lines are counted, since the floor's second statement must return exactly
    // this many rows.
    if (mine) owner_lines += lines;
    double net = 0, tax = 0;
    // The line amounts are worked out first and kept: the invoice row needs their totals, while
    // the line rows need the id that exists only after the invoice is inserted.
    std::vector<std::array<double, 4>> amounts;
    for (int l = 0; l < lines; ++l) {
      double quantity = 1 + static_cast<double>(random() % 5);
      double unit = static_cast<double>(random() % 20000) / 100.0;
      double line_net = quantity * unit;
      // Tax at 23% rounded to the cent: net times 23 is the tax in cents, and adding 0.5 before
      // the cut to an integer rounds half up. Two pieces at 19.99 give 39.98, then 919.54, 920.04,
      // 920 and so 9.20.
      double line_tax = static_cast<double>(static_cast<long long>(line_net * 23 + 0.5)) / 100.0;
      amounts.push_back({quantity, unit, line_net, line_tax});
      net += line_net;
      tax += line_tax;
    }
    // Notes go to every seventh invoice (i = 0, 7, 14 and so on); the others bind an empty
    // optional.
    check(invoice
              ->bind_all(mine ? "owner-a" : "owner-b",
                         number.empty() ? std::optional<std::string>() : std::optional<std::string>(number), status,
                         std::string(date), std::string(date), "Klient " + std::to_string(i),
                         "klient" + std::to_string(i) + "@example.pl", net, tax, net + tax,
                         i % 7 ? std::optional<std::string>() : std::optional<std::string>("Dziękujemy za zakupy"))
              .has_value(),
          "bind invoice");
    check(invoice->step().has_value(), "insert invoice");
    // A stepped statement must be reset before it can be bound and run for the next invoice.
    invoice->reset();
    // Read before the line inserts, because each of those replaces the connection's last rowid
    // with its own.
    std::int64_t id = sqlite3_last_insert_rowid(locked.connection);
    for (int l = 0; l < lines; ++l) {
      const auto& [quantity, unit, line_net, line_tax] = amounts[static_cast<std::size_t>(l)];
      check(item->bind_all(id, l + 1, names[random() % 5], "SKU-" + std::to_string(random() % 500), quantity, unit,
                           rates[random() % 4], line_net, line_tax, line_net + line_tax,
                           "590" + std::to_string(1'000'000 + random() % 1'000'000))
                .has_value(),
            "bind item");
      check(item->step().has_value(), "insert item");
      item->reset();
    }
  }
  check(db_exec(locked.connection, "COMMIT").has_value(), "commit");
  // Gathers the planner's statistics once all the rows are in, so the measured queries are planned
  // for the register's real size.
  check(db_exec(locked.connection, "ANALYZE").has_value(), "analyze");
  return owner_lines;
}

double time_ms(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median_ms(const std::function<void()>& work) {
  // The two untimed calls let caches and first-use work settle before the 15 timed ones.
  for (int i = 0; i < 2; ++i) work();
  std::vector<double> runs;
  for (int i = 0; i < 15; ++i) runs.push_back(time_ms(work));
  return bench::median(runs);
}

// Steps every row of `sql` bound to the owner; with `fetch` each column's
// value is taken in its stored class. The number of rows.
int bare(sqlite3* connection, const std::string& sql, bool fetch) {
  // The caller must already hold the database lock, as the connection is used here without taking
  // it.
  auto statement = Statement::prepare_cached(connection, sql);
  check(statement.has_value() && statement->bind_all("owner-a").has_value(), "prepare floor");
  sqlite3_stmt* raw = statement->raw();
  int rows = 0;
  // Gathers something from the fetched values, so that the compiler cannot drop the reads as
  // unused.
  std::size_t sink = 0;
  // A failed step ends the loop just as the last row does; the callers notice it by comparing the
  // returned count with the expected one.
  while (statement->step().value_or(false)) {
    ++rows;
    if (!fetch) continue;
    int columns = sqlite3_column_count(raw);
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(raw, c)) {
        case SQLITE_INTEGER: sink += static_cast<std::size_t>(sqlite3_column_int64(raw, c)); break;
        case SQLITE_FLOAT: sink += static_cast<std::size_t>(sqlite3_column_double(raw, c)); break;
        // The text is asked for before its byte count, the order SQLite advises, so the count
        // belongs to the UTF-8 form. An empty text adds 0, its terminator.
        case SQLITE_TEXT:
          sink += reinterpret_cast<const unsigned char*>(sqlite3_column_text(raw, c))[0];
          sink += static_cast<std::size_t>(sqlite3_column_bytes(raw, c));
          break;
        // NULL columns land here and cost only the type lookup.
        default: break;
      }
    }
  }
  check(sink != 1, "sink");
  return rows;
}

}  // namespace

int main() {
  auto fresh = bench::fresh_register("kx-bench-invoices-");
  if (!fresh.database) return 1;
  const fs::path folder = fresh.folder;
  std::shared_ptr<Database> database = fresh.database;
  const int lines = seed(*database);
  AppContext context;
  context.database = database;
  Router router(context);
  register_invoice_commands(router);

  std::size_t reply_bytes = 0;
  auto list = [&] {
    // Starts as a failure, so a dispatch that returns without answering fails the check below
    // instead of passing for a very fast call. The channel writes to this local by reference, so
    // the answer must come before the lambda returns.
    CommandReply reply = CommandReply::failure("no reply");
    router.dispatch(CommandMessage{"list_invoices", nlohmann::json::object()},
                    ReplyChannel([&](CommandReply value) { reply = std::move(value); }));
    check(reply.ok, reply.body.substr(0, 200));
    reply_bytes = reply.body.size();
  };
  const std::string invoices_sql = std::string("SELECT ") + kInvoiceColumns +
                                   " FROM sales_invoices WHERE owner=?1 ORDER BY issue_date DESC, id DESC";
  // The join finds the lines of all the owner's invoices in one pass, instead of one query per
  // invoice.
  const std::string lines_sql =
      "SELECT i.id, i.position, i.name, i.sku, i.quantity, i.unit, i.unit_net, i.tax_rate, i.net_amount, "
      "i.tax_amount, i.gross_amount, i.ean, i.pkwiu, i.cn, i.pkob, i.gtu, i.discount FROM sales_invoice_items i "
      "JOIN sales_invoices s ON s.id = i.invoice_id WHERE s.owner=?1";
  auto floor = [&](bool fetch) {
    // fetch is copied because the parameter is gone once the outer lambda returns; the rest is
    // captured by reference and lives in main until the end.
    return [&, fetch] {
      // Taking the lock is part of the measured time, and one hold covers both statements.
      auto locked = database->lock();
      check(bare(locked.connection, invoices_sql, fetch) == kInvoices, "floor invoices");
      check(bare(locked.connection, lines_sql, fetch) == lines, "floor lines");
    };
  };
  auto walk = [&] {
    auto locked = database->lock();
    int seen = 0;
    // The callback only counts, so the time is that of reading the records and handing them over.
    auto walked = invoices::invoices_list_each(locked.connection, "owner-a", [&](const auto&) { ++seen; });
    check(walked.has_value() && seen == kInvoices, "walk");
  };

  // The reply writing alone, of the same records already loaded: into a
  // fresh buffer of ordinary pages, of pages advised huge (as the command
  // does), and into a buffer written before.
  std::vector<invoices::SalesInvoice> loaded;
  {
    // The inner block releases the lock before the measurements, some of which take it themselves.
    auto locked = database->lock();
    loaded = invoices::invoices_list_load(locked.connection, "owner-a").value();
  }
  // 8 KiB for each invoice, 163,840,000 bytes in all.
  const std::size_t room = std::size_t{kInvoices} * 8192;
  double write_fresh = median_ms([&] {
    // The writer is built inside the timed work, so the cost of touching new memory counts in each
    // run.
    json::ReplyWriter out(room);
    invoices::write_invoice_list_json(loaded, out);
    check(out.text().size() > 1000, "written");
  });
  double write_huge = median_ms([&] {
    json::ReplyWriter out(room);
    // The advice comes before the first byte is written; later, the ordinary pages would already
    // have been faulted in.
    advise_large_buffer(out.text().data(), room);
    invoices::write_invoice_list_json(loaded, out);
    check(out.text().size() > 1000, "written");
  });
  std::string kept;
  kept.reserve(room);
  double write_warm = median_ms([&] {
    // clear keeps the capacity, so after the warm-ups the timed runs write to pages already in
    // memory. Copying each record's text into kept is part of this time.
    kept.clear();
    json::ReplyWriter out(8192);
    for (const auto& invoice : loaded) {
      out.begin_array();  // any container: only the text matters here
      invoices::write_invoice_record_json(invoice, out);
      out.end_array();
      kept += out.text();
      out.take();
    }
  });
  // The loaded records are released first, so the command does not run beside a second full copy
  // of the register.
  loaded.clear();
  double command = median_ms(list);
  double floor_fetch = median_ms(floor(true));
  double floor_step = median_ms(floor(false));
  double walk_only = median_ms(walk);

  // Stays at -1 if the system gives no load average, which shows in the printed line.
  double load_avg[1] = {-1};
  getloadavg(load_avg, 1);
  std::printf(
      "register: %d invoices of the owner with %d lines (+%d of another owner), reply %zu bytes, "
      "load %.2f (1-minute average)\n",
      kInvoices, lines, kOtherInvoices, reply_bytes, load_avg[0]);
  std::printf("%-40s %10s\n", "case", "median ms");
  std::printf("%-40s %10.1f\n", "list_invoices (command, reply included)", command);
  std::printf("%-40s %10.1f\n", "store walk only (records, no reply)", walk_only);
  std::printf("%-40s %10.1f\n", "reply writing only, ordinary pages", write_fresh);
  std::printf("%-40s %10.1f\n", "reply writing only, huge pages advised", write_huge);
  std::printf("%-40s %10.1f\n", "reply writing only, pages written before", write_warm);
  std::printf("%-40s %10.1f\n", "floor: two statements, columns fetched", floor_fetch);
  std::printf("%-40s %10.1f\n", "floor: two statements, rows stepped", floor_step);
  // The verdict uses the unrounded ratio, so 2.004 prints as 2.00 and still reads MISSED. A missed
  // target does not change the exit code.
  std::printf("ratio command / floor (fetched): %.2f  target 2.0: %s\n", command / floor_fetch,
              command / floor_fetch <= 2.0 ? "met" : "MISSED");
  std::printf("ratio command / floor (stepped): %.2f\n", command / floor_step);
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing after the results are printed.
  fs::remove_all(folder, ignored);
  return 0;
}
