// Issuing a 100-line draft (invoice_issue: profile checks, the dry run of its
// FA(3) document with the schema check, the numbering transaction with the
// final document, its check and its store) on a migrated register. Target:
// under 20 ms per issue. The invoice is read through a loader that selects
// the row and its 100 lines from sales_invoice_items, as the register does
// (three times per issue, as the steps ask). Floors, in the same process:
//   - the library's own call: libxml2 parsing the same document and
//     validating it against the compiled schema (xmlReadMemory +
//     xmlSchemaValidateDoc), once per document the issue checks (two);
//   - the bare statements: the sequence bump, the UPDATE of the invoice and
//     the stored document in one transaction.
// get_invoice_fa3_xml's read of the stored 100-line document
// (invoice_fa3_load; target under 5 ms) stands beside the bare SELECT of the
// same column, prepared once and stepped with sqlite3 alone.
// Figures are medians of several runs (milliseconds per issue).
//
//   cmake --build build --target kx_invoice_issue_bench && build/bench/invoices/kx_invoice_issue_bench
#include <libxml/catalog.h>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "db/settings.h"
#include "db/setup.h"
#include "db/statement.h"
#include "domain/invoices/fa3_document.h"
#include "domain/invoices/fa3_schema.h"
#include "domain/invoices/invoice_issue.h"
#include "domain/invoices/invoice_store.h"
#include "support/money.h"

namespace {

using namespace kx;
using namespace kx::invoices;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

// The seller profile in main spells this owner out as a literal in its INSERT, so the two must
// change together; the loader and the bare statements filter by it as well.
constexpr const char* kOwner = "owner-bench";
constexpr int kLines = 100;
// Also the divisor of the batch timings. A run uses twice this many drafts: 40 go through
// invoice_issue and 40 more through the bare statements.
constexpr int kIssuesPerRun = 40;
constexpr int kRuns = 7;

double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// The part of the invoice that stays the same for the whole benchmark. add_draft writes most of it
// to the row, but due_date, payment_state and bank_account are not in its INSERT: they reach the
// issued document only because load starts from a copy of this header.
SalesInvoice header() {
  SalesInvoice invoice;
  invoice.seller_profile_id = "profile-1";
  invoice.issue_date = "2025-09-15";
  invoice.sale_date = "2025-09-14";
  invoice.due_date = "2025-09-29";
  invoice.seller_name = "Halvik Sklep Sp. z o.o.";
  invoice.seller_tax_id = "5260250274";
  invoice.seller_address = "ul. Piotrkowska 1, 90-001 Łódź";
  invoice.seller_country = "PL";
  invoice.buyer_name = "Jan Kowalski";
  invoice.buyer_tax_id = "7740001454";
  invoice.buyer_address = "ul. Długa 5, 00-238 Warszawa";
  invoice.buyer_country = "PL";
  invoice.currency = "PLN";
  invoice.payment_method = "przelew";
  invoice.payment_state = "UNPAID";
  invoice.bank_account = "PL61109010140000071219812874";
  invoice.created_at = "2025-09-15T08:00:00+00:00";
  return invoice;
}

// 100 lines at 23, 8, 5 and 0 %, with totals their sums.
std::vector<SalesInvoiceItem> lines() {
  // Parallel to percents below: the text goes into the line, the number into the tax sum, both
  // picked by i % 4. With 100 lines each rate gets 25.
  const char* rates[] = {"23", "8", "5", "0"};
  const int percents[] = {23, 8, 5, 0};
  std::vector<SalesInvoiceItem> items;
  for (int i = 0; i < kLines; ++i) {
    SalesInvoiceItem item;
    item.position = i + 1;
    item.name = "Produkt numer " + std::to_string(i) + " – zestaw \"premium\"";
    item.sku = "SKU-" + std::to_string(i);
    item.ean = "590123412345" + std::to_string(i % 10);
    item.quantity = 1 + i % 5;
    item.unit = "szt.";
    item.unit_net = 9.99 + i;
    item.tax_rate = rates[i % 4];
    std::int64_t net = money_to_minor_units(item.unit_net * item.quantity);
    std::int64_t product = net * percents[i % 4] * 100;
    std::int64_t tax = (product + 5000) / 10000;
    item.net_amount = static_cast<double>(net) / 100;
    item.tax_amount = static_cast<double>(tax) / 100;
    item.gross_amount = static_cast<double>(net + tax) / 100;
    items.push_back(item);
  }
  return items;
}

// What add_draft and load share: the open register, and the header that one writes to the rows and
// the other fills its result from.
struct Register {
  std::shared_ptr<Database> database;
  SalesInvoice head = header();
};

// Stores one DRAFT with its lines and returns its row id; day only picks the date. It takes the
// register's lock itself and opens no transaction, so the inserts commit one by one. That cost
// stays out of the figures as long as drafts are made before the clock starts. A failed insert
// aborts the program, since a partly stored draft would distort what is measured.
std::int64_t add_draft(Register& reg, const std::vector<SalesInvoiceItem>& items, int day) {
  auto locked = reg.database->lock();
  double net = 0, tax = 0, gross = 0;
  // Totals are added up in whole minor units and turned back into decimals once, so they equal the
  // sums of the lines without the drift of adding 100 doubles.
  std::int64_t n = 0, t = 0, g = 0;
  for (const auto& item : items) {
    n += money_to_minor_units(item.net_amount);
    t += money_to_minor_units(item.tax_amount);
    g += money_to_minor_units(item.gross_amount);
  }
  net = n / 100.0, tax = t / 100.0, gross = g / 100.0;
  const SalesInvoice& h = reg.head;
  char date[16];
  // Months run over 9 to 11 and days over 1 to 28, so every value is a real date. Day 30 gives 30
  // / 28 % 3 = 1 and 30 % 28 = 2, hence 2025-10-03; from day 84 the dates start again at
  // 2025-09-01.
  std::snprintf(date, sizeof date, "2025-%02d-%02d", 9 + day / 28 % 3, 1 + day % 28);
  // ?3 fills both issue_date and sale_date, and ?17 both created_at and updated_at, so the
  // header's own two dates are not what the row holds.
  if (!db_execute_cached(locked.connection,
                         "INSERT INTO sales_invoices (owner, document_type, status, seller_profile_id, issue_date, "
                         "sale_date, seller_name, seller_tax_id, seller_address, seller_country, buyer_name, "
                         "buyer_tax_id, buyer_address, buyer_country, currency, payment_method, tax_treatment, "
                         "net_total, tax_total, gross_total, created_at, updated_at) VALUES (?1,'INVOICE','DRAFT',?2,"
                         "?3,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,'DOMESTIC',?14,?15,?16,?17,?17)",
                         kOwner, h.seller_profile_id, std::string(date), h.seller_name, h.seller_tax_id,
                         h.seller_address, h.seller_country, h.buyer_name, h.buyer_tax_id, h.buyer_address,
                         h.buyer_country, h.currency, h.payment_method, net, tax, gross, h.created_at))
    std::abort();
  // Must be read before the lines go in: each of their inserts changes the connection's last row
  // id, and the lines need the invoice's.
  std::int64_t id = sqlite3_last_insert_rowid(locked.connection);
  for (const auto& item : items)
    if (!db_execute_cached(locked.connection,
                           "INSERT INTO sales_invoice_items (invoice_id, position, name, sku, quantity, unit, "
                           "unit_net, tax_rate, net_amount, tax_amount, gross_amount, ean) VALUES "
                           "(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)",
                           id, item.position, item.name, item.sku, item.quantity, item.unit, item.unit_net,
                           item.tax_rate, item.net_amount, item.tax_amount, item.gross_amount, item.ean))
      std::abort();
  return id;
}

// The row's header fields issuing changes, its dates and totals, and its lines.
Result<SalesInvoice> load(const Register& reg, sqlite3* connection, const std::string& owner, std::int64_t id) {
  // Works on the connection it is given and takes no lock, so the caller must hold the register's.
  // Called inside a transaction on that connection, it sees the changes not yet committed.
  auto row = Statement::prepare_cached(connection,
                                       "SELECT status, invoice_number, issued_at, issue_date, sale_date, net_total, "
                                       "tax_total, gross_total FROM sales_invoices WHERE owner=?1 AND id=?2");
  // A missing row and a statement that fails to prepare, bind or step all come back as the same
  // not-found error.
  if (!row || !row->bind_all(owner, id) || !row->step().value_or(false))
    return fail(AppError::invoice("invoice.not_found", "invoice not found"));
  // Fields not overwritten below keep the header's values, including those the row does not store.
  SalesInvoice invoice = reg.head;
  invoice.id = id;
  Row r = row->row();
  // Any status text other than DRAFT reads as issued.
  invoice.status = *row_get_string(r, 0) == "DRAFT" ? InvoiceStatus::Draft : InvoiceStatus::Issued;
  // add_draft leaves this column and issued_at out of its INSERT, so both are read with the
  // optional getter.
  invoice.invoice_number = *row_get_opt_string(r, 1);
  invoice.issued_at = *row_get_opt_string(r, 2);
  invoice.issue_date = *row_get_string(r, 3);
  invoice.sale_date = *row_get_string(r, 4);
  invoice.net_total = *row_get_f64(r, 5);
  invoice.tax_total = *row_get_f64(r, 6);
  invoice.gross_total = *row_get_f64(r, 7);
  // SQLite promises no row order without ORDER BY; position restores the 1 to 100 numbering the
  // lines were stored with. The column numbers below follow this SELECT list, so a column added in
  // the middle shifts the ones after it.
  auto items = Statement::prepare_cached(connection,
                                         "SELECT id, position, name, sku, quantity, unit, unit_net, tax_rate, "
                                         "net_amount, tax_amount, gross_amount, ean FROM sales_invoice_items WHERE "
                                         "invoice_id=?1 ORDER BY position");
  if (!items || !items->bind_all(id)) std::abort();
  while (items->step().value_or(false)) {
    Row l = items->row();
    SalesInvoiceItem item;
    item.id = *row_get_i64(l, 0);
    item.position = *row_get_i64(l, 1);
    item.name = *row_get_string(l, 2);
    item.sku = *row_get_opt_string(l, 3);
    item.quantity = *row_get_f64(l, 4);
    item.unit = *row_get_string(l, 5);
    item.unit_net = *row_get_f64(l, 6);
    item.tax_rate = *row_get_string(l, 7);
    item.net_amount = *row_get_f64(l, 8);
    item.tax_amount = *row_get_f64(l, 9);
    item.gross_amount = *row_get_f64(l, 10);
    item.ean = *row_get_opt_string(l, 11);
    invoice.items.push_back(std::move(item));
  }
  return invoice;
}

// The library's own call: the schema compiled by libxml2 from the packed
// files on disk with their catalog (as xmllint does), used directly.
xmlSchemaPtr compile_floor_schema() {
  // KX_SOURCE_DIR is fixed at build time, so the benchmark needs the source tree in place when it
  // runs.
  const std::string schemas = std::string(KX_SOURCE_DIR) + "/resources/schemas/ksef";
  // Loaded before the parse, because libxml2 consults the catalog while it resolves the locations
  // a schema refers to.
  xmlLoadCatalog((schemas + "/catalog.xml").c_str());
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt((schemas + "/fa3/schemat_FA(3)_v1-0E.xsd").c_str());
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  // Only compiling needs the parser context. The schema outlives it and belongs to the caller, who
  // gets null if compiling failed and otherwise frees it with xmlSchemaFree.
  xmlSchemaFreeParserCtxt(parser);
  return schema;
}

}  // namespace

// Sets up one register, then makes kRuns rounds over it, each measuring in turn the issue, the
// stored document's read, the build, the check and the two floors. The register is not reset
// between rounds, so later ones work on fuller tables. A failed step ends the program with 1
// instead of leaving a gap in the figures.
int main() {
  // A writable array, because mkdtemp replaces the X characters in place; folder points into it
  // and is used until the final cleanup.
  char folder_template[] = "/tmp/kx-invoice-bench-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (!folder) return 1;
  Register reg;
  auto opened = db_open_and_migrate(fs::path(folder) / "dorvantel.db");
  if (!opened) return 1;
  reg.database = *opened;
  app_settings_set(*reg.database, "srv_user_id", kOwner);
  {
    auto locked = reg.database->lock();
    // The id and the NIP repeat those in header(): the drafts refer to this profile, and issuing
    // checks it.
    if (!db_exec(locked.connection,
                 "INSERT INTO invoice_seller_profiles (id, owner, display_name, legal_name, nip, street, post_code, "
                 "city, created_at, updated_at) VALUES ('profile-1','owner-bench','Sklep','Halvik','5260250274',"
                 "'ul. Piotrkowska 1','90-001','Łódź','2025-09-01T00:00:00+00:00','2025-09-01T00:00:00+00:00')"))
      return 1;
  }
  const auto items = lines();

  auto compile_start = Steady::now();
  // Done before any issue is timed, so that the first one does not carry the cost of compiling the
  // schema.
  if (!fa3_schema_ready()) return 1;
  const double compile_ms = ms_since(compile_start);

  IssueServices services;
  // Holds reg by reference, so reg must outlive services.
  services.load_invoice = [&reg](sqlite3* connection, const std::string& owner, std::int64_t id) {
    return load(reg, connection, owner, id);
  };

  // A document of the same invoice for the build and floor figures.
  SalesInvoice sample;
  {
    std::int64_t id = add_draft(reg, items, 0);
    auto locked = reg.database->lock();
    sample = *load(reg, locked.connection, kOwner, id);
    // Number and issue time are set on the copy in memory only; the row behind it remains a draft
    // and is not issued later.
    sample.invoice_number = "FV/2025/09/9999";
    sample.issued_at = "2025-09-15T10:00:00+00:00";
  }
  xmlSchemaPtr floor_schema = compile_floor_schema();
  if (!floor_schema) return 1;

  std::vector<double> issue_ms, build_ms, check_ms, floor_validate_ms, floor_sql_ms, load_ms, floor_load_ms;
  std::int64_t last_issued = 0;
  int day = 1;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<std::int64_t> drafts;
    // The day counter runs on across runs. The first run issues days 1 to 40, which are 2025-09-02
    // to 2025-10-13, and its bare drafts take days 41 to 80.
    for (int i = 0; i < kIssuesPerRun; ++i) drafts.push_back(add_draft(reg, items, day++));
    auto start = Steady::now();
    for (std::int64_t id : drafts) {
      auto issued = invoice_issue(*reg.database, kOwner, id, services);
      if (!issued) {
        std::fprintf(stderr, "issue failed: %s\n", issued.error().debug().c_str());
        return 1;
      }
    }
    // The batch is timed as a whole, so a run adds one average: 400 ms for 40 issues counts as 10.
    // The median is then taken over the runs.
    issue_ms.push_back(ms_since(start) / kIssuesPerRun);
    // The reads below need an invoice that already has a stored document, which a draft lacks.
    last_issued = drafts.back();

    {
      constexpr int kLoads = 200;
      // Held across both read loops and taken before the clock starts, so neither figure includes
      // locking.
      auto locked = reg.database->lock();
      start = Steady::now();
      for (int i = 0; i < kLoads; ++i)
        if (!invoice_fa3_load(locked.connection, kOwner, last_issued)) return 1;
      load_ms.push_back(ms_since(start) / kLoads);
      sqlite3_stmt* bare = nullptr;
      if (sqlite3_prepare_v2(locked.connection,
                             "SELECT fa3_xml, fa3_xml_hash FROM sales_invoices WHERE owner=?1 AND id=?2", -1, &bare,
                             nullptr) != SQLITE_OK)
        return 1;
      start = Steady::now();
      for (int i = 0; i < kLoads; ++i) {
        sqlite3_bind_text(bare, 1, kOwner, -1, SQLITE_STATIC);
        sqlite3_bind_int64(bare, 2, last_issued);
        if (sqlite3_step(bare) != SQLITE_ROW) return 1;
        // Copied out because the column pointers do not survive the reset below; the floor thus
        // pays for handing over the text too.
        std::string xml(reinterpret_cast<const char*>(sqlite3_column_text(bare, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(bare, 0)));
        std::string hash(reinterpret_cast<const char*>(sqlite3_column_text(bare, 1)));
        // Without the reset the next pass could not bind again, and stepping would run on past the
        // single row.
        sqlite3_reset(bare);
      }
      floor_load_ms.push_back(ms_since(start) / kLoads);
      sqlite3_finalize(bare);
    }

    // Declared outside the loops because the check, the libxml2 floor and the bare UPDATE all
    // reuse the last document built.
    std::string document;
    start = Steady::now();
    for (int i = 0; i < kIssuesPerRun; ++i) document = fa3_build_document(sample, nullptr)->xml;
    build_ms.push_back(ms_since(start) / kIssuesPerRun);

    start = Steady::now();
    for (int i = 0; i < kIssuesPerRun; ++i)
      if (!fa3_schema_issues(document).empty()) return 1;
    check_ms.push_back(ms_since(start) / kIssuesPerRun);

    start = Steady::now();
    for (int i = 0; i < kIssuesPerRun; ++i) {
      // One issue checks two documents, so the floor does two. The sum is divided by the issues,
      // not by the validations, and is therefore already a figure per issue.
      for (int twice = 0; twice < 2; ++twice) {
        xmlDocPtr doc =
            xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(floor_schema);
        // Zero means valid. A document that did not parse arrives as null and yields -1, so it
        // stops the run here too.
        if (xmlSchemaValidateDoc(validator, doc) != 0) return 1;
        xmlSchemaFreeValidCtxt(validator);
        xmlFreeDoc(doc);
      }
    }
    floor_validate_ms.push_back(ms_since(start) / kIssuesPerRun);

    std::vector<std::int64_t> bare;
    // New drafts, since those of this run's first batch are issued by now; the UPDATE again turns
    // a DRAFT row into an ISSUED one.
    for (int i = 0; i < kIssuesPerRun; ++i) bare.push_back(add_draft(reg, items, day++));
    start = Steady::now();
    for (std::int64_t id : bare) {
      auto locked = reg.database->lock();
      if (!db_exec(locked.connection, "BEGIN")) return 1;
      // Takes the next number in one statement. The first call inserts next_value 2 and returns 1;
      // the second raises it to 3 and returns 2. Year 2099 and series BARE give this counter a row
      // of its own, and it runs on across runs: BARE/1 to BARE/40, then from BARE/41.
      auto value = db_query_i64(locked.connection,
                                "INSERT INTO invoice_number_sequences (owner, seller_profile_id, year, month, series, "
                                "next_value) VALUES (?1,'profile-1',2099,1,'BARE',2) ON CONFLICT(owner, "
                                "seller_profile_id, year, month, series) DO UPDATE SET next_value=next_value+1 "
                                "RETURNING next_value-1",
                                kOwner);
      if (!value) return 1;
      // The hash is a fixed word, so the floor includes storing a hash but not computing one.
      if (!db_execute_cached(locked.connection,
                             "UPDATE sales_invoices SET invoice_number=?3, status='ISSUED', issued_at=?4, "
                             "fa3_xml=?5, fa3_xml_hash=?6, revision=revision+1, updated_at=?4 WHERE owner=?1 AND "
                             "id=?2",
                             kOwner, id, "BARE/" + std::to_string(*value), "2025-09-15T10:00:00+00:00", document,
                             "hash"))
        return 1;
      // The commit falls inside the timing, one per invoice, as the floor stands for one
      // transaction per issue.
      if (!db_exec(locked.connection, "COMMIT")) return 1;
    }
    floor_sql_ms.push_back(ms_since(start) / kIssuesPerRun);
  }

  const double issue = bench::median(issue_ms);
  const double build = bench::median(build_ms);
  const double check = bench::median(check_ms);
  const double floor_validate = bench::median(floor_validate_ms);
  const double floor_sql = bench::median(floor_sql_ms);
  std::printf("document: %zu bytes for %d lines; schema compiled once in %.1f ms\n",
              fa3_build_document(sample, nullptr)->xml.size(), kLines, compile_ms);
  std::printf("issue_invoice (100 lines, two documents built and checked): median %.2f ms per issue (target < 20)\n",
              issue);
  std::printf("  fa3_build_document with its schema check: median %.2f ms; the check alone %.2f ms\n", build, check);
  std::printf("  floor, libxml2 parse + validate of the same document twice: median %.2f ms\n", floor_validate);
  std::printf("  floor, bare sequence bump + UPDATE with the document in one transaction: median %.2f ms\n", floor_sql);
  // The two floors add up because an issue needs both kinds of work. With 12 ms per issue against
  // 5 and 1 ms the ratio is 2.00; what lies above 1 is the cost beyond bare validation and SQL.
  std::printf("  ratio issue / (both floors): %.2f\n", issue / (floor_validate + floor_sql));
  const double load = bench::median(load_ms);
  const double floor_load = bench::median(floor_load_ms);
  std::printf(
      "get_invoice_fa3_xml's read of the stored document: median %.4f ms (target < 5); bare SELECT %.4f ms; "
      "ratio %.2f\n",
      load, floor_load, load / floor_load);
  xmlSchemaFree(floor_schema);
  fs::remove_all(folder);
  return 0;
}
