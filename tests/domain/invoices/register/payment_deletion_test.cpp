// Payment, deletion and the stored FA(3) document: each a guarded statement
// whose guard carries the status rule; payment and its audit row together.
#include "domain/invoices/invoice_store.h"

#include "domain/invoices/register/invoices_fixture.h"

namespace kx::invoices::testing {
namespace {

class PaymentDeletion : public InvoiceFixture {
 protected:
  CommandReply with_id(const char* command, std::int64_t id) { return call(command, {{"id", id}}); }
  // Status, paid amount, revision and payment state in one string, so a single comparison also
  // catches a change to a column the step should have left alone.
  std::string state(std::int64_t id) {
    return text(
        "SELECT status || ' ' || paid_amount || ' ' || revision || ' ' || payment_state FROM "
        "sales_invoices WHERE id=" +
        std::to_string(id));
  }
};

TEST_F(PaymentDeletion, OnlyIssuedInvoicesArePaid) {
  Json input = draft_input();
  input["items"] = Json::array({line("A", 1, 100.37)});  // gross 123.46 (100.37 + 23.09)
  std::int64_t draft = save(input);
  EXPECT_EQ(with_id("mark_invoice_paid", draft), CommandReply::failure("i18n:err_invoice_operation"));
  // An id that no invoice has is refused with the same reply as a draft.
  EXPECT_EQ(with_id("mark_invoice_paid", draft + 100), CommandReply::failure("i18n:err_invoice_operation"));
  // The revision is still 1: a refused payment writes nothing.
  EXPECT_EQ(state(draft), "DRAFT 0.0 1 UNPAID");

  // issue() writes by plain SQL and leaves the revision at 1, so the step to 2 below belongs to
  // the payment alone.
  issue(draft, "FV/1/03/2026");
  // Moves the clock off the time of the save, so that updatedAt can show which of the two wrote
  // it.
  clock.set(march_first() + std::chrono::hours(2));
  EXPECT_EQ(with_id("mark_invoice_paid", draft), CommandReply::success("null"));
  EXPECT_EQ(state(draft), "PAID 123.46 2 UNPAID");  // the payment state is not touched
  EXPECT_EQ(invoice(draft)["updatedAt"], "2026-03-01T12:00:00+00:00");
  // Paying a paid invoice succeeds again. The amount is set, not added, so it stays 123.46, but
  // the revision rises and a second audit row is written.
  EXPECT_EQ(with_id("mark_invoice_paid", draft), CommandReply::success("null"));
  EXPECT_EQ(state(draft), "PAID 123.46 3 UNPAID");
  EXPECT_EQ(events(draft), "INVOICE_DRAFT_SAVED {}; INVOICE_PAID {}; INVOICE_PAID {}");

  exec(*database, "UPDATE sales_invoices SET status='CANCELLED' WHERE id=" + std::to_string(draft));
  EXPECT_EQ(with_id("mark_invoice_paid", draft), CommandReply::failure("i18n:err_invoice_operation"));
  // The status goes back to ISSUED, which the owner could pay, so the refusal that follows can
  // only come from the change of owner.
  app_settings_set(*database, "srv_user_id", kOtherOwner);
  exec(*database, "UPDATE sales_invoices SET status='ISSUED' WHERE id=" + std::to_string(draft));
  EXPECT_EQ(with_id("mark_invoice_paid", draft), CommandReply::failure("i18n:err_invoice_operation"));
}

TEST_F(PaymentDeletion, AFailedAuditRowLeavesTheInvoiceUnpaid) {
  std::int64_t id = save(draft_input());
  issue(id, "FV/1/03/2026");
  // The trigger aborts the audit insert of a payment and no other event. The invoice must then
  // read as before, with status, amount and revision unchanged, which shows that both writes stand
  // or fall together.
  exec(*database,
       "CREATE TRIGGER no_paid_audit BEFORE INSERT ON commerce_events WHEN NEW.event_type = "
       "'INVOICE_PAID' BEGIN SELECT RAISE(ABORT, 'audit refused'); END");
  EXPECT_EQ(with_id("mark_invoice_paid", id), CommandReply::failure("i18n:err_backend_database"));
  EXPECT_EQ(state(id), "ISSUED 0.0 1 UNPAID");
  EXPECT_EQ(events(id), "INVOICE_DRAFT_SAVED {}");
}

TEST_F(PaymentDeletion, OnlyDraftsAreDeletedAndTheirLinesGoWithThem) {
  Json input = draft_input();
  input["items"] = Json::array({line("A"), line("B")});
  // Saved with two lines, so that the count of its lines after the deletion covers more than one
  // row.
  std::int64_t draft = save(input);
  std::int64_t issued = save(draft_input());
  issue(issued, "FV/1/03/2026");
  std::int64_t paid = save(draft_input());
  issue(paid, "FV/2/03/2026", "PAID");

  EXPECT_EQ(with_id("delete_invoice_draft", issued), CommandReply::failure("i18n:err_invoice_operation"));
  EXPECT_EQ(with_id("delete_invoice_draft", paid), CommandReply::failure("i18n:err_invoice_operation"));
  // The same draft is refused for the other owner and deleted once the owner is back, so ownership
  // is the only difference between the two calls.
  app_settings_set(*database, "srv_user_id", kOtherOwner);
  EXPECT_EQ(with_id("delete_invoice_draft", draft), CommandReply::failure("i18n:err_invoice_operation"));
  app_settings_set(*database, "srv_user_id", kOwner);
  EXPECT_EQ(with_id("delete_invoice_draft", draft), CommandReply::success("null"));
  // The row is gone, so the guarded statement matches nothing and a repeated deletion is a
  // failure, not a silent success.
  EXPECT_EQ(with_id("delete_invoice_draft", draft), CommandReply::failure("i18n:err_invoice_operation"));
  EXPECT_EQ(count("SELECT count(*) FROM sales_invoice_items WHERE invoice_id=" + std::to_string(draft)), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sales_invoices"), 2);
  EXPECT_EQ(events(draft), "INVOICE_DRAFT_SAVED {}");  // the audit trail stays
}

TEST_F(PaymentDeletion, TheStoredDocumentIsReturnedByteForByte) {
  std::int64_t draft = save(draft_input());
  std::int64_t issued = save(draft_input());
  issue(issued, "FV/1/03/2026");
  // Holds what the JSON reply has to escape (quotes, a backslash, line breaks) besides letters
  // outside ASCII and an XML entity that must not be decoded.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Faktura>\"Łódź\" \\ &amp;</Faktura>\n";
  {
    // The text is bound as a parameter, so its quotes need no escaping. The block releases the
    // lock before the command below goes to the same database.
    auto locked = database->lock();
    ASSERT_TRUE(db_execute(locked.connection, "UPDATE sales_invoices SET fa3_xml=?1 WHERE id=?2", xml, issued));
  }
  CommandReply reply = with_id("get_invoice_fa3_xml", issued);
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(Json::parse(reply.body).get<std::string>(), xml);

  // From here one condition changes at a time: a draft without a document, a document without its
  // hash, then both present on a cancelled invoice. Each is refused, and setting the status to
  // PAID alone makes the document load again.
  EXPECT_EQ(with_id("get_invoice_fa3_xml", draft), CommandReply::failure("i18n:err_backend_database"));
  exec(*database, "UPDATE sales_invoices SET fa3_xml_hash=NULL WHERE id=" + std::to_string(issued));
  EXPECT_EQ(with_id("get_invoice_fa3_xml", issued), CommandReply::failure("i18n:err_backend_database"));
  exec(*database, "UPDATE sales_invoices SET fa3_xml_hash='h', status='CANCELLED' WHERE id=" + std::to_string(issued));
  EXPECT_EQ(with_id("get_invoice_fa3_xml", issued), CommandReply::failure("i18n:err_backend_database"));
  exec(*database, "UPDATE sales_invoices SET status='PAID' WHERE id=" + std::to_string(issued));
  // Taken after the last exec and command, and held to the end of the test for the direct calls.
  auto locked = database->lock();
  auto stored = invoice_fa3_load(locked.connection, kOwner, issued);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->hash, "h");
  // For another owner the load is an error, not an empty document.
  auto other = invoice_fa3_load(locked.connection, kOtherOwner, issued);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().event, "invoice.fa3.load");
}

}  // namespace
}  // namespace kx::invoices::testing
