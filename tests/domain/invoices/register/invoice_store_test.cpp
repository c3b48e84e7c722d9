// The invoice store through list_invoices and get_invoice_for_order: order
// of the list, lines, stored values read back, damaged rows, owners, and the
// order's live invoice.
#include "domain/invoices/invoice_store.h"

#include "domain/invoices/register/invoices_fixture.h"

namespace kx::invoices::testing {
namespace {

// Reads invoices through the list and order commands and through the by-id reader. The rows are
// written with plain SQL, which skips the save checks and so allows values a save would refuse,
// such as an unknown status or an infinite total. The commands read for the signed-in account and
// reply with a key on failure, while the by-id reader is given an owner and returns the exact
// event and detail.
class InvoiceStore : public InvoiceFixture {
 protected:
  // A bare invoice row of `owner`, then `changes` (an SQL SET list); its id.
  std::int64_t insert(const std::string& issue_date, const std::string& changes = "",
                      const std::string& owner = kOwner) {
    // Invoice kind, KSeF status and the FA(3) payload are not set here; the read-back test expects
    // VAT, NOT_SENT and {} for them.
    exec(*database,
         "INSERT INTO sales_invoices (owner, document_type, status, issue_date, sale_date, seller_name, "
         "seller_address, seller_country, buyer_name, buyer_address, buyer_country, currency, payment_method, "
         "tax_treatment, net_total, tax_total, gross_total, created_at, updated_at) VALUES ('" +
             owner + "', 'INVOICE', 'DRAFT', '" + issue_date +
             "', '2026-01-01', 'S', 'SA', 'PL', 'B', 'BA', 'PL', 'PLN', 'TRANSFER', 'DOMESTIC', 10, 2.3, 12.3, "
             "'2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')");
    std::int64_t id = count("SELECT max(id) FROM sales_invoices");
    // The changes are pasted into the statement as they are, so text values must bring their own
    // quotes.
    if (!changes.empty()) exec(*database, "UPDATE sales_invoices SET " + changes + " WHERE id=" + std::to_string(id));
    return id;
  }
  // One order row of the owner; its id.
  std::int64_t order(const std::string& external_id) {
    exec(*database, "INSERT INTO orders (account_name, external_order_id, marketplace, owner) VALUES ('sklep', '" +
                        external_id + "', 'allegro', '" + kOwner + "')");
    return count("SELECT max(id) FROM orders");
  }
  // Ids in the order the command lists them. A failed reply is recorded as a test failure and
  // gives an empty list, so an error body is not parsed.
  std::vector<std::int64_t> listed_ids() {
    CommandReply reply = call("list_invoices");
    EXPECT_TRUE(reply.ok) << reply.body;
    std::vector<std::int64_t> ids;
    if (reply.ok)
      for (const auto& entry : Json::parse(reply.body)) ids.push_back(entry["id"]);
    return ids;
  }
};

TEST_F(InvoiceStore, ListsEveryInvoiceNewestIssueDateFirstThenHighestId) {
  // With no invoices the command succeeds with an empty array.
  EXPECT_EQ(call("list_invoices"), CommandReply::success("[]"));
  std::int64_t a = insert("2026-02-01");
  std::int64_t b = insert("2026-02-03");
  std::int64_t c = insert("2026-02-01", "status='CANCELLED'");
  std::int64_t d = insert("2026-01-15", "document_type='CORRECTION'");
  // The newest date of all, so it would head the list if other owners' rows were not left out.
  insert("2026-05-01", "", kOtherOwner);
  // The later date first whatever the id; equal dates by id, highest first;
  // cancelled invoices and corrections are listed too.
  EXPECT_EQ(listed_ids(), (std::vector<std::int64_t>{b, c, a, d}));
}

TEST_F(InvoiceStore, ReadsStoredValuesBack) {
  // 1e999 is beyond the range of a double, so SQLite stores infinity. JSON cannot express that,
  // and the total is read back as null.
  std::int64_t id = insert("2026-02-01", "buyer_company=2, currency_rate=NULL, gross_total=1e999");
  // Position 2 is inserted before position 1, so reading in insertion order would put "Drugi"
  // first and fail the check below.
  exec(*database,
       "INSERT INTO sales_invoice_items (invoice_id, position, name, quantity, unit, unit_net, tax_rate, "
       "net_amount, tax_amount, gross_amount, discount) VALUES (" +
           std::to_string(id) + ", 2, 'Drugi', 1, 'szt.', 5, '8', 5, 0.4, 5.4, NULL), (" + std::to_string(id) +
           ", 1, 'Pierwszy', 2, 'szt.', 10, '23', 20, 4.6, 24.6, 1)");
  Json invoice = this->invoice(id);
  EXPECT_EQ(invoice["buyerCompany"], true);  // stored 2
  EXPECT_TRUE(invoice["currencyRate"].is_null());
  EXPECT_TRUE(invoice["grossTotal"].is_null());  // not finite
  EXPECT_EQ(invoice["ksefStatus"], "NOT_SENT");
  EXPECT_EQ(invoice["invoiceKind"], "VAT");
  EXPECT_EQ(invoice["fa3PayloadJson"], "{}");
  ASSERT_EQ(invoice["items"].size(), 2u);
  EXPECT_EQ(invoice["items"][0]["name"], "Pierwszy");
  EXPECT_EQ(invoice["items"][0]["discount"], 1.0);
  EXPECT_TRUE(invoice["items"][1]["discount"].is_null());
  // Pins the number of keys in the invoice JSON; adding or removing a field means changing this
  // count.
  EXPECT_EQ(invoice.size(), 74u);

  std::int64_t bare = insert("2026-02-02", "buyer_company=0");
  EXPECT_EQ(this->invoice(bare)["buyerCompany"], false);
  // An invoice without lines has an empty array here, not null.
  EXPECT_EQ(this->invoice(bare)["items"], Json::array());
}

TEST_F(InvoiceStore, AnUnknownStoredTextFailsTheWholeList) {
  // A healthy row beside the damaged one: the list fails as a whole instead of skipping the bad
  // row.
  insert("2026-02-01");
  const std::pair<const char*, const char*> damages[] = {
      {"status = 'draft'", "unknown invoice status: draft"},
      {"document_type = 'FAKTURA'", "unknown invoice document type: FAKTURA"},
      {"invoice_kind = 'vat'", "unknown FA(3) invoice kind: vat"},
      {"ksef_status = 'SENT'", "unknown KSeF status: SENT"},
      {"tax_treatment = ''", "unknown tax treatment: "},
  };
  std::int64_t damaged = insert("2026-02-02");
  for (const auto& [change, detail] : damages) {
    SCOPED_TRACE(change);
    // Puts the five columns back to valid values first, so each pass carries only its own damage.
    exec(*database,
         "UPDATE sales_invoices SET document_type='INVOICE', invoice_kind='VAT', status='DRAFT', "
         "ksef_status='NOT_SENT', tax_treatment='DOMESTIC' WHERE id=" +
             std::to_string(damaged));
    exec(*database, std::string("UPDATE sales_invoices SET ") + change + " WHERE id=" + std::to_string(damaged));
    EXPECT_EQ(call("list_invoices"), CommandReply::failure("i18n:err_invoice_operation"));
    // Taken after the command call and released at the end of each pass, so no command or exec
    // call runs while this test holds the lock.
    auto locked = database->lock();
    auto loaded = invoice_get_by_id(locked.connection, kOwner, damaged);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().event, "invoice.model.invalid");
    // The detail quotes the stored text. Matching is case-sensitive ('draft' and 'vat' are
    // unknown), and an empty value leaves nothing after the colon.
    EXPECT_EQ(loaded.error().detail, detail);
  }
}

TEST_F(InvoiceStore, ReadsByIdOnlyTheOwnersInvoices) {
  std::int64_t mine = insert("2026-02-01");
  std::int64_t theirs = insert("2026-02-01", "", kOtherOwner);
  auto locked = database->lock();
  EXPECT_TRUE(invoice_get_by_id(locked.connection, kOwner, mine));
  auto other = invoice_get_by_id(locked.connection, kOwner, theirs);
  ASSERT_FALSE(other);
  // Another owner's invoice gets the same event as a missing one, so the reply does not reveal
  // that the id exists.
  EXPECT_EQ(other.error().event, "invoice.not_found");
  EXPECT_EQ(other.error().key, AppErrorKey::Invoice);
}

TEST_F(InvoiceStore, TheOrdersLiveInvoice) {
  std::int64_t only_correction = order("A-1");
  insert("2026-02-01", "document_type='CORRECTION', order_db_id=" + std::to_string(only_correction));
  std::int64_t only_cancelled = order("A-2");
  insert("2026-02-01", "status='CANCELLED', order_db_id=" + std::to_string(only_cancelled));
  std::int64_t cancelled_and_draft = order("A-3");
  insert("2026-02-01", "status='CANCELLED', order_db_id=" + std::to_string(cancelled_and_draft));
  // Allowed beside the cancelled invoice of the same order, because a cancelled one does not count
  // as live.
  std::int64_t draft = insert("2026-02-02", "order_db_id=" + std::to_string(cancelled_and_draft));

  // Having no live invoice is a success with null, not an error; a correction alone does not count
  // either.
  EXPECT_EQ(call("get_invoice_for_order", {{"orderId", only_correction}}), CommandReply::success("null"));
  EXPECT_EQ(call("get_invoice_for_order", {{"orderId", only_cancelled}}), CommandReply::success("null"));
  CommandReply live = call("get_invoice_for_order", {{"orderId", cancelled_and_draft}});
  ASSERT_TRUE(live.ok) << live.body;
  EXPECT_EQ(Json::parse(live.body)["id"], draft);

  // The order goes; its invoice stays, unlinked.
  exec(*database, "DELETE FROM orders WHERE id=" + std::to_string(cancelled_and_draft));
  EXPECT_TRUE(this->invoice(draft)["orderDbId"].is_null());
}

TEST_F(InvoiceStore, WithoutASignedInAccountNothingIsRead) {
  exec(*database, "DELETE FROM app_settings WHERE key = 'srv_user_id'");
  for (const char* name : {"list_invoices", "list_invoice_seller_profiles"})
    EXPECT_EQ(call(name), CommandReply::failure("i18n:err_server_no_session")) << name;
  EXPECT_EQ(call("get_invoice_for_order", {{"orderId", 1}}), CommandReply::failure("i18n:err_server_no_session"));
  // There is still no session, yet the reply is about the argument, so argument types are checked
  // before the account is looked up.
  EXPECT_EQ(call("get_invoice_for_order", {{"orderId", "1"}}),
            CommandReply::failure("invalid args `orderId` for command `get_invoice_for_order`: invalid type: string "
                                  "\"1\", expected i64"));
}

TEST_F(InvoiceStore, TheIssuedAuditPayloadIsEscapedJson) {
  EXPECT_EQ(invoice_audit_number_payload("FV/1/03/2026"), R"({"number":"FV/1/03/2026"})");
  // A quote and a backslash would break the JSON if pasted in raw. Parsing the payload back shows
  // that the number survives unchanged.
  std::string payload = invoice_audit_number_payload("A\"B\\C");
  EXPECT_EQ(payload, R"({"number":"A\"B\\C"})");
  EXPECT_EQ(Json::parse(payload)["number"], "A\"B\\C");
}

}  // namespace
}  // namespace kx::invoices::testing
