// Handing invoices to the KSeF relay, following their submissions and
// archiving their UPO receipts, against the account-server stand-in.
#include "server/ksef/ksef_submissions.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "domain/invoices/invoice_audit.h"
#include "fakes/ksef_submissions_fake.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "server/account/account_fixture.h"
#include "server/ksef/ksef_submission_commands.h"
#include "support/base64.h"
#include "support/json/reply_writer.h"
#include "support/runtime.h"

namespace kx::ksef {
namespace {

using Json = nlohmann::json;
using fakes::KsefFakeStep;

// "true", "false" or the failure's debug text.
std::string said(const Result<bool>& result) {
  // Folding the three outcomes into one text lets a single comparison check success and value
  // together, and a mismatch prints the error itself.
  if (!result) return result.error().debug();
  return *result ? "true" : "false";
}
// The connection id that add_profile gives a profile unless told otherwise; the posted body must
// carry it as connectionId.
constexpr const char* kQueueConnection = "0b7c5e8a-3f2d-4a61-9e0f-5c2b8d7a1e34";

// Each test writes profiles and invoices with plain SQL, runs the code under test against relay_,
// and reads the outcome back with SQL, so a fault in the code's own reading cannot hide one in its
// writing. Results are compared as short texts from ksef_columns and journal.
class KsefSubmissionsTest : public kx::testing::AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    sign_in("access-1");
    // The invoices of add_invoice name p-1 and the tax id "PL 123-456-32-18", which matches this
    // NIP once the prefix and hyphens are dropped. Without the match, or without VERIFIED, a
    // hand-over is refused.
    add_profile("p-1", "1234563218", "VERIFIED");
  }
  void exec(const std::string& sql) { kx::testing::exec(*database_, sql); }
  void add_profile(const std::string& id, const std::string& nip, const std::string& status,
                   const char* connection = kQueueConnection) {
    // Values are pasted between quotes, so a text with an apostrophe would break the statement. A
    // null connection becomes SQL NULL rather than an empty text. The environment is fixed to
    // DEMO, which is what queued invoices later show.
    exec(
        "INSERT INTO invoice_seller_profiles (id, owner, display_name, legal_name, nip, street, post_code, city, "
        "ksef_connection_id, ksef_environment, ksef_connection_status, created_at, updated_at) VALUES ('" +
        id + "', 'u-1', 'Sklep " + id + "', 'Sklep Sp. z o.o.', '" + nip + "', 'Polna 1', '00-001', 'Warszawa', " +
        (connection ? "'" + std::string(connection) + "'" : "NULL") + ", 'DEMO', '" + status +
        "', '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')");
  }
  // An invoice of u-1 with its stored document; `columns` sets more.
  void add_invoice(std::int64_t id, const std::string& status = "ISSUED", const std::string& columns = "") {
    // Document and hash are derived from the id: invoice 42 stores <Faktura>42</Faktura> and h42.
    // The tests can therefore predict the idempotency key, fa3:42:h42.
    exec(
        "INSERT INTO sales_invoices (id, owner, document_type, status, issue_date, sale_date, seller_name, "
        "seller_tax_id, seller_address, seller_country, buyer_name, buyer_address, buyer_country, currency, "
        "payment_method, tax_treatment, net_total, tax_total, gross_total, created_at, updated_at, "
        "seller_profile_id, fa3_xml, fa3_xml_hash) VALUES (" +
        std::to_string(id) + ", 'u-1', 'INVOICE', '" + status +
        "', '2026-02-27', '2026-02-27', 'Sklep', 'PL 123-456-32-18', 'Polna 1', 'PL', 'Jan Kowalski', "
        "'Leśna 2', 'PL', 'PLN', 'przelew', 'DOMESTIC', 100, 23, 123, '2026-02-27T09:00:00+00:00', "
        "'2026-02-27T09:00:00+00:00', 'p-1', '<Faktura>" +
        std::to_string(id) + "</Faktura>', 'h" + std::to_string(id) + "')");
    // A separate update runs after the insert, so the extra columns can replace anything set
    // above, and the revision still reads 1.
    if (!columns.empty()) exec("UPDATE sales_invoices SET " + columns + " WHERE id=" + std::to_string(id));
  }
  std::string ksef_columns(std::int64_t id) {
    // In SQLite joining with NULL gives NULL, so the columns that may be empty are turned into "-"
    // first; otherwise one of them would blank the whole line. A queued invoice reads like
    // "PENDING <id> DEMO - - r2", where r is the revision.
    return scalar(
        "SELECT ksef_status || ' ' || COALESCE(ksef_submission_id, '-') || ' ' || "
        "COALESCE(ksef_environment, '-') || ' ' || COALESCE(ksef_offline_deadline, '-') || ' ' || "
        "COALESCE(ksef_error_code, '-') || ' r' || revision FROM sales_invoices WHERE id=" +
        std::to_string(id));
  }
  // The journal of an invoice, oldest first: "event status submission code".
  std::vector<std::string> journal(std::int64_t id) {
    std::vector<std::string> rows;
    // Declared before the statement, so the connection stays locked until the rows are copied and
    // the statement is finalised.
    auto locked = database_->lock();
    sqlite3_stmt* statement = nullptr;
    const std::string sql =
        "SELECT event_type || ' ' || status || ' ' || COALESCE(submission_id, '-') || ' ' || "
        "COALESCE(error_code, '-') FROM invoice_ksef_events WHERE invoice_id=" +
        std::to_string(id) + " ORDER BY id";
    sqlite3_prepare_v2(locked.connection, sql.c_str(), -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
      rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return rows;
  }
  std::string submission_of(std::int64_t id) {
    return scalar("SELECT ksef_submission_id FROM sales_invoices WHERE id=" + std::to_string(id));
  }
  // Goes through the entry that looks up the profile itself and answers false for an invoice
  // already queued, unlike ksef_queue_invoice, which gets the profile from its caller and posts
  // again.
  Result<bool> queue(std::int64_t id) { return ksef_queue_invoice_by_id(server(), id, clock_); }
  Result<std::vector<KsefSubmission>> sync() { return ksef_submissions_sync(server(), clock_); }
  // Gives the list as the exact text written for the caller, so that field order and nulls can be
  // compared, or the error's debug text on failure.
  std::string sync_reply() {
    auto list = sync();
    if (!list) return list.error().debug();
    json::ReplyWriter out;
    write_ksef_submissions_json(*list, out);
    return out.take();
  }
  // Counts the hand-overs that reached the server, which tells a "false" that sent nothing from
  // one that posted first.
  std::size_t posts() { return server_.requests_at("POST", kSubmissionsPath).size(); }

  // Called with every request the relay gets, before it answers.
  std::function<void(const fakes::RecordedRequest&)> on_request_;
  // The hook runs before the token check, so a test can hold a request up or signal its arrival
  // before it is answered. on_request_ is declared above relay_ and is therefore constructed
  // before it and destroyed after it, as the lambda needs.
  fakes::KsefSubmissionsFake relay_{server_, [this](const fakes::RecordedRequest& request) {
                                      if (on_request_) on_request_(request);
                                      return request.header("Authorization") == "Bearer access-1";
                                    }};
};

// ---- hand-over -------------------------------------------------------------

TEST_F(KsefSubmissionsTest, QueueingSendsTheStoredDocumentAndRecordsTheSubmission) {
  add_invoice(42);
  auto queued = queue(42);
  ASSERT_TRUE(queued) << queued.error().debug();
  EXPECT_TRUE(*queued);
  ASSERT_EQ(relay_.received().size(), 1u);
  const std::string sent = server_.requests_at("POST", kSubmissionsPath)[0].body;
  // The key joins a fixed prefix, the invoice id and the document hash. Sending the same document
  // again yields the same key, while a changed document yields another.
  EXPECT_EQ(Json::parse(sent), Json::parse(R"({"connectionId":"0b7c5e8a-3f2d-4a61-9e0f-5c2b8d7a1e34",
      "localDocumentId":"42","idempotencyKey":"fa3:42:h42","documentHash":"h42","xml":"<Faktura>42</Faktura>",
      "offlineMode":false})"));
  const std::string id = submission_of(42);
  // Recording the submission raises the revision from 1 to 2 and adds one journal row with the
  // same status.
  EXPECT_EQ(ksef_columns(42), "PENDING " + id + " DEMO - - r2");
  EXPECT_EQ(journal(42), std::vector<std::string>{"QUEUED PENDING " + id + " -"});
  // Queued already: nothing is sent again.
  EXPECT_EQ(said(queue(42)), "false");
  EXPECT_EQ(posts(), 1u);
}

TEST_F(KsefSubmissionsTest, TwoHandOversAtOnceSendOne) {
  add_invoice(42);
  // posting tells the test that the first hand-over has reached the relay; release lets the relay
  // answer it. The shared future keeps the wait usable from the hook.
  std::promise<void> posting, release;
  auto released = release.get_future().share();
  on_request_ = [&](const fakes::RecordedRequest& request) {
    if (request.method != "POST") return;
    // A promise can be fulfilled once, so this hook is made for a single POST.
    posting.set_value();
    released.wait();
  };
  auto first = std::async(std::launch::async, [&] { return queue(42); });
  // Without this wait the second call could start first, and which of the two answers false would
  // be down to chance.
  posting.get_future().wait();
  // The first is at the relay: the second is a second queueing.
  EXPECT_EQ(said(queue(42)), "false");
  // The second call has already returned while the first is still held, so it answers at once and
  // does not wait for the other to finish. If it did wait, the test would hang before this line.
  release.set_value();
  EXPECT_EQ(said(first.get()), "true");
  // The hook refers to locals of this test, and relay_ outlives them, so it is removed before they
  // go.
  on_request_ = nullptr;
  EXPECT_EQ(posts(), 1u);
  EXPECT_EQ(journal(42), std::vector<std::string>{"QUEUED PENDING " + submission_of(42) + " -"});
}

TEST_F(KsefSubmissionsTest, TheSyncAdoptsAHandOverWhoseReplyWasLost) {
  add_invoice(42);
  add_invoice(43);
  // The relay took both, the replies never came back; 43's key names
  // another document than the one stored now.
  const std::string held = relay_.add("42", {{"PROCESSING"}}, "fa3:42:h42");
  // The stored hash h43 gives the key fa3:43:h43, which differs from this one, so the submission
  // must not be tied to the invoice.
  relay_.add("43", {{"PROCESSING"}}, "fa3:43:older");
  ASSERT_TRUE(sync());
  // Revision 3 after one sync: the adoption is one change, the PROCESSING report applied right
  // after it is the other. The journal shows the same two steps, the first as an ordinary QUEUED.
  EXPECT_EQ(ksef_columns(42), "PENDING " + held + " DEMO - - r3");
  EXPECT_EQ(journal(42),
            (std::vector<std::string>{"QUEUED PENDING " + held + " -", "PROCESSING PENDING " + held + " -"}));
  // Neither adopted nor updated, so 43 can still be queued with its current document.
  EXPECT_EQ(ksef_columns(43), "NOT_SENT - - - - r1");
  // Recorded now: queueing it again sends nothing.
  EXPECT_EQ(said(queue(42)), "false");
  EXPECT_EQ(posts(), 0u);
}

TEST_F(KsefSubmissionsTest, AnOfflineInvoiceGetsItsDeadlineAndAnyKsefStatusIsQueued) {
  // Neither the PAID status nor NOT_REQUIRED keeps the invoice from being queued, and the old
  // error code is cleared when the submission is recorded.
  add_invoice(7, "PAID", "ksef_offline_mode=1, ksef_status='NOT_REQUIRED', ksef_error_code='OLD'");
  ASSERT_EQ(said(queue(7)), "true");
  EXPECT_EQ(Json::parse(server_.requests_at("POST", kSubmissionsPath)[0].body)["offlineMode"], true);
  EXPECT_EQ(ksef_columns(7), "OFFLINE " + submission_of(7) + " DEMO 2026-03-02T10:00:00Z - r2");
  EXPECT_EQ(journal(7), std::vector<std::string>{"QUEUED OFFLINE " + submission_of(7) + " -"});
  // The deadline is the hand-over time plus 24 hours, cut to whole seconds. 1769774400 is Friday
  // 2026-01-30T12:00:00Z; the extra 999 ms are dropped and the result falls on the Saturday, so
  // weekends are not skipped.
  EXPECT_EQ(ksef_offline_deadline(std::chrono::sys_seconds(std::chrono::seconds(1769774400)) +
                                  std::chrono::milliseconds(999)),
            "2026-01-31T12:00:00Z");
}

TEST_F(KsefSubmissionsTest, RefusalsBeforeAnyRequestChangeNothing) {
  // Each profile and invoice below lacks one condition of a hand-over, so each refusal can be
  // traced to a single cause.
  add_profile("p-conf", "1234563218", "CONFIGURED");
  add_profile("p-none", "1234563218", "VERIFIED", nullptr);
  add_profile("p-nip", "9999999999", "VERIFIED");
  add_invoice(1, "ISSUED", "seller_profile_id=NULL");
  add_invoice(2, "ISSUED", "seller_profile_id='p-gone'");
  add_invoice(3, "ISSUED", "seller_profile_id='p-none'");
  add_invoice(4, "ISSUED", "seller_profile_id='p-conf'");
  add_invoice(5, "ISSUED", "seller_profile_id='p-nip'");
  add_invoice(6, "DRAFT");
  add_invoice(8, "ISSUED", "fa3_xml=NULL");
  struct Case {
    std::int64_t id;
    const char* event;
    const char* detail;
  };
  // The profile checks have their own events, while a draft and an issued invoice without a
  // document both fail when the document is loaded. The draft gives "no rows" because that query
  // does not find it, and the other finds a row whose fa3_xml is NULL.
  const Case cases[] = {
      {99, "invoice.not_found", "invoice not found"},
      {1, "invoice.ksef.queue.profile_required", "invoice has no seller profile"},
      {2, "invoice.ksef.queue.profile_missing", "seller profile does not exist"},
      {3, "invoice.ksef.queue.connection_required", "seller profile has no KSeF connection"},
      {4, "invoice.ksef.queue.connection_unverified", "KSeF connection is not verified"},
      {5, "invoice.ksef.queue.nip_mismatch", "invoice seller NIP does not match the KSeF company profile"},
      {6, "invoice.fa3.load", "query returned no rows"},
      {8, "invoice.fa3.load", "Invalid column type Null at index: 0, name: fa3_xml"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.id);
    auto refused = queue(entry.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().event, entry.event);
    EXPECT_EQ(refused.error().detail, entry.detail);
  }
  EXPECT_EQ(posts(), 0u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoice_ksef_events"), "0");
  // Counts each invoice that left its starting state, so zero covers the whole table in one check.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sales_invoices WHERE revision<>1 OR ksef_status<>'NOT_SENT'"), "0");
}

TEST_F(KsefSubmissionsTest, ServerRepliesThatRecordNothing) {
  add_invoice(42);
  struct Case {
    fakes::FakeReply reply;
    const char* event;
    const char* detail;
  };
  // An answer counts as a hand-over only with a text id inside an object. The 200 replies with a
  // number as id, or with an array, are refused just as the 503 is.
  const Case cases[] = {
      {fakes::FakeReply::json(503, "{}"), "invoice.ksef.server", "err_server_unavailable"},
      {fakes::FakeReply::json(200, R"({"id":17})"), "invoice.ksef.invalid",
       "server did not return a KSeF submission id"},
      {fakes::FakeReply::json(200, R"(["x"])"), "invoice.ksef.invalid", "server did not return a KSeF submission id"},
  };
  for (const auto& entry : cases) {
    server_.enqueue_at("POST", kSubmissionsPath, entry.reply);
    // The same invoice is tried three times, so a failed attempt must also give up its claim on
    // the invoice. If the claim stayed, the next call would answer false instead of failing.
    auto refused = queue(42);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().event, entry.event);
    EXPECT_EQ(refused.error().detail, entry.detail);
    EXPECT_EQ(refused.error().display(), "i18n:err_invoice_operation");
  }
  EXPECT_EQ(ksef_columns(42), "NOT_SENT - - - - r1");
  EXPECT_TRUE(journal(42).empty());
}

TEST_F(KsefSubmissionsTest, TheSameSubmissionIsRecordedAgainAndAnotherIsAConflict) {
  add_invoice(42);
  auto locked_profile = [&] {
    // The block calls the lambda at once, so the lock is released as soon as the profile is copied
    // out. Despite its name, locked_profile holds no lock during the requests that follow.
    auto locked = database_->lock();
    return *invoices::invoice_seller_profile_get(locked.connection, "u-1", "p-1");
  }();
  ASSERT_EQ(said(ksef_queue_invoice(server(), "u-1", 42, locked_profile, clock_)), "true");
  const std::string first = submission_of(42);
  // The same document again: the relay knows the idempotency key.
  ASSERT_EQ(said(ksef_queue_invoice(server(), "u-1", 42, locked_profile, clock_)), "true");
  // The repeat is accepted because the relay returned the submission already recorded. It still
  // adds its own journal row.
  EXPECT_EQ(journal(42).size(), 2u);
  // A scripted reply takes precedence over the relay's own, which makes the server name a
  // different submission for the same document.
  server_.enqueue_at("POST", kSubmissionsPath,
                     fakes::FakeReply::json(201, R"({"id":"11111111-2222-4333-8444-555555555555"})"));
  auto conflict = ksef_queue_invoice(server(), "u-1", 42, locked_profile, clock_);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().event, "invoice.ksef.queue.conflict");
  EXPECT_EQ(conflict.error().detail, "invoice already has a different KSeF submission");
  // The conflict is found after the post, yet the recorded id and the journal stay as they were.
  EXPECT_EQ(submission_of(42), first);
  EXPECT_EQ(journal(42).size(), 2u);
  // With no profile passed in, the call fails with the same event as an invoice that names none.
  auto none = ksef_queue_invoice(server(), "u-1", 42, std::nullopt, clock_);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().event, "invoice.ksef.queue.profile_required");
}

TEST_F(KsefSubmissionsTest, IssuingsHandOffReadsTheProfileAndQueues) {
  add_invoice(42);
  invoices::KsefQueue hand_off = ksef_issue_queue(server_.base_url(), &clock_);
  // What issuing knew about the profile at its time. The hand-off uses it to find the profile and
  // reads the current row again, as the last case of this test shows.
  invoices::IssueSellerProfile issued{"p-1", "1234563218", "FV", std::string(kQueueConnection), "VERIFIED"};
  ASSERT_EQ(said(hand_off(*database_, "u-1", 42, issued)), "true");
  EXPECT_EQ(ksef_columns(42), "PENDING " + submission_of(42) + " DEMO - - r2");
  // The running application's address and clock, read at the hand-off.
  add_invoice(43, "ISSUED", "ksef_offline_mode=1");
  AppContext context;
  context.clock_source = &clock_;
  // Built while the address is still unset, to show that the context is consulted at the call and
  // not copied here. The context must therefore outlive the function object.
  invoices::KsefQueue from_context = ksef_issue_queue(context);
  context.settings.account_server_url = server_.base_url();
  clock_.advance(std::chrono::hours(1));
  ASSERT_EQ(said(from_context(*database_, "u-1", 43, issued)), "true");
  // The clock was moved from 10:00 to 11:00 after the function was made, and the deadline moves
  // with it to 11:00 on the next day.
  EXPECT_EQ(ksef_columns(43), "OFFLINE " + submission_of(43) + " DEMO 2026-03-02T11:00:00Z - r2");
  // A profile gone since issuing read it.
  add_invoice(44);
  // The other fields still describe a verified profile, so the refusal must come from looking the
  // id up again.
  issued.id = "p-gone";
  auto gone = hand_off(*database_, "u-1", 44, issued);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().event, "invoice.ksef.queue.profile_required");
}

// ---- status sync -----------------------------------------------------------

// The FA(3) schema's TNumerKSeF (an XSD pattern: the whole text must match).
bool schema_ksef_number(const std::string& number) {
  // Built once and reused, as it is static. The pattern is two adjoining literals that split
  // between month and day: ten digits or another allowed prefix, a date from 2020 on, twelve hex
  // digits with an optional hyphen in the middle, and two more. The day is not checked against the
  // month, so 20260231 would match.
  static const std::regex pattern(
      R"(([1-9]((\d[1-9])|([1-9]\d))\d{7}|M\d{9}|[A-Z]{3}\d{7})-(20[2-9][0-9]|2[1-9][0-9]{2}|[3-9][0-9]{3})(0[1-9]|1[0-2]))"
      R"((0[1-9]|[1-2][0-9]|3[0-1])-([0-9A-F]{6})-?([0-9A-F]{6})-([0-9A-F]{2}))");
  return std::regex_match(number, pattern);
}

TEST_F(KsefSubmissionsTest, QueueAndSyncThroughEachStateChange) {
  // The document names a seller and a buyer with different NIPs, so a KSeF number that begins with
  // the wrong party's NIP would be noticed below.
  add_invoice(42, "ISSUED",
              "fa3_xml='<Faktura><Podmiot1><DaneIdentyfikacyjne><NIP>1234563218</NIP></DaneIdentyfikacyjne>"
              "</Podmiot1><Podmiot2><DaneIdentyfikacyjne><NIP>5260250995</NIP></DaneIdentyfikacyjne></Podmiot2>"
              "</Faktura>'");
  add_invoice(43, "ISSUED", "ksef_offline_mode=1");
  // The first script goes to the submission made next, the second to the one after it, so 42 must
  // be queued before 43. Each sync then moves both one step on, and a script that has run out
  // repeats its last step.
  relay_.script_next({{"RECEIVED"}, {"PROCESSING"}, {"ACCEPTED"}});
  relay_.script_next({{"PROCESSING"}, {"REJECTED", "KSEF-440"}});
  ASSERT_EQ(said(queue(42)), "true");
  ASSERT_EQ(said(queue(43)), "true");
  const std::string a = submission_of(42), b = submission_of(43);
  // The relay forms its reference numbers from the last six characters of the submission id.
  const std::string suffix_a = a.substr(a.size() - 6), suffix_b = b.substr(b.size() - 6);

  EXPECT_EQ(sync_reply(), R"([{"id":")" + a +
                              R"(","localDocumentId":"42","status":"RECEIVED","offlineMode":false,)"
                              R"("sessionReferenceNumber":"20260105-SE-)" +
                              suffix_a +
                              R"(","invoiceReferenceNumber":null,)"
                              R"("ksefNumber":null,"lastErrorCode":null},{"id":")" +
                              b +
                              R"(","localDocumentId":"43","status":"PROCESSING",)"
                              R"("offlineMode":true,"sessionReferenceNumber":"20260105-SE-)" +
                              suffix_b +
                              R"(","invoiceReferenceNumber":null,)"
                              R"("ksefNumber":null,"lastErrorCode":null}])");
  // RECEIVED and PROCESSING are no decision, so the invoice status stays PENDING, or OFFLINE for
  // an offline one. The revision rises all the same, as the report was applied.
  EXPECT_EQ(ksef_columns(42), "PENDING " + a + " DEMO - - r3");
  EXPECT_EQ(ksef_columns(43), "OFFLINE " + b + " DEMO 2026-03-02T10:00:00Z - r3");

  ASSERT_TRUE(sync());
  EXPECT_EQ(ksef_columns(43), "REJECTED " + b + " DEMO 2026-03-02T10:00:00Z KSEF-440 r4");
  ASSERT_TRUE(sync());
  // Revision 5 is the starting 1, the hand-over and three syncs.
  EXPECT_EQ(ksef_columns(42), "ACCEPTED " + a + " DEMO - - r5");
  // The KSeF number as KSeF writes it, beginning with the seller's NIP.
  const std::string number = relay_.ksef_number(a);
  EXPECT_TRUE(schema_ksef_number(number)) << number;
  EXPECT_TRUE(number.starts_with("1234563218-20260105-")) << number;
  EXPECT_EQ(scalar("SELECT ksef_session_reference || ' ' || ksef_invoice_reference || ' ' || ksef_number "
                   "FROM sales_invoices WHERE id=42"),
            "20260105-SE-" + suffix_a + " 20260105-EE-" + suffix_a + " " + number);
  EXPECT_EQ(journal(42), (std::vector<std::string>{"QUEUED PENDING " + a + " -", "RECEIVED PENDING " + a + " -",
                                                   "PROCESSING PENDING " + a + " -", "ACCEPTED ACCEPTED " + a + " -"}));
  // The third sync reports the same rejection as the second and is written again: the journal
  // keeps a row for each report, not for each change.
  EXPECT_EQ(journal(43),
            (std::vector<std::string>{"QUEUED OFFLINE " + b + " -", "PROCESSING OFFLINE " + b + " -",
                                      "REJECTED REJECTED " + b + " KSEF-440", "REJECTED REJECTED " + b + " KSEF-440"}));
}

TEST_F(KsefSubmissionsTest, WhatEachReportWrites) {
  // The old number and error code are there to show what a report without those fields does: the
  // number is kept and the code is cleared.
  add_invoice(42, "ISSUED", "ksef_submission_id='s-42', ksef_number='KEEP', ksef_error_code='OLD'");
  add_invoice(43, "ISSUED", "ksef_submission_id='s-other'");
  // 20 plus 80 characters make 100; the invoice and the journal both keep the first 80.
  const std::string code_100 = std::string(20, 'E') + std::string(80, 'x');
  // Four Polish letters of two bytes each plus 77 make 81 characters but 85 bytes. Losing just the
  // last "z" shows that the limit counts characters and does not cut inside a letter.
  const std::string polish_81 = "ąęść" + std::string(77, 'z');
  // "+42" and "042" are read as 42. A space inside, a decimal point, a leading letter, a lone sign
  // and a number beyond 64 bits give no id, and those reports touch neither invoice nor journal.
  const Json list = Json::array({
      {{"id", "s-42"}, {"localDocumentId", "+42"}, {"status", "accepted"}},
      {{"id", "s-42"},
       {"localDocumentId", "042"},
       {"status", "PROCESSING"},
       {"offlineMode", true},
       {"lastErrorCode", code_100}},
      {{"id", "s-43"}, {"localDocumentId", "43"}, {"status", "ACCEPTED"}, {"lastErrorCode", polish_81}},
      {{"id", "s-x"}, {"localDocumentId", "4 2"}, {"status", "ACCEPTED"}},
      {{"id", "s-x"}, {"localDocumentId", "42.0"}, {"status", "ACCEPTED"}},
      {{"id", "s-x"}, {"localDocumentId", "x42"}, {"status", "ACCEPTED"}},
      {{"id", "s-x"}, {"localDocumentId", "+"}, {"status", "ACCEPTED"}},
      {{"id", "s-x"}, {"localDocumentId", "99999999999999999999"}, {"status", "ACCEPTED"}},
  });
  server_.enqueue_at("GET", kSubmissionsPath, fakes::FakeReply::json(200, list.dump()));
  auto synced = sync();
  ASSERT_TRUE(synced) << synced.error().debug();
  // The caller gets the eight reports back, including those that could not be matched to an
  // invoice.
  EXPECT_EQ(synced->size(), 8u);
  // The lower-case word is undecided; the later report wins; the number stays.
  EXPECT_EQ(ksef_columns(42), "OFFLINE s-42 - - " + code_100.substr(0, 80) + " r3");
  EXPECT_EQ(scalar("SELECT ksef_number FROM sales_invoices WHERE id=42"), "KEEP");
  // The first row has no error code although the invoice held OLD, since the journal takes the
  // code from the report. The second is OFFLINE because the report says so; the invoice itself was
  // not set to offline mode.
  EXPECT_EQ(journal(42),
            (std::vector<std::string>{"accepted PENDING s-42 -", "PROCESSING OFFLINE s-42 " + code_100.substr(0, 80)}));
  // Another submission id: the invoice stays, the journal still has the report.
  EXPECT_EQ(ksef_columns(43), "NOT_SENT s-other - - - r1");
  EXPECT_EQ(journal(43),
            std::vector<std::string>{"ACCEPTED ACCEPTED s-43 " + polish_81.substr(0, polish_81.size() - 1)});
  // Two rows for 42 and one for 43; the five reports with an unreadable document id left none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoice_ksef_events"), "3");
  // The lowest 64-bit value must be read without overflow; its positive counterpart would not fit,
  // so negating afterwards cannot work.
  EXPECT_EQ(ksef_local_document_id("-9223372036854775808"), std::optional<std::int64_t>(INT64_MIN));
  EXPECT_EQ(ksef_local_document_id("-"), std::nullopt);
}

// Mended: a submission whose invoice is gone used to stop the sync there with
// the journal's reference error; it is now passed over and the rest synced.
TEST_F(KsefSubmissionsTest, ASubmissionWhoseInvoiceIsGoneDoesNotStopTheOthers) {
  add_invoice(41, "ISSUED", "ksef_submission_id='s-41'");
  add_invoice(43, "ISSUED", "ksef_submission_id='s-43'");
  // The submission without an invoice stands between two good ones, so 43 being updated shows that
  // the loop went on past it.
  const Json list = Json::array({{{"id", "s-41"}, {"localDocumentId", "41"}, {"status", "ACCEPTED"}},
                                 {{"id", "s-gone"}, {"localDocumentId", "42"}, {"status", "ACCEPTED"}},
                                 {{"id", "s-43"}, {"localDocumentId", "43"}, {"status", "ACCEPTED"}}});
  server_.enqueue_at("GET", kSubmissionsPath, fakes::FakeReply::json(200, list.dump()));
  auto synced = sync();
  ASSERT_TRUE(synced) << synced.error().debug();
  // The list still holds the submission that was passed over; only the writing to the register
  // leaves it out.
  EXPECT_EQ(synced->size(), 3u);
  EXPECT_EQ(ksef_columns(41), "ACCEPTED s-41 - - - r2");
  EXPECT_EQ(ksef_columns(43), "ACCEPTED s-43 - - - r2");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoice_ksef_events"), "2");
  EXPECT_TRUE(logged("WARN", "invoice.ksef.sync",
                     "submission s-gone names invoice 42, which is not in the register; passed over"));
}

TEST_F(KsefSubmissionsTest, SyncFailuresAndWhatStays) {
  add_invoice(41, "ISSUED", "ksef_submission_id='s-41'");
  add_invoice(42, "ISSUED", "ksef_submission_id='s-42'");
  // Without status the whole list is refused and nothing is synchronised.
  server_.enqueue_at("GET", kSubmissionsPath,
                     fakes::FakeReply::json(200, R"([{"id":"s-41","localDocumentId":"41","status":"ACCEPTED"},
                                                     {"id":"s-42","localDocumentId":"42"}])"));
  // The first entry is complete and would be applied if entries were handled as they are read. The
  // whole list is parsed before the first write, and the columns of 41 checked below confirm it.
  auto unread = sync();
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().event, "invoice.ksef.submissions.parse");
  EXPECT_EQ(unread.error().detail, "missing field `status`");
  // An object around the list is a parse failure too, not an empty list.
  server_.enqueue_at("GET", kSubmissionsPath, fakes::FakeReply::json(200, R"({"items":[]})"));
  EXPECT_EQ(sync().error().event, "invoice.ksef.submissions.parse");
  server_.enqueue_at("GET", kSubmissionsPath, fakes::FakeReply::json(500, "{}"));
  EXPECT_EQ(sync().error().detail, "err_server_unavailable");
  EXPECT_EQ(ksef_columns(41), "NOT_SENT s-41 - - - r1");
  // A journal that refuses the second row: the first submission stays applied,
  // the second's update too.
  exec(
      "CREATE TRIGGER refuse_second BEFORE INSERT ON invoice_ksef_events WHEN NEW.invoice_id=42 "
      "BEGIN SELECT RAISE(ABORT, 'journal refused'); END");
  // The second report hits the trigger and ends the sync, so the third, which would turn 41 to
  // REJECTED, is never reached.
  server_.enqueue_at("GET", kSubmissionsPath,
                     fakes::FakeReply::json(200, R"([{"id":"s-41","localDocumentId":"41","status":"ACCEPTED"},
                                                     {"id":"s-42","localDocumentId":"42","status":"ACCEPTED"},
                                                     {"id":"s-41","localDocumentId":"41","status":"REJECTED"}])"));
  auto refused = sync();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().event, "invoice.ksef.event");
  EXPECT_EQ(refused.error().detail, "journal refused");
  EXPECT_EQ(ksef_columns(41), "ACCEPTED s-41 - - - r2");
  // The invoice is updated before its journal row is inserted, and the two do not roll back
  // together: 42 is ACCEPTED without a journal row.
  EXPECT_EQ(ksef_columns(42), "ACCEPTED s-42 - - - r2");
  // An empty list answers [] and writes nothing; no session, nothing.
  server_.enqueue_at("GET", kSubmissionsPath, fakes::FakeReply::json(200, "[]"));
  EXPECT_EQ(sync_reply(), "[]");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM invoice_ksef_events"), "1");
  // The signed-in user is looked up through this setting, so removing it ends the session as far
  // as the sync is concerned.
  exec("DELETE FROM app_settings WHERE key='srv_user_id'");
  server_.enqueue_at("GET", kSubmissionsPath, fakes::FakeReply::json(200, "[]"));
  // The missing session keeps its own display text and is not turned into the general invoice
  // error.
  EXPECT_EQ(sync().error().display(), "i18n:err_server_no_session");
}

// ---- UPO archive -------------------------------------------------------------

TEST_F(KsefSubmissionsTest, TheUpoOfAnAcceptedSubmissionIsArchivedAndTheServersCopyGoes) {
  add_invoice(42);
  relay_.script_next({{"ACCEPTED"}});
  ASSERT_EQ(said(queue(42)), "true");
  const std::string id = submission_of(42);
  // The sync must run first, since it brings the invoice to ACCEPTED, the status that the archive
  // row in the journal repeats.
  ASSERT_TRUE(sync());
  auto archived = ksef_archive_upo(server(), id, 42, clock_);
  ASSERT_TRUE(archived) << archived.error().debug();
  const std::string number = relay_.ksef_number(id);
  EXPECT_TRUE(schema_ksef_number(number)) << number;
  EXPECT_EQ(scalar("SELECT ksef_number FROM sales_invoices WHERE id=42"), number);
  EXPECT_EQ(scalar("SELECT ksef_upo_xml FROM sales_invoices WHERE id=42"),
            fakes::KsefSubmissionsFake::upo_document(id, number));
  // Revision 3 comes from the hand-over and the sync; archiving the receipt does not raise it.
  EXPECT_EQ(ksef_columns(42), "ACCEPTED " + id + " DEMO - - r3");
  EXPECT_EQ(journal(42).back(), "UPO_ARCHIVED ACCEPTED " + id + " -");
  // Holds only after a successful archive: the server is asked to delete its copy once the text is
  // stored here.
  EXPECT_TRUE(relay_.upo_deleted(id));
  // The server's copy is gone: a second archiving fails and keeps the first.
  auto again = ksef_archive_upo(server(), id, 42, clock_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().event, "invoice.ksef.server");
  // Queued, accepted and archived. The failed second attempt adds no row.
  EXPECT_EQ(journal(42).size(), 3u);
}

TEST_F(KsefSubmissionsTest, UpoChecks) {
  const std::string id = relay_.add("42", {{"ACCEPTED"}});
  add_invoice(42, "ISSUED", "ksef_submission_id='" + id + "'");
  const std::string head = "<?xml version=\"1.0\"?>";
  // The tags take 3 + 4 = 7 bytes, so the document is exactly kUpoMaxBytes long; one space more is
  // refused.
  const std::string exact = "<a>" + std::string(kUpoMaxBytes - 7, 'x') + "</a>";
  struct Case {
    std::string name;
    std::string base64;
    const char* event;  // nullptr: stored
    const char* detail;
  };
  // "PGEvPg" is <a/> with its padding missing, so the decoder insists on strict Base64. In the
  // UTF-8 case \xC3 opens a two-byte character that \x28 cannot continue. DOCTYPE and ENTITY are
  // searched for as plain text, which refuses one even inside a comment, and case counts, so the
  // lower-case spelling is stored.
  const Case cases[] = {
      {"unpadded", "PGEvPg", "invoice.ksef.upo.decode", "invalid Base64 text"},
      {"line break", "PGEv\nPg==", "invoice.ksef.upo.decode", "invalid Base64 text"},
      {"not UTF-8", base64_encode(std::string("<a>\xC3\x28</a>")), "invoice.ksef.upo.utf8", "invalid UTF-8 sequence"},
      {"plain words", base64_encode(std::string("plain words")), "invoice.ksef.invalid",
       "server returned an invalid UPO document"},
      {"doctype in a comment", base64_encode(head + "<!-- <!DOCTYPE x> --><a/>"), "invoice.ksef.invalid",
       "server returned an invalid UPO document"},
      {"entity", base64_encode(head + "<!ENTITY e 'x'><a/>"), "invoice.ksef.invalid",
       "server returned an invalid UPO document"},
      {"one byte too many", base64_encode(exact + " "), "invoice.ksef.upo.size", "UPO is too large"},
      {"lower-case doctype", base64_encode(head + "<!doctype a><a/>"), nullptr, nullptr},
      {"exactly the limit", base64_encode(exact), nullptr, nullptr},
  };
  int stored = 0;
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // A stored case makes the server drop its copy, so the text is set again for each case.
    relay_.set_upo_base64(id, entry.base64);
    auto outcome = ksef_archive_upo(server(), id, 42, clock_);
    if (!entry.event) {
      ASSERT_TRUE(outcome) << outcome.error().debug();
      ++stored;
      // SQLite's length counts characters for text, which equals the byte count here because the
      // stored documents are plain ASCII.
      EXPECT_EQ(scalar("SELECT length(ksef_upo_xml) FROM sales_invoices WHERE id=42"),
                std::to_string(base64_decode(entry.base64)->size()));
      continue;
    }
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().event, entry.event);
    EXPECT_EQ(outcome.error().detail, entry.detail);
    // A refused receipt must not be deleted on the server, as no copy would be left. Requests add
    // up over the loop, so the count is compared with the archives stored so far.
    EXPECT_EQ(server_.requests_at("DELETE", std::string(kSubmissionsPath) + "/" + id + "/upo").size(),
              static_cast<std::size_t>(stored));
  }
  // One row for each of the two stored documents; the refusals wrote nothing.
  EXPECT_EQ(journal(42).size(), 2u);
  // A reply without a text "contentBase64" (scripted last: it takes the path).
  server_.enqueue_at("GET", std::string(kSubmissionsPath) + "/" + id + "/upo",
                     fakes::FakeReply::json(200, R"({"contentBase64":12})"));
  auto missing = ksef_archive_upo(server(), id, 42, clock_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().event, "invoice.ksef.invalid");
  EXPECT_EQ(missing.error().detail, "server did not return UPO");
}

TEST_F(KsefSubmissionsTest, UpoRefusalsOfIdentifierAndInvoice) {
  const std::string id = relay_.add("42", {{"ACCEPTED"}});
  // The invoice exists but belongs to another submission, so the id alone is not enough to find it
  // for archiving.
  add_invoice(42, "ISSUED", "ksef_submission_id='other'");
  relay_.set_upo_base64(id, base64_encode(std::string("<a/>")));
  // The id becomes part of a request path, so a text that would lead to another path is refused by
  // the identifier check.
  auto bad_id = ksef_archive_upo(server(), "../connections", 42, clock_);
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error().detail, "invalid KSeF identifier");
  auto mismatch = ksef_archive_upo(server(), id, 42, clock_);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().event, "invoice.not_found");
  EXPECT_EQ(mismatch.error().detail, "invoice not found");
  // The mismatch leaves the server's copy in place, which the second half of this test then
  // archives.
  EXPECT_TRUE(server_.requests_at("DELETE", std::string(kSubmissionsPath) + "/" + id + "/upo").empty());
  EXPECT_EQ(scalar("SELECT COALESCE(ksef_upo_xml, 'NULL') FROM sales_invoices WHERE id=42"), "NULL");
  // A failing deletion is only logged: the archive stands.
  exec("UPDATE sales_invoices SET ksef_submission_id='" + id + "' WHERE id=42");
  // The receipt is already stored when the deletion fails, so the call still succeeds and the
  // server merely keeps its copy.
  server_.enqueue_at("DELETE", std::string(kSubmissionsPath) + "/" + id + "/upo", fakes::FakeReply::json(500, "{}"));
  EXPECT_TRUE(ksef_archive_upo(server(), id, 42, clock_));
  EXPECT_EQ(scalar("SELECT ksef_upo_xml FROM sales_invoices WHERE id=42"), "<a/>");
}

TEST_F(KsefSubmissionsTest, TheJournalCutsErrorCodesAndKeepsItsReference) {
  add_invoice(42);
  auto locked = database_->lock();
  // 80 is the longest code kept whole and 81 the shortest that is cut, so both must end up with
  // length 80.
  for (std::size_t length : {80u, 81u})
    ASSERT_TRUE(invoices::invoice_ksef_event_insert(locked.connection, "u-1", 42, std::nullopt, "E", "NOT_SENT",
                                                    std::string(length, 'c'), "2026-03-01T10:00:00+00:00"));
  // Invoice 4242 does not exist. The database itself refuses the row, which relies on foreign keys
  // being enforced on this connection.
  auto orphan = invoices::invoice_ksef_event_insert(locked.connection, "u-1", 4242, std::nullopt, "E", "NOT_SENT",
                                                    std::nullopt, "2026-03-01T10:00:00+00:00");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().event, "invoice.ksef.event");
  EXPECT_EQ(orphan.error().detail, "FOREIGN KEY constraint failed");
  // Gives the lock up before the fixture's own helper reads the table.
  locked = {};
  // Two lengths and no third, so the refused row left nothing behind.
  EXPECT_EQ(scalar("SELECT group_concat(length(error_code)) FROM invoice_ksef_events"), "80,80");
}

// ---- the commands --------------------------------------------------------------

TEST_F(KsefSubmissionsTest, TheCommandsThroughTheRouter) {
  add_invoice(42);
  // Declared before the context and the router that use it, so it is destroyed after them.
  Runtime runtime(1, 1);
  AppContext context;
  context.database = database_;
  context.runtime = &runtime;
  context.clock_source = &clock_;
  context.settings.account_server_url = server_.base_url();
  Router router(context);
  register_ksef_submission_commands(router);
  // The reply arrives through a channel and may come from another thread, so the call blocks on
  // the future. That wait also keeps the promise alive until the reply has been delivered into it.
  auto call = [&](std::string name, Json payload) {
    std::promise<CommandReply> promise;
    router.dispatch(CommandMessage{std::move(name), std::move(payload)},
                    ReplyChannel([&](CommandReply reply) { promise.set_value(std::move(reply)); }));
    return promise.get_future().get();
  };
  relay_.script_next({{"ACCEPTED"}});
  EXPECT_EQ(call("queue_invoice_to_ksef", {{"id", 42}}), CommandReply::success("true"));
  EXPECT_EQ(call("queue_invoice_to_ksef", {{"id", 42}}), CommandReply::success("false"));
  // No invoice 41 exists. The caller sees the general invoice text and not the "invoice not found"
  // detail.
  EXPECT_EQ(call("queue_invoice_to_ksef", {{"id", 41}}), CommandReply::failure("i18n:err_invoice_operation"));
  const std::string id = submission_of(42);
  // Listing runs the sync as well, which takes the scripted ACCEPTED before the archive call
  // below.
  EXPECT_TRUE(call("list_ksef_submissions", Json::object()).body.starts_with(R"([{"id":")" + id + R"(",)"));
  // A command without a result answers with the JSON text null.
  EXPECT_EQ(call("archive_ksef_upo", {{"submissionId", id}, {"invoiceId", 42}}), CommandReply::success("null"));
  EXPECT_EQ(call("archive_ksef_upo", {{"submissionId", "x"}, {"invoiceId", 42}}),
            CommandReply::failure("i18n:err_invoice_operation"));
  // A missing argument is refused before the command runs, with a message that names the argument
  // and the command instead of a translated key.
  EXPECT_EQ(call("archive_ksef_upo", {{"submissionId", id}}).body,
            "invalid args `invoiceId` for command `archive_ksef_upo`: command archive_ksef_upo missing required key "
            "invoiceId");
}

}  // namespace
}  // namespace kx::ksef
