// Corrections: the reason, the corrected invoice's status, the copied header,
// the reversed lines, the kinds, and a correction of a correction.
#include "domain/invoices/corrections.h"

#include "domain/invoices/register/invoices_fixture.h"

namespace kx::invoices::testing {
namespace {

// Makes corrections of stored invoices by two routes: the create_invoice_correction command, which
// finds the owner through the signed-in session, and the core function, whose error event and
// detail can be compared word for word. A test saves an original, moves it to an issued state,
// corrects it, then reads the stored result or counts rows. Both routes work on the fixture's one
// database and clock, so a status, session or date changed earlier in a test decides what later
// calls see.
class Corrections : public InvoiceFixture {
 protected:
  CommandReply correct(std::int64_t id, const std::string& reason) {
    return call("create_invoice_correction", {{"originalId", id}, {"reason", reason}});
  }
  // A refusal is recorded as a non-fatal failure and -1 comes back, so the error body never
  // reaches stoll, which would throw on it.
  std::int64_t corrected(std::int64_t id, const std::string& reason = "Zwrot towaru") {
    CommandReply reply = correct(id, reason);
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.ok ? std::stoll(reply.body) : -1;
  }
  // Calls the core directly as kOwner, whatever account is signed in. The lock lasts until the
  // return, so callers can query the database again straight afterwards.
  std::string failure(std::int64_t id, const std::string& reason) {
    auto locked = database->lock();
    auto made = invoice_correction_create(locked.connection, kOwner, id, reason, clock.now_utc());
    return made ? "ok" : std::string(made.error().event) + ": " + made.error().detail;
  }
  // The number is built from the row id (id 7 gives FV/7/03/2026), which keeps several originals
  // in one test distinct.
  std::int64_t issued_invoice(Json input = draft_input(), const std::string& status = "ISSUED") {
    std::int64_t id = save(input);
    issue(id, "FV/" + std::to_string(id) + "/03/2026", status);
    return id;
  }
};

TEST_F(Corrections, ReversesTheLinesAndCopiesTheHeader) {
  Json input = draft_input();
  Json discounted = line("Kubek", 2, 10.0);
  discounted["discount"] = 5.0;
  discounted["gtu"] = "GTU_06";
  input["items"] = Json::array({line("Talerz", 2, 10.0), discounted});
  // Due date, notes and payment date are filled in so that the null checks further down show them
  // being dropped, not merely never set.
  input["dueDate"] = "2026-03-15";
  input["notes"] = "Uwagi";
  input["paymentState"] = "PAID";
  input["paymentDate"] = "2026-03-01";
  input["splitPayment"] = true;
  input["fa3PayloadJson"] = R"({"footer":"Stopka"})";
  input["issuePlace"] = "Łódź";
  std::int64_t original = issued_invoice(input, "PAID");
  // Three days on from 1 March, so the expected issue date 2026-03-04 can only come from the clock
  // and not from the copied header.
  clock.set(march_first() + std::chrono::hours(24 * 3));

  std::int64_t id = corrected(original, "  Zwrot towaru  ");
  Json correction = invoice(id);
  Json source = invoice(original);
  EXPECT_EQ(correction["documentType"], "CORRECTION");
  EXPECT_EQ(correction["invoiceKind"], "KOR");
  EXPECT_EQ(correction["status"], "DRAFT");
  EXPECT_EQ(correction["revision"], 1);
  EXPECT_EQ(correction["correctedInvoiceId"], original);
  EXPECT_EQ(correction["correctionReason"], "Zwrot towaru");
  EXPECT_EQ(correction["correctionEffect"], 2);
  EXPECT_EQ(correction["issueDate"], "2026-03-04");
  EXPECT_TRUE(correction["invoiceNumber"].is_null());
  EXPECT_TRUE(correction["dueDate"].is_null());
  EXPECT_TRUE(correction["notes"].is_null());
  EXPECT_TRUE(correction["paymentDate"].is_null());
  EXPECT_EQ(correction["paymentState"], "UNPAID");
  // Compared with the original as read back, not with literals, so values tidied on the first save
  // still match.
  for (const char* key :
       {"saleDate", "issuePlace", "sellerName", "sellerTaxId", "sellerAddress", "buyerName", "buyerAddress", "currency",
        "paymentMethod", "splitPayment", "fa3PayloadJson", "taxTreatment"})
    EXPECT_EQ(correction[key], source[key]) << key;
  // The lines are 2 × 10 = 20 and 2 × 10 - 5 = 15. The discount comes off the line once, not per
  // unit, so the net is 35 before the sign is turned.
  EXPECT_EQ(correction["netTotal"], -35.0);
  EXPECT_EQ(correction["grossTotal"], -source["grossTotal"].get<double>());
  ASSERT_EQ(correction["items"].size(), 2u);
  const Json& first = correction["items"][0];
  EXPECT_EQ(first["name"], "Talerz");
  // The quantity carries the minus sign and the unit price stays positive: -2 × 10 = -20 net,
  // -4.60 tax, -24.60 gross.
  EXPECT_EQ(first["quantity"], -2.0);
  EXPECT_EQ(first["unitNet"], 10.0);
  EXPECT_EQ(first["netAmount"], -20.0);
  EXPECT_EQ(first["taxAmount"], -4.6);
  EXPECT_EQ(first["grossAmount"], -24.6);
  EXPECT_EQ(first["position"], 1);
  // The discount keeps its positive sign although the quantity is negative, so it has to shrink
  // the reversed amount: -20 + 5 = -15. Subtracting it as on a normal line would give -25 and
  // break the -35 total.
  EXPECT_EQ(correction["items"][1]["discount"], 5.0);
  EXPECT_EQ(correction["items"][1]["gtu"], "GTU_06");
  EXPECT_EQ(events(id), "INVOICE_DRAFT_SAVED {}");
  // The corrected invoice is untouched.
  EXPECT_EQ(invoice(original), source);

  // A second correction stands beside the first; an issued correction is
  // corrected again, back to positive amounts.
  std::int64_t second = corrected(original);
  EXPECT_NE(second, id);
  // The first correction is still a draft, and only an issued invoice can be corrected, so it
  // needs a number and status first.
  issue(id, "KOR/1/03/2026");
  Json again = invoice(corrected(id));
  EXPECT_EQ(again["invoiceKind"], "KOR");
  // The link names the document corrected directly, here the first correction, not the original at
  // the start of the chain.
  EXPECT_EQ(again["correctedInvoiceId"], id);
  EXPECT_EQ(again["items"][0]["quantity"], 2.0);
  EXPECT_EQ(again["items"][0]["grossAmount"], 24.6);
  EXPECT_EQ(again["grossTotal"], source["grossTotal"]);
}

TEST_F(Corrections, Refusals) {
  std::int64_t draft = save(draft_input());
  std::int64_t issued = issued_invoice();
  EXPECT_EQ(failure(issued, "   "), "invoice.correction.reason: correction reason is required");
  EXPECT_EQ(failure(issued, std::string(513, 'r')), "invoice.correction.reason: correction reason is required");
  EXPECT_EQ(failure(issued, " " + std::string(511, 'r') + " "),
            "invoice.correction.reason: correction reason is required");  // the limit counts the spaces
  // 512 is the longest reason accepted. This call stores a correction, which is why the row count
  // below is taken after it.
  EXPECT_EQ(failure(issued, std::string(512, 'r')), "ok");
  EXPECT_EQ(failure(draft, "x"), "invoice.correction.original_status: correction requires an issued invoice");
  // The same row is moved from draft to cancelled with SQL, so the two refusals differ in nothing
  // but the status.
  exec(*database, "UPDATE sales_invoices SET status='CANCELLED' WHERE id=" + std::to_string(draft));
  EXPECT_EQ(failure(draft, "x"), "invoice.correction.original_status: correction requires an issued invoice");
  EXPECT_EQ(failure(issued + 100, "x"), "invoice.not_found: invoice not found");
  // The draft check of the commands runs on corrections too.
  std::int64_t before = count("SELECT count(*) FROM sales_invoices");
  // Refuses corrections alone. The command hides the detail behind a general key, so the unchanged
  // row count is what shows that nothing was stored.
  draft_check = [](const InvoiceDraft& draft) -> Status {
    if (draft.document_type == InvoiceDocumentType::Correction)
      return fail(AppError::invoice("invoice.fa3.schema", "refused"));
    return {};
  };
  EXPECT_EQ(correct(issued, "x"), CommandReply::failure("i18n:err_invoice_operation"));
  EXPECT_EQ(count("SELECT count(*) FROM sales_invoices"), before);
  app_settings_set(*database, "srv_user_id", kOtherOwner);
  EXPECT_EQ(correct(issued, "x"), CommandReply::failure("i18n:err_invoice_operation"));
  exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  EXPECT_EQ(correct(issued, "x"), CommandReply::failure("i18n:err_server_no_session"));
}

TEST_F(Corrections, KindsAndTheSaveCoresChecks) {
  std::int64_t vat = issued_invoice();
  struct Case {
    const char* kind;
    const char* outcome;
  };
  const Case cases[] = {
      {"VAT", "ok"},
      {"UPR", "ok"},
      {"KOR", "ok"},
      {"ZAL", "invoice.model.invalid: advance and settlement invoices require the dedicated FA(3) order workflow"},
      {"ROZ", "invoice.model.invalid: advance and settlement invoices require the dedicated FA(3) order workflow"},
  };
  // One original serves all the kinds: correcting it leaves it unchanged, so rewriting
  // invoice_kind is enough to set up the next pass.
  for (const auto& c : cases) {
    exec(*database,
         std::string("UPDATE sales_invoices SET invoice_kind='") + c.kind + "' WHERE id=" + std::to_string(vat));
    std::int64_t before = count("SELECT count(*) FROM sales_invoices");
    std::string outcome = failure(vat, "Rabat");
    EXPECT_EQ(outcome, c.outcome) << c.kind;
    // An accepted case adds exactly one row and a refused one adds none.
    EXPECT_EQ(count("SELECT count(*) FROM sales_invoices"), before + (outcome == "ok" ? 1 : 0));
  }
  // The mapping is checked directly because the table above shows advance and settlement originals
  // being refused before a correction of them is stored. A kind that is already a correction maps
  // to itself.
  EXPECT_EQ(correction_kind_of(Fa3InvoiceKind::Zal), Fa3InvoiceKind::KorZal);
  EXPECT_EQ(correction_kind_of(Fa3InvoiceKind::KorRoz), Fa3InvoiceKind::KorRoz);

  // A foreign-currency invoice keeps its rate; the rate date must not follow
  // the correction's issue date.
  Json eur = draft_input();
  eur["currency"] = "EUR";
  eur["currencyRate"] = 4.2712;
  eur["currencyRateDate"] = "2026-02-27";
  std::int64_t foreign = issued_invoice(eur);
  Json kept = invoice(corrected(foreign));
  EXPECT_EQ(kept["currencyRate"], 4.2712);
  EXPECT_EQ(kept["currencyRateDate"], "2026-02-27");
  // The clock still stands at 1 March, so a rate date of 2 March lies one day after the
  // correction's issue date. It is written with SQL because saving a draft with that date would be
  // refused.
  exec(*database, "UPDATE sales_invoices SET currency_rate_date='2026-03-02' WHERE id=" + std::to_string(foreign));
  EXPECT_EQ(failure(foreign, "x"), "invoice.model.invalid: currency rate date cannot follow the issue date");
}

}  // namespace
}  // namespace kx::invoices::testing
