// Issuing and numbering on a migrated register: invoice rows inserted
// directly and read back through a loader of the test's own (the seam the
// invoice register plugs into), numbers per bucket and series, the all or
// nothing of number, status and stored document, and the KSeF hand-off.
#include "domain/invoices/invoice_issue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "db/settings.h"
#include "db/statement.h"
#include "db/temp_database.h"
#include "domain/invoices/fa3_fixtures.h"
#include "domain/invoices/fa3_schema.h"
#include "domain/invoices/fa3_store.h"
#include "fakes/manual_clock.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/runtime.h"
#include "support/temp_folder.h"

namespace kx::invoices {
namespace {

using kx::testing::exec;
using kx::testing::query_i64;
using kx::testing::query_text;

// Runs invoice_issue against a migrated database in a temporary folder and checks the rows it
// leaves behind. add_draft inserts the invoice row and keeps the whole invoice in memory under the
// row id; load lays the columns that issuing changes over that copy, which is how the lines reach
// the document although they are not inserted. Issuing takes its loader, clock and KSeF queue from
// services, so a test can fail a chosen load or swap the queue. A draft needs its seller profile
// in the database before it can be issued.
constexpr const char* kOwner = "owner-1";

class InvoiceIssueTest : public ::testing::Test {
 protected:
  // The database has to be open before the setting and the profile go in. The srv_user_id setting
  // is the session that the router command depends on; the direct calls pass kOwner themselves.
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", kOwner);
    add_profile("profile-1", "5260250274", "FV");
    services.load_invoice = [this](sqlite3* connection, const std::string& owner, std::int64_t id) {
      return load(connection, owner, id);
    };
    services.clock = &clock;
  }

  // The values are joined straight into the SQL, so an argument must not contain a single quote. A
  // connection id is stored for any status other than NOT_CONFIGURED, which otherwise leaves it
  // NULL.
  void add_profile(const std::string& id, const std::string& nip, const std::string& prefix,
                   const std::string& ksef_status = "NOT_CONFIGURED") {
    exec(*database,
         "INSERT INTO invoice_seller_profiles (id, owner, display_name, legal_name, nip, street, post_code, "
         "city, numbering_prefix, ksef_connection_id, ksef_connection_status, created_at, updated_at) "
         "VALUES ('" +
             id + "', '" + kOwner + "', '" + id + "', 'Halvik', '" + nip +
             "', 'ul. Piotrkowska 1', '90-001', 'Łódź', '" + prefix + "', " +
             (ksef_status == "NOT_CONFIGURED" ? "NULL" : "'conn-1'") + ", '" + ksef_status +
             "', '2025-09-01T00:00:00+00:00', '2025-09-01T00:00:00+00:00')");
  }

  // A draft row for `invoice` (its template is kept for the loader).
  std::int64_t add_draft(SalesInvoice invoice) {
    // The fixture invoice is already issued and numbered, so those marks are cleared first. Its
    // revision of 2 has no effect: the insert leaves the column out, the row starts at 1, and load
    // reads it from there.
    invoice.status = InvoiceStatus::Draft;
    invoice.invoice_number = std::nullopt;
    invoice.issued_at = std::nullopt;
    invoice.created_at = "2025-09-15T08:00:00+00:00";
    // The lock is held until the row id has been read, because sqlite3_last_insert_rowid answers
    // for the connection and another insert in between would change it.
    auto locked = database->lock();
    // Parameter ?20 is bound once and fills both created_at and updated_at. The payment state is
    // not inserted, so a test that needs a paid draft updates the row afterwards.
    auto inserted = db_execute(
        locked.connection,
        "INSERT INTO sales_invoices (owner, document_type, invoice_kind, status, seller_profile_id, "
        "corrected_invoice_id, issue_date, sale_date, seller_name, seller_tax_id, seller_address, seller_country, "
        "buyer_name, buyer_address, buyer_country, currency, payment_method, tax_treatment, net_total, tax_total, "
        "gross_total, created_at, updated_at) VALUES (?1, ?2, ?3, 'DRAFT', ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
        "?13, ?14, ?15, ?16, 'DOMESTIC', ?17, ?18, ?19, ?20, ?20)",
        kOwner, std::string(invoice_document_type_text(invoice.document_type)),
        std::string(fa3_invoice_kind_text(invoice.invoice_kind)), invoice.seller_profile_id,
        invoice.corrected_invoice_id, invoice.issue_date, invoice.sale_date, invoice.seller_name, invoice.seller_tax_id,
        invoice.seller_address, invoice.seller_country, invoice.buyer_name, invoice.buyer_address,
        invoice.buyer_country, invoice.currency, invoice.payment_method, invoice.net_total, invoice.tax_total,
        invoice.gross_total, invoice.created_at);
    // A function that returns a value cannot use ASSERT, so a failed insert is recorded here and
    // the test goes on.
    EXPECT_TRUE(inserted) << inserted.error().message;
    std::int64_t id = sqlite3_last_insert_rowid(locked.connection);
    invoice.id = id;
    templates[id] = std::move(invoice);
    return id;
  }

  // The template with what issuing changes read back from the row.
  Result<SalesInvoice> load(sqlite3* connection, const std::string& owner, std::int64_t id) {
    ++loads;
    // Zero switches the failure off. Otherwise just the load whose running count equals
    // fail_load_at fails, and loads after it work again.
    if (fail_load_at && loads == fail_load_at) return fail(AppError::database("invoice.get.query", "disk I/O error"));
    auto statement = Statement::prepare(connection,
                                        "SELECT status, invoice_number, issued_at, revision FROM sales_invoices "
                                        "WHERE owner=?1 AND id=?2");
    if (!statement || !statement->bind_all(owner, id)) return fail(AppError::database("invoice.get.query", "prepare"));
    auto row = statement->step();
    if (!row) return fail(AppError::database("invoice.get.query", row.error().message));
    // A row of another owner, an unknown id and a row inserted without add_draft all end in the
    // same not-found error.
    if (!*row || !templates.contains(id)) return fail(AppError::invoice("invoice.not_found", "invoice not found"));
    SalesInvoice invoice = templates.at(id);
    std::string status = *row_get_string(statement->row(), 0);
    // Any status other than DRAFT or PAID is read as issued.
    invoice.status = status == "DRAFT"  ? InvoiceStatus::Draft
                     : status == "PAID" ? InvoiceStatus::Paid
                                        : InvoiceStatus::Issued;
    invoice.invoice_number = *row_get_opt_string(statement->row(), 1);
    invoice.issued_at = *row_get_opt_string(statement->row(), 2);
    invoice.revision = *row_get_i64(statement->row(), 3);
    return invoice;
  }

  Result<IssueInvoiceResult> issue(std::int64_t id) { return invoice_issue(*database, kOwner, id, services); }

  // Returns "<failed>" instead of stopping, so the caller's comparison fails as well and shows
  // which number was expected. The error is read just when the check fails, since gtest evaluates
  // the streamed part only then.
  std::string issued_number(std::int64_t id) {
    auto result = issue(id);
    EXPECT_TRUE(result) << result.error().debug();
    return result ? result->invoice_number : "<failed>";
  }

  // Gives 0 when the bucket has no row, which tells "no number was ever taken" from 2, the value
  // after one issue. It filters by neither owner nor year, so it suits tests that keep to one of
  // each.
  std::int64_t next_value(const std::string& series, int month) {
    return query_i64(*database, "SELECT COALESCE((SELECT next_value FROM invoice_number_sequences WHERE series='" +
                                    series + "' AND month=" + std::to_string(month) + "), 0)");
  }

  // Only the issue date changes; the sale and due dates stay those of the fixture.
  SalesInvoice dated(const std::string& date) {
    SalesInvoice invoice = fa3_fixtures::plain_invoice();
    invoice.issue_date = date;
    return invoice;
  }

  // Members are destroyed in reverse order, so this reference to the database is dropped before
  // the folder that holds its file.
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  IssueServices services;
  std::map<std::int64_t, SalesInvoice> templates;
  int loads = 0;
  int fail_load_at = 0;
};

TEST_F(InvoiceIssueTest, NumbersPerBucketAndSeriesWithTheDocumentStoredInTheSameStep) {
  std::int64_t first = add_draft(dated("2025-09-15"));
  auto result = issue(first);
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(*result, (IssueInvoiceResult{"FV/2025/09/0001", "NOT_SENT", std::nullopt}));
  // The sequence holds the number to hand out next, so one issue leaves 2. The bucket comes from
  // the issue date: the clock stands at March 2026, yet the number says 2025/09.
  EXPECT_EQ(next_value("FV", 9), 2);
  EXPECT_EQ(issued_number(add_draft(dated("2025-09-30"))), "FV/2025/09/0002");
  // A new month by the issue date, then an earlier month's bucket goes on.
  EXPECT_EQ(issued_number(add_draft(dated("2025-10-01"))), "FV/2025/10/0001");
  EXPECT_EQ(issued_number(add_draft(dated("2025-09-02"))), "FV/2025/09/0003");
  // The correction kinds number in their own series; the document type does not count.
  SalesInvoice correction = dated("2025-09-20");
  correction.invoice_kind = Fa3InvoiceKind::Kor;
  correction.document_type = InvoiceDocumentType::Correction;
  // The corrected invoice is already issued at this point, so it has a number for the correction's
  // document to name.
  correction.corrected_invoice_id = first;
  // A quantity of -1 at 10.00 gives net -10.00, tax -2.30 and gross -12.30. The totals must be
  // added up again, since the copied ones still belong to the fixture's two lines.
  correction.items = {fa3_fixtures::line(1, "Kubek", -1, 10, "23", 23)};
  fa3_fixtures::add_up(correction);
  EXPECT_EQ(issued_number(add_draft(correction)), "KOR-FV/2025/09/0001");
  SalesInvoice advance = dated("2025-09-21");
  advance.invoice_kind = Fa3InvoiceKind::Zal;
  advance.document_type = InvoiceDocumentType::Correction;
  EXPECT_EQ(issued_number(add_draft(advance)), "FV/2025/09/0004");
  // The 10000th of a bucket has five digits.
  exec(*database, "UPDATE invoice_number_sequences SET next_value=10000 WHERE series='FV' AND month=10");
  // The sequence is moved from 2 straight to 10000, which reaches the fifth digit without issuing
  // thousands of invoices.
  EXPECT_EQ(issued_number(add_draft(dated("2025-10-05"))), "FV/2025/10/10000");

  // The first invoice: issued with its number, time and document, which
  // validates and carries the stored hash; its audit rows.
  EXPECT_EQ(query_text(*database,
                       "SELECT status || ' ' || invoice_number || ' ' || issued_at || ' ' || revision "
                       "FROM sales_invoices WHERE id=" +
                           std::to_string(first)),
            "ISSUED FV/2025/09/0001 2026-03-01T10:00:00+00:00 3");
  std::string xml = query_text(*database, "SELECT fa3_xml FROM sales_invoices WHERE id=" + std::to_string(first));
  // The document is read back from the row, so the schema check covers what was stored and not an
  // intermediate text.
  EXPECT_TRUE(fa3_schema_issues(xml).empty());
  EXPECT_NE(xml.find("<P_2>FV/2025/09/0001</P_2>"), std::string::npos);
  // The document writes the issue time with Z, while the issued_at column holds the same instant
  // with +00:00.
  EXPECT_NE(xml.find("<DataWytworzeniaFa>2026-03-01T10:00:00Z</DataWytworzeniaFa>"), std::string::npos);
  auto digest = sha256(std::string_view(xml));
  // The stored hash is the base64 of the raw SHA-256 bytes of the stored text, not of their
  // hexadecimal form. Any change to the text after hashing would break the match.
  EXPECT_EQ(query_text(*database, "SELECT fa3_xml_hash FROM sales_invoices WHERE id=" + std::to_string(first)),
            base64_encode(std::span<const std::uint8_t>(digest->data(), digest->size())));
  // The inner query sorts by id so that the rows are joined in the order they were written: the
  // issue first, then the lock of the document.
  EXPECT_EQ(query_text(*database,
                       "SELECT group_concat(event_type || ' ' || payload_json, '; ') FROM (SELECT * FROM "
                       "commerce_events WHERE aggregate_id=" +
                           std::to_string(first) + " ORDER BY id)"),
            R"(INVOICE_ISSUED {"number":"FV/2025/09/0001"}; INVOICE_FA3_LOCKED {})");
  // The correction's document names the invoice it corrects.
  std::string correction_xml = query_text(*database,
                                          "SELECT fa3_xml FROM sales_invoices WHERE invoice_number="
                                          "'KOR-FV/2025/09/0001'");
  EXPECT_NE(correction_xml.find("<NrFaKorygowanej>FV/2025/09/0001</NrFaKorygowanej>"), std::string::npos);
}

// A draft that says it is paid is issued paid in full; the others issued.
TEST_F(InvoiceIssueTest, APaidDraftIsIssuedPaidInFull) {
  std::int64_t paid = add_draft(dated("2025-09-15"));
  std::int64_t open = add_draft(dated("2025-09-16"));
  // Only the row says PAID; the copy that load starts from still says UNPAID. The paid result must
  // therefore come from the row itself.
  exec(*database,
       "UPDATE sales_invoices SET payment_state='PAID', payment_date='2025-09-14' WHERE id=" + std::to_string(paid));
  issued_number(paid);
  issued_number(open);
  // The gross total is 35.67 + 21.59 = 57.26. The amounts are stored as floating point, so an
  // unpaid one is joined into the text as 0.0.
  EXPECT_EQ(query_text(*database,
                       "SELECT group_concat(status || ' ' || paid_amount || '/' || gross_total, '; ') "
                       "FROM (SELECT * FROM sales_invoices ORDER BY id)"),
            "PAID 57.26/57.26; ISSUED 0.0/57.26");
}

TEST_F(InvoiceIssueTest, SellerNipAgainstTheProfile) {
  SalesInvoice spaced = dated("2025-09-15");
  // The comparison ignores the country prefix, spaces and hyphens, so this matches the profile's
  // 5260250274.
  spaced.seller_tax_id = "PL 526 025-02-74";
  EXPECT_EQ(issued_number(add_draft(spaced)), "FV/2025/09/0001");
  SalesInvoice other = dated("2025-09-15");
  other.seller_tax_id = "7740001454";
  SalesInvoice absent = dated("2025-09-15");
  absent.seller_tax_id = std::nullopt;
  // A different number and an absent one give the same mismatch error: a missing seller number is
  // not taken over from the profile.
  for (auto& invoice : {other, absent}) {
    auto result = issue(add_draft(invoice));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().event, "invoice.issue.profile_nip_mismatch");
  }
  SalesInvoice no_profile = dated("2025-09-15");
  no_profile.seller_profile_id = std::nullopt;
  EXPECT_EQ(issue(add_draft(no_profile)).error().event, "invoice.issue.profile_required");
  SalesInvoice unknown_profile = dated("2025-09-15");
  unknown_profile.seller_profile_id = "gone";
  EXPECT_EQ(issue(add_draft(unknown_profile)).error().event, "invoice.issue.profile_missing");
  // Just the first invoice of this test took a number; the refusals left the sequence at 2.
  EXPECT_EQ(next_value("FV", 9), 2);
}

TEST_F(InvoiceIssueTest, AFailedIssueConsumesNoNumberAndLeavesTheDraft) {
  // The draft is a function, so each case is set up right before it is issued. The load counter
  // has to be read at that moment, and the trigger must not exist while the earlier cases run.
  struct Case {
    const char* what;
    std::function<std::int64_t()> draft;
    std::string_view event;
  };
  const Case cases[] = {
      {"the dry run refuses a NIP with a wrong check digit",
       [&] {
         // The weighted sum of 526025027 is 169, and 169 mod 11 is 4, so a last digit of 5 is
         // wrong. The profile and the invoice carry the same bad number, which gets the draft past
         // the profile comparison and leaves the refusal to the document check.
         add_profile("profile-bad", "5260250275", "FV");
         SalesInvoice invoice = dated("2025-09-15");
         invoice.seller_profile_id = "profile-bad";
         invoice.seller_tax_id = "5260250275";
         return add_draft(invoice);
       },
       "invoice.fa3.invalid"},
      {"the dry run refuses a rate the schema does not know",
       [&] {
         SalesInvoice invoice = dated("2025-09-15");
         invoice.items[1].tax_rate = "8%";
         return add_draft(invoice);
       },
       "invoice.fa3.schema"},
      {"the final document cannot be built after the number was taken",
       [&] {
         std::int64_t id = add_draft(dated("2025-09-15"));
         // The count is relative because the cases before this one have already raised loads. The
         // insert itself calls no loader, so the next three loads belong to the issue under test.
         fail_load_at = loads + 3;  // the dry run's load, the numbering's, then the final one
         return id;
       },
       "invoice.get.query"},
      {"the audit row fails after the bump",
       [&] {
         // The trigger stays in place until it is dropped after the loop, so this case has to come
         // last: a case after it would meet the refused audit row too.
         exec(*database,
              "CREATE TRIGGER refuse_audit BEFORE INSERT ON commerce_events BEGIN "
              "SELECT RAISE(ABORT, 'audit refused'); END");
         return add_draft(dated("2025-09-15"));
       },
       "invoice.audit.insert"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t id = c.draft();
    auto result = issue(id);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().event, c.event) << result.error().debug();
    // Cleared so that a planned failure which was not reached cannot hit a later case.
    fail_load_at = 0;
    EXPECT_EQ(query_text(*database,
                         "SELECT status || ' ' || COALESCE(invoice_number, '-') || ' ' || "
                         "COALESCE(fa3_xml, '-') || ' ' || revision FROM sales_invoices WHERE id=" +
                             std::to_string(id)),
              "DRAFT - - 1");
    // Zero means that even the bucket's row was rolled back, not merely its value. This holds
    // because no invoice is issued successfully earlier in the test.
    EXPECT_EQ(next_value("FV", 9), 0);
  }
  exec(*database, "DROP TRIGGER refuse_audit");
  // After four failures the first success still gets 0001, so there is no gap in the series.
  EXPECT_EQ(issued_number(add_draft(dated("2025-09-15"))), "FV/2025/09/0001");
}

TEST_F(InvoiceIssueTest, IssuingTwiceFailsAsNotADraft) {
  std::int64_t id = add_draft(dated("2025-09-15"));
  EXPECT_EQ(issued_number(id), "FV/2025/09/0001");
  auto again = issue(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().event, "invoice.issue.not_draft");
  // The refused second attempt takes no number, so the sequence stays at 2.
  EXPECT_EQ(next_value("FV", 9), 2);
}

TEST_F(InvoiceIssueTest, ConcurrentIssuesInOneBucketGetDistinctNumbers) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 12; ++i) ids.push_back(add_draft(dated("2025-09-15")));
  std::vector<std::string> numbers(ids.size());
  std::vector<std::thread> threads;
  // Each thread takes every third draft, the first one 0, 3, 6 and 9. No two threads write the
  // same element of numbers, so the vector needs no lock of its own, and the drafts are all added
  // before the threads start.
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < ids.size(); i += 3) numbers[i] = issued_number(ids[i]);
    });
  for (auto& thread : threads) thread.join();
  // The numbers are padded to four digits, so sorting them as text is sorting by value. Position i
  // must then hold number i + 1, which makes a duplicate fail as surely as a gap.
  std::sort(numbers.begin(), numbers.end());
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], invoice_number_text("FV", 2025, 9, i + 1));
  EXPECT_EQ(next_value("FV", 9), 13);
}

TEST_F(InvoiceIssueTest, KsefHandOff) {
  // The prefix FK gives this profile a series of its own, apart from the FV numbers of profile-1.
  add_profile("profile-ksef", "5260250274", "FK", "VERIFIED");
  auto draft = [&] {
    SalesInvoice invoice = dated("2025-09-15");
    invoice.seller_profile_id = "profile-ksef";
    return add_draft(invoice);
  };
  // No KSeF queue in this build: the warning, and the invoice stays issued.
  std::int64_t id = draft();
  auto result = issue(id);
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(*result, (IssueInvoiceResult{"FK/2025/09/0001", "NOT_SENT", std::string("KSEF_QUEUE_FAILED")}));
  // The failed hand-off is also written as an event, with no submission id because nothing was
  // sent.
  EXPECT_EQ(query_text(*database,
                       "SELECT event_type || ' ' || status || ' ' || error_code || ' ' || "
                       "COALESCE(submission_id, '-') FROM invoice_ksef_events WHERE invoice_id=" +
                           std::to_string(id)),
            "QUEUE_FAILED NOT_SENT KSEF_QUEUE_FAILED -");
  EXPECT_EQ(query_text(*database, "SELECT status FROM sales_invoices WHERE id=" + std::to_string(id)), "ISSUED");

  std::vector<std::int64_t> queued;
  // Steers the fake queue: true means recorded and gives PENDING, false gives NOT_SENT without a
  // warning, and an empty value makes the queue return an error, which becomes the warning.
  std::optional<bool> recorded = true;
  services.queue_ksef = [&](Database& db, const std::string& owner, std::int64_t invoice_id,
                            const IssueSellerProfile& profile) -> Result<bool> {
    EXPECT_EQ(owner, kOwner);
    EXPECT_EQ(profile.id, "profile-ksef");
    // The lock is free while the queue runs.
    auto locked = db_lock_connection(db, "test.lock");
    EXPECT_TRUE(locked);
    queued.push_back(invoice_id);
    if (!recorded) return fail(AppError::server_unavailable("invoice.ksef.queue.send", "offline"));
    return *recorded;
  };
  EXPECT_EQ(issue(draft())->ksef_status, "PENDING");
  recorded = false;
  EXPECT_EQ(*issue(draft()), (IssueInvoiceResult{"FK/2025/09/0003", "NOT_SENT", std::nullopt}));
  recorded = std::nullopt;
  EXPECT_EQ(issue(draft())->warning_code, "KSEF_QUEUE_FAILED");
  // The first invoice was issued before the fake queue was set, so only the three after it are
  // counted. The failed one counts too, since its id is noted before the error is returned.
  EXPECT_EQ(queued.size(), 3u);
  // A profile without a verified connection is never handed over.
  EXPECT_EQ(*issue(add_draft(dated("2025-09-16"))), (IssueInvoiceResult{"FV/2025/09/0001", "NOT_SENT", std::nullopt}));
  EXPECT_EQ(queued.size(), 3u);
}

TEST_F(InvoiceIssueTest, TheCommandThroughTheRouter) {
  Runtime runtime(1, 1);
  AppContext context;
  context.database = database;
  context.runtime = &runtime;
  context.clock_source = &clock;
  Router router(context);
  // The services carry no clock here; the context holds the same manual clock.
  services.clock = nullptr;
  register_invoice_issue_commands(router, services);
  // The reply arrives through a callback that may run on another thread. Waiting on the future
  // keeps the promise, which the callback holds by reference, alive until the reply has been set.
  auto call = [&](nlohmann::json payload) {
    std::promise<CommandReply> promise;
    router.dispatch(CommandMessage{"issue_invoice", std::move(payload)},
                    ReplyChannel([&](CommandReply reply) { promise.set_value(std::move(reply)); }));
    return promise.get_future().get();
  };
  std::int64_t id = add_draft(dated("2025-09-15"));
  EXPECT_EQ(call({{"id", id}}),
            CommandReply::success(R"({"invoiceNumber":"FV/2025/09/0001","ksefStatus":"NOT_SENT","warningCode":null})"));
  // The draft is already issued; the command answers with a general message key instead of the
  // inner not_draft event.
  EXPECT_EQ(call({{"id", id}}), CommandReply::failure("i18n:err_invoice_operation"));
  // A string of digits is refused, not converted to a number.
  EXPECT_EQ(call({{"id", "7"}}).body,
            "invalid args `id` for command `issue_invoice`: invalid type: string \"7\", expected i64");
  // The owner comes from this setting, so without it the command stops at the missing session.
  exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(call({{"id", id}}), CommandReply::failure("i18n:err_server_no_session"));
}

TEST_F(InvoiceIssueTest, TheDocumentIsStoredOnce) {
  std::int64_t id = add_draft(dated("2025-09-15"));
  // Each call takes the lock and releases it on return, which leaves the database free for the
  // issuing and the queries in between.
  auto store = [&](std::string_view xml, std::string_view hash) {
    auto locked = database->lock();
    return fa3_store_once(locked.connection, kOwner, id, xml, hash, "2026-03-01T11:00:00+00:00");
  };
  // A draft has no document to store.
  auto draft = store("<a/>", "h1");
  ASSERT_FALSE(draft);
  EXPECT_EQ(draft.error().event, "invoice.not_found");
  ASSERT_EQ(issued_number(id), "FV/2025/09/0001");
  const std::string where = " FROM sales_invoices WHERE id=" + std::to_string(id);
  const std::string xml = query_text(*database, "SELECT fa3_xml" + where);
  const std::string hash = query_text(*database, "SELECT fa3_xml_hash" + where);
  // The same document again: accepted, revision + 1, one more audit row.
  ASSERT_TRUE(store(xml, hash));
  // The draft starts at revision 1 and issuing with its document brings it to 3, so storing once
  // more makes 4.
  EXPECT_EQ(query_i64(*database, "SELECT revision" + where), 4);
  EXPECT_EQ(query_i64(*database,
                      "SELECT COUNT(*) FROM commerce_events WHERE event_type='INVOICE_FA3_LOCKED' AND "
                      "aggregate_id=" +
                          std::to_string(id)),
            2);
  // Another document: refused, nothing changes.
  auto other = store("<b/>", "h2");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().event, "invoice.fa3.immutable");
  EXPECT_EQ(query_text(*database, "SELECT fa3_xml" + where), xml);
  EXPECT_EQ(query_i64(*database, "SELECT revision" + where), 4);
  // Another owner's invoice is not found.
  auto locked = database->lock();
  // The id, document and hash are all right here, so only the owner can cause the refusal.
  EXPECT_EQ(fa3_store_once(locked.connection, "owner-2", id, xml, hash, "now").error().event, "invoice.not_found");
}

// Months are padded to two digits and numbers to at least four; a longer number is written in
// full, not cut.
TEST(InvoiceNumberTest, Template) {
  EXPECT_EQ(invoice_number_text("FV", 2025, 3, 7), "FV/2025/03/0007");
  EXPECT_EQ(invoice_number_text("KOR-FV", 2025, 3, 1), "KOR-FV/2025/03/0001");
  EXPECT_EQ(invoice_number_text("FV", 2025, 12, 123456), "FV/2025/12/123456");
}

}  // namespace
}  // namespace kx::invoices
