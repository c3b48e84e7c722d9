// Saving drafts: the stored draft, revisions and status guards, the header
// checks in their order, the tidying, the draft check seam, and a failing
// line insert that rolls the whole save back.
#include "domain/invoices/invoice_drafts.h"
#include "domain/invoices/invoice_draft_check.h"

#include "domain/invoices/register/invoices_fixture.h"
#include "support/json/json.h"

namespace kx::invoices::testing {
namespace {

// Saves drafts through the save_invoice command and through outcome(), which parses the input,
// builds the draft and calls the save core itself. The command answers refusals with a translated
// key, while outcome() gives the exact detail, so wording and check order are tested there. Tests
// that expect nothing to change compare a snapshot() or row counts from before and after. The
// signed-in account matters to the command only; outcome() saves as kOwner.
class InvoiceDrafts : public InvoiceFixture {
 protected:
  // "ok" or the failure's detail, through the save core.
  std::string outcome(const Json& input) {
    // Three stages can refuse: parsing, building the draft and saving. Parse errors get the
    // "argument: " prefix, which tells them apart from the other two in the expected texts.
    auto read = json::from_argument<SaveInvoiceInput>(input);
    if (!read) return "argument: " + read.error();
    auto draft = invoice_draft_from_input(kOwner, *read);
    if (!draft) return draft.error().detail;
    // Locked only once the draft is built, and held until the return, so a caller can run its own
    // queries next.
    auto locked = database->lock();
    auto saved = invoice_save_draft(locked.connection, read->id, read->expected_revision, *draft, clock.now_utc());
    return saved ? "ok" : saved.error().detail;
  }
  // Packs revision, buyer, net total, lines and audit events into one string, so a single
  // comparison covers them. Line ids are included, so lines deleted and inserted again under new
  // ids would show up. Use it on invoices that have lines: with none, group_concat gives NULL and
  // || turns the whole row NULL.
  std::string snapshot(std::int64_t id) {
    return text(
               "SELECT revision || '|' || buyer_name || '|' || net_total || '|' || (SELECT group_concat(id || ':' "
               "|| name) FROM sales_invoice_items WHERE invoice_id = " +
               std::to_string(id) + ") FROM sales_invoices WHERE id = " + std::to_string(id)) +
           "|" + events(id);
  }
};

TEST_F(InvoiceDrafts, ANewDraftAndItsUpdates) {
  Json input = draft_input();
  // The lines carry different rates: 3 × 10 = 30.00 with 6.90 tax, and 19.99 at 8% = 1.5992,
  // rounded to 1.60. That makes 49.99 net and 58.49 gross.
  input["items"] = Json::array({line("A", 3, 10.0), line("B", 1, 19.99, "8")});
  std::int64_t id = save(input);
  Json stored = invoice(id);
  EXPECT_EQ(stored["status"], "DRAFT");
  EXPECT_EQ(stored["ksefStatus"], "NOT_SENT");
  EXPECT_EQ(stored["revision"], 1);
  EXPECT_EQ(stored["paidAmount"], 0.0);
  EXPECT_EQ(stored["netTotal"], 49.99);
  EXPECT_EQ(stored["taxTotal"], 8.5);  // 6.90 + 1.60
  EXPECT_EQ(stored["grossTotal"], 58.49);
  EXPECT_EQ(stored["createdAt"], "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(stored["items"][0]["position"], 1);
  EXPECT_EQ(stored["items"][1]["name"], "B");
  EXPECT_EQ(stored["items"][1]["position"], 2);
  EXPECT_EQ(text("SELECT source_platform FROM sales_invoices WHERE id=" + std::to_string(id)), "manual");
  EXPECT_EQ(events(id), "INVOICE_DRAFT_SAVED {}");

  // An id in the input turns the save into an update, and expectedRevision must equal the stored
  // revision, still 1 here.
  input["id"] = id;
  input["expectedRevision"] = 1;
  input["buyerName"] = "Anna Nowak";
  // Five minutes on, so that a createdAt overwritten by the update could be told from one that is
  // kept.
  clock.set(march_first() + std::chrono::minutes(5));
  EXPECT_EQ(save(input), id);
  stored = invoice(id);
  EXPECT_EQ(stored["revision"], 2);
  EXPECT_EQ(stored["buyerName"], "Anna Nowak");
  EXPECT_EQ(stored["createdAt"], "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(stored["updatedAt"], "2026-03-01T10:05:00+00:00");
  // Still two lines: an update replaces the stored lines. Appending them would leave four.
  EXPECT_EQ(count("SELECT count(*) FROM sales_invoice_items WHERE invoice_id=" + std::to_string(id)), 2);

  // A stale revision changes nothing; no revision overwrites.
  std::string before = snapshot(id);
  // The input still says revision 1 while the row is at 2, which is what makes it stale.
  input["buyerName"] = "Ktoś Inny";
  EXPECT_EQ(outcome(input), "invoice draft changed in another operation");
  EXPECT_EQ(snapshot(id), before);
  // With no expected revision the comparison is skipped and the save goes through, taking the
  // revision from 2 to 3.
  input.erase("expectedRevision");
  EXPECT_EQ(outcome(input), "ok");
  EXPECT_EQ(invoice(id)["revision"], 3);
}

TEST_F(InvoiceDrafts, OnlyTheOwnersDraftsChange) {
  std::int64_t id = save(draft_input());
  Json input = draft_input();
  input["id"] = id;
  // Switching the session changes the owner the command acts for, and the draft then cannot be
  // updated through it.
  app_settings_set(*database, "srv_user_id", kOtherOwner);
  EXPECT_EQ(call("save_invoice", {{"input", input}}), CommandReply::failure("i18n:err_invoice_operation"));
  EXPECT_EQ(outcome(input), "ok");  // the fixture's outcome saves as the owner
  app_settings_set(*database, "srv_user_id", kOwner);

  // From here the row is no longer a draft, so the input that was just accepted is refused.
  issue(id, "FV/1/03/2026");
  EXPECT_EQ(outcome(input), "issued invoices are immutable; create a correction instead");
  // Lines are checked before anything else.
  input["items"][0]["quantity"] = 0;
  EXPECT_EQ(outcome(input), "invoice item quantity or price is invalid");
  // With the line valid again, the unknown id is what gets reported. The offset of 100 keeps it
  // clear of the rows this test creates.
  input["id"] = id + 100;
  input["items"][0]["quantity"] = 1;
  EXPECT_EQ(outcome(input), "invoice not found");
}

// Each row of the table starts from a valid draft and changes only the fields it names, so the
// expected text belongs to that change. The inputs carry no id, so accepted rows become separate
// new drafts and do not affect one another.
TEST_F(InvoiceDrafts, HeaderChecks) {
  auto with = [](std::initializer_list<std::pair<const char*, Json>> changes) {
    Json input = draft_input();
    for (const auto& [key, value] : changes) {
      // A discarded value marks a key to remove. Null cannot serve for that, because a field sent
      // as null is a case of its own: invoiceKind null is a type error, while a dropped
      // taxTreatment is a missing field.
      if (value.is_discarded()) {
        input.erase(key);
      } else {
        input[key] = value;
      }
    }
    return input;
  };
  const Json drop = Json(Json::value_t::discarded);
  // Exactly at the 256 limit; the cases append one more "x" to step over it.
  const std::string b256(256, 'x');
  // One line more than the 500 an invoice may hold.
  std::vector<Json> lines501(501, line());
  struct Case {
    Json input;
    const char* outcome;
  };
  // Limits are tested on both sides. For a simplified invoice, 365.85 net plus 84.15 tax is 450.00
  // and passes, while 365.86 plus 84.15 is 450.01 and fails; in USD even 1.00 is refused. Dates
  // are not treated alike: spaces around the due date are trimmed, but a trailing space on the
  // issue date is an error.
  const Case cases[] = {
      {with({{"sellerName", b256}}), "ok"},
      {with({{"sellerName", b256 + "x"}}), "invalid invoice field: seller_name"},
      {with({{"sellerName", "   "}}), "invalid invoice field: seller_name"},
      {with({{"paymentMethod", ""}}), "invalid invoice field: payment_method"},
      {with({{"currency", "EURO"}}), "invalid invoice field: currency"},
      {with({{"buyerCountry", "P1"}}), "buyer_country must be an uppercase ISO code"},
      {with({{"sellerCountry", " pl "}}), "ok"},
      {with({{"currency", "zł"}}), "currency must be an uppercase ISO code"},  // 3 bytes, not 3 letters
      {with({{"notes", std::string(20000, 'n')}}), "ok"},
      {with({{"notes", std::string(20001, 'n')}}), "invoice field notes is too long"},
      {with({{"buyerPhone", "+48 600 100 200 3"}}), "invoice field buyer_phone is too long"},
      {with({{"sellerProfileId", b256}, {"issuePlace", b256}, {"bankAccount", b256}, {"bankSwift", b256}}), "ok"},
      {with({{"sellerProfileId", b256 + "x"}}), "invoice field seller_profile_id is too long"},
      {with({{"issuePlace", b256 + "x"}}), "invoice field issue_place is too long"},
      {with({{"bankAccount", b256 + "x"}}), "invoice field bank_account is too long"},
      {with({{"bankSwift", std::string(1 << 20, 'S')}}), "invoice field bank_swift is too long"},
      {with({{"issuePlace", std::string(1 << 20, 'p')}}), "invoice field issue_place is too long"},
      {with({{"issueDate", "2026-03-01 "}}), "invalid issue_date: trailing input"},
      {with({{"issueDate", "2026-02-30"}}), "invalid issue_date: input is out of range"},
      {with({{"saleDate", "28.02.2026"}}), "invalid sale_date: input contains invalid characters"},
      {with({{"dueDate", " 2026-03-01 "}}), "ok"},
      {with({{"dueDate", "2026-02-28"}}), "invoice due date cannot precede the issue date"},
      {with({{"dueDate", "2026-3-1"}}), "invalid due_date: input contains invalid characters"},
      {with({{"documentType", "CORRECTION"}, {"invoiceKind", "KOR"}, {"correctedInvoiceId", 1}}),
       "correction requires the original invoice and reason"},
      {with({{"documentType", "CORRECTION"},
             {"invoiceKind", "KOR"},
             {"correctedInvoiceId", 1},
             {"correctionReason", "  "}}),
       "correction requires the original invoice and reason"},
      {with({{"invoiceKind", "KOR"}}), "FA(3) correction kind must use the correction document type"},
      {with({{"documentType", "CORRECTION"}, {"correctedInvoiceId", 1}, {"correctionReason", "x"}}),
       "FA(3) correction kind must use the correction document type"},
      {with({{"invoiceKind", "ZAL"}}), "advance and settlement invoices require the dedicated FA(3) order workflow"},
      {with({{"invoiceKind", "ROZ"}}), "advance and settlement invoices require the dedicated FA(3) order workflow"},
      {with({{"invoiceKind", "UPR"}, {"buyerTaxId", "5260250274"}, {"items", Json::array({line("A", 1, 365.85)})}}),
       "ok"},
      {with({{"invoiceKind", "UPR"}, {"buyerTaxId", "5260250274"}, {"items", Json::array({line("A", 1, 365.86)})}}),
       "simplified invoice requires buyer tax ID and the statutory amount limit"},  // 450.01 gross
      {with({{"invoiceKind", "UPR"}, {"items", Json::array({line("A", 1, 10)})}}),
       "simplified invoice requires buyer tax ID and the statutory amount limit"},
      {with({{"invoiceKind", "UPR"},
             {"buyerTaxId", "DE1"},
             {"currency", "EUR"},
             {"currencyRate", 4.3},
             {"currencyRateDate", "2026-02-27"},
             {"items", Json::array({line("A", 1, 100, "0")})}}),
       "ok"},
      {with({{"invoiceKind", "UPR"},
             {"buyerTaxId", "US1"},
             {"currency", "USD"},
             {"currencyRate", 4.0},
             {"currencyRateDate", "2026-02-27"},
             {"items", Json::array({line("A", 1, 1, "0")})}}),
       "simplified invoice requires buyer tax ID and the statutory amount limit"},
      {with({{"ksefOfflineMode", true}}), "Offline24 requires a verified KSeF Offline certificate and KOD II"},
      {with({{"periodFrom", "2026-02-01"}}), "invoice period requires both dates"},
      {with({{"periodFrom", "2026-02-01"}, {"periodTo", "2026-02-01"}}), "ok"},
      {with({{"periodFrom", "2026-02-02"}, {"periodTo", "2026-02-01"}}), "invoice period starts after it ends"},
      {with({{"periodFrom", "x"}, {"periodTo", "2026-02-01"}}),
       "invalid period_from: input contains invalid characters"},
      {with({{"paymentState", "open"}}), "invalid payment state"},
      {with({{"paymentState", " partial "}}), "ok"},
      {with({{"paymentState", "paid"}}), "paid invoice requires a payment date"},
      {with({{"paymentState", "paid"}, {"paymentDate", "2026-03-01"}}), "ok"},
      {with({{"currencyRate", 1.0}}), "PLN invoices cannot declare a currency rate"},
      {with({{"currencyRateDate", "2026-02-27"}}), "PLN invoices cannot declare a currency rate"},
      {with({{"currency", " eur "}, {"currencyRate", 0}, {"currencyRateDate", "2026-02-27"}}),
       "foreign-currency invoice requires a positive PLN rate"},
      {with({{"currency", "EUR"}, {"currencyRate", 4.3}}), "foreign-currency invoice requires a rate date"},
      {with({{"currency", "EUR"}, {"currencyRate", 4.3}, {"currencyRateDate", "2026-03-02"}}),
       "currency rate date cannot follow the issue date"},
      {with({{"currency", "EUR"}, {"currencyRate", 4.3}, {"currencyRateDate", "2026-03-01"}}), "ok"},
      {with({{"correctionEffect", 4}}), "correction effect must be 1, 2 or 3"},
      {with({{"correctionEffect", 3}}), "ok"},
      {with({{"fa3PayloadJson", "{\"footer\":"}}), "advanced FA(3) data must be valid JSON"},
      {with({{"fa3PayloadJson", " [1, 2] "}}), "ok"},
      {with({{"items", Json::array()}}), "invoice must contain between 1 and 500 items"},
      // every other check comes first
      {with({{"items", Json::array()}, {"correctionEffect", 9}}), "correction effect must be 1, 2 or 3"},
      {with({{"items", lines501}}), "invoice must contain between 1 and 500 items"},
      {with({{"taxTreatment", drop}}), "argument: missing field `taxTreatment`"},
      {with({{"items", drop}}), "argument: missing field `items`"},
      {with({{"invoiceKind", nullptr}}), "argument: invalid type: null, expected string or map"},
  };
  // The dumped input is cut to 300 characters because some cases hold a megabyte of text or 501
  // lines.
  for (const auto& c : cases) EXPECT_EQ(outcome(c.input), c.outcome) << c.input.dump().substr(0, 300);
  // The owner id itself is held to 256 bytes.
  auto draft = invoice_draft_from_input(std::string(257, 'o'), *json::from_argument<SaveInvoiceInput>(draft_input()));
  // Building the draft accepts the 257-byte owner, so the refusal comes from the save core and not
  // from the builder.
  ASSERT_TRUE(draft);
  auto locked = database->lock();
  // No id and no expected revision: this would be a new draft.
  auto saved = invoice_save_draft(locked.connection, std::nullopt, std::nullopt, *draft, clock.now_utc());
  // Fatal, because the next line reads an error that exists only if the save was refused.
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().detail, "invalid invoice field: owner");
}

// Covers what is changed on the way into storage: codes are trimmed and put in upper case,
// surrounding spaces are cut, and blank optional text becomes null.
TEST_F(InvoiceDrafts, StoresTheTidiedHeader) {
  Json input = draft_input();
  input["sellerCountry"] = "pl";
  input["currency"] = " eur ";
  // A currency other than PLN needs a positive rate and a rate date, or the save would be refused
  // before anything could be read back.
  input["currencyRate"] = 4.2712;
  input["currencyRateDate"] = " 2026-02-27 ";
  input["paymentMethod"] = "transfer";
  input["buyerEmail"] = "   ";
  input["notes"] = "  Dziękujemy  ";
  // A blank payload is stored as an empty JSON object, not as null like the blank e-mail above.
  input["fa3PayloadJson"] = "   ";
  input["buyerCompany"] = true;
  std::int64_t id = save(input);
  Json stored = invoice(id);
  EXPECT_EQ(stored["sellerCountry"], "PL");
  EXPECT_EQ(stored["currency"], "EUR");
  EXPECT_EQ(stored["currencyRate"], 4.2712);
  EXPECT_EQ(stored["currencyRateDate"], "2026-02-27");
  EXPECT_EQ(stored["paymentMethod"], "TRANSFER");
  EXPECT_EQ(stored["paymentState"], "UNPAID");
  EXPECT_EQ(stored["invoiceKind"], "VAT");
  EXPECT_TRUE(stored["buyerEmail"].is_null());
  EXPECT_EQ(stored["notes"], "Dziękujemy");
  EXPECT_EQ(stored["fa3PayloadJson"], "{}");
  EXPECT_EQ(stored["buyerCompany"], true);

  // Unlike the notes, a payload with content is stored character for character, outer spaces
  // included.
  input["fa3PayloadJson"] = " {\"footer\":\"x\"} ";
  // Updates the same row. Without an expected revision, the one stored by the first save does not
  // matter.
  input["id"] = id;
  save(input);
  EXPECT_EQ(invoice(id)["fa3PayloadJson"], " {\"footer\":\"x\"} ");
}

TEST_F(InvoiceDrafts, TheDraftCheckRunsAfterTheHeaderChecksAndBeforeAnyWrite) {
  std::vector<std::string> seen;
  // Replaces the check used by the commands. The lambda holds `seen` by reference, so it may only
  // be called while this test body is running.
  draft_check = [&](const InvoiceDraft& draft) -> Status {
    // Records the name as the check receives it. "  Refused " arrives as "Refused", so the check
    // works on the tidied draft and not on the raw input.
    seen.push_back(draft.buyer_name);
    if (draft.buyer_name == "Refused") return fail(AppError::invoice("invoice.fa3.schema", "P_12: bad rate"));
    return {};
  };
  Json input = draft_input();
  input["buyerName"] = "  Refused ";
  EXPECT_EQ(call("save_invoice", {{"input", input}}), CommandReply::failure("i18n:err_invoice_operation"));
  // The refused draft left no row, so the check ran before the write or the write was undone.
  EXPECT_EQ(count("SELECT count(*) FROM sales_invoices"), 0);
  input["currency"] = "XX";  // a header check fails first: the draft check is not asked
  EXPECT_EQ(call("save_invoice", {{"input", input}}), CommandReply::failure("i18n:err_invoice_operation"));
  input["currency"] = "PLN";
  input["buyerName"] = "Accepted";
  save(input);
  // Three commands and one successful save were not all seen: the attempt with currency XX left no
  // entry, which proves the order of the checks.
  EXPECT_EQ(seen, (std::vector<std::string>{"Refused", "Accepted"}));
}

TEST_F(InvoiceDrafts, AFailingThirdLineRollsTheSaveBack) {
  Json input = draft_input();
  input["items"] = Json::array({line("A"), line("B")});
  std::int64_t id = save(input);
  std::string before = snapshot(id);
  std::int64_t invoices_before = count("SELECT count(*) FROM sales_invoices");
  // RAISE(ABORT) undoes only the statement that failed and keeps the earlier ones of the
  // transaction. The save must therefore roll back by itself, or a changed header and the first
  // lines could remain. Refusing position 3 instead of 1 leaves room for such earlier writes.
  exec(*database,
       "CREATE TRIGGER third_line BEFORE INSERT ON sales_invoice_items WHEN NEW.position = 3 "
       "BEGIN SELECT RAISE(ABORT, 'third line refused'); END");
  input["id"] = id;
  // Matches the stored revision, so the save gets past the stale check and reaches the lines.
  input["expectedRevision"] = 1;
  input["buyerName"] = "Zmieniony";
  input["items"] = Json::array({line("C"), line("D"), line("E")});
  EXPECT_EQ(outcome(input), "third line refused");
  EXPECT_EQ(snapshot(id), before);  // revision, header, lines and audit trail as they were
  // Without an id the same lines go into a new invoice, which tests undoing an insert as well as
  // an update.
  input.erase("id");
  input.erase("expectedRevision");
  EXPECT_EQ(outcome(input), "third line refused");  // a new draft leaves no row either
  EXPECT_EQ(count("SELECT count(*) FROM sales_invoices"), invoices_before);
  // The one event belongs to the first save; neither failed attempt left an audit entry.
  EXPECT_EQ(count("SELECT count(*) FROM commerce_events"), 1);
}

TEST_F(InvoiceDrafts, OneLiveInvoicePerOrder) {
  exec(*database,
       "INSERT INTO orders (account_name, external_order_id, marketplace, owner) VALUES ('sklep', 'A-1', "
       "'allegro', 'owner-a')");
  Json input = draft_input();
  // The order inserted just above has the highest id.
  input["orderDbId"] = count("SELECT max(id) FROM orders");
  save(input);
  // A second draft for the same order is refused under the database key, not the invoice key used
  // for failed checks. The unknown order id below is answered the same way.
  EXPECT_EQ(call("save_invoice", {{"input", input}}), CommandReply::failure("i18n:err_backend_database"));
  input["orderDbId"] = 999;  // no such order
  EXPECT_EQ(call("save_invoice", {{"input", input}}), CommandReply::failure("i18n:err_backend_database"));
}

// The check the application registers: the draft as the invoice it would
// become, against the official FA(3) schema.
TEST_F(InvoiceDrafts, TheApplicationsDraftCheckRefusesWhatTheSchemaWould) {
  // Installs the real check in place of a hand-written one, so the commands below are judged by
  // the schema.
  draft_check = fa3_invoice_draft_check();
  Json input = draft_input();
  // The unchanged draft goes through the same check first, so the refusals below come from the one
  // field each case alters.
  save(input);
  struct Case {
    const char* name;
    // Edits a fresh valid draft in place, so no change carries over into the next case.
    std::function<void(Json&)> change;
    const char* notice;  // the field the seller is told to mend
  };
  const Case cases[] = {
      {"an e-mail without @", [](Json& draft) { draft["buyerEmail"] = "kupujacy.example.pl"; },
       "i18n:err_invoice_fa3_buyer_email"},
      {"a VAT rate the schema has no code for", [](Json& draft) { draft["items"][0]["taxRate"] = "15"; },
       "i18n:err_invoice_fa3_line_tax_rate"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    Json refused = draft_input();
    entry.change(refused);
    const auto before = count("SELECT count(*) FROM sales_invoices");
    // The reply names the field at fault, where the other refusals in these tests end in the
    // general err_invoice_operation key. The row count then confirms that nothing was stored.
    EXPECT_EQ(call("save_invoice", {{"input", refused}}), CommandReply::failure(entry.notice));
    EXPECT_EQ(count("SELECT count(*) FROM sales_invoices"), before);
  }
}

}  // namespace
}  // namespace kx::invoices::testing
