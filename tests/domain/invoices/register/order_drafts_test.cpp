// Drafts from orders: the live-invoice check, lines with the offers' VAT
// rates, the delivery line, the buyer's names and address, the seller's
// active profile, dates and payment; a draft saves as it comes.
#include "domain/invoices/order_drafts.h"

#include "domain/invoices/register/invoices_fixture.h"

namespace kx::invoices::testing {
namespace {

// Rows of one order; a column left empty stays NULL.
struct OrderRows {
  // The two strings are matched position by position, so a test that appends a column must append
  // its value too. Values are spliced into SQL as they stand, so text brings its own quotes and a
  // bare NULL stays a NULL.
  std::string order_columns = "account_name, external_order_id, marketplace, owner";
  std::string order_values = "'sklep', 'A-1', 'allegro', 'owner-a'";
  std::string invoice, buyer, delivery, payment;  // "col, col|value, value" or empty: no row
};

// Builds orders straight in SQL and reads the result in two ways: draft() goes through the router
// as a client would, failure() calls the domain function to see the error that the command reply
// hides.
class OrderDrafts : public InvoiceFixture {
 protected:
  // Inserts a detail row from "columns|values"; its id, or "NULL" without one.
  std::string detail(const std::string& table, const std::string& spec) {
    // The word goes unquoted into the INSERT of order(), where it becomes an SQL NULL and leaves
    // the order without that detail row.
    if (spec.empty()) return "NULL";
    auto bar = spec.find('|');
    // The split is at the first bar: the column list cannot hold one, while a value after it
    // could.
    exec(*database, "INSERT INTO " + table + " (" + spec.substr(0, bar) + ") VALUES (" + spec.substr(bar + 1) + ")");
    // The highest id is the row just inserted, which holds as long as nothing else is written to
    // the table between the two statements.
    return std::to_string(count("SELECT max(id) FROM " + table));
  }
  // The detail rows go in first because the order row stores their ids.
  std::int64_t order(const OrderRows& rows) {
    std::string invoice = detail("invoices", rows.invoice);
    std::string buyer = detail("buyers", rows.buyer);
    std::string delivery = detail("delivery", rows.delivery);
    std::string payment = detail("payment_details", rows.payment);
    exec(*database, "INSERT INTO orders (" + rows.order_columns +
                        ", invoice_id, buyer_id, delivery_id, "
                        "payment_detail_id) VALUES (" +
                        rows.order_values + ", " + invoice + ", " + buyer + ", " + delivery + ", " + payment + ")");
    return count("SELECT max(id) FROM orders");
  }
  // The price is written as quoted text and the quantity as a bare literal. A test can therefore
  // store a price that does not read as a number, such as "49,99", while the quantity must be
  // valid SQL.
  void item(std::int64_t order_id, const std::string& offer, const std::string& name, const std::string& quantity,
            const std::string& price, const std::string& bought_at = "2026-02-27T08:00:00Z") {
    exec(*database,
         "INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, price, currency, "
         "bought_at) VALUES (" +
             std::to_string(order_id) + ", '" + offer + "', '" + name + "', " + quantity + ", '" + price +
             "', 'PLN', '" + bought_at + "')");
  }
  // The default account is the one OrderRows gives its orders. An offer lends its VAT rate to a
  // line only when the account matches as well as the offer id, so a test of a mismatch passes
  // another account.
  void offer(const std::string& external_id, const std::string& rate, const std::string& account = "sklep") {
    exec(*database,
         "INSERT INTO offers (owner, source_platform, account_name, external_offer_id, marketplace, title, "
         "sku, status, sync_status, price_amount, currency, available_quantity, tax_rate, condition_code, "
         "revision, created_at, updated_at) VALUES ('owner-a', 'allegro', '" +
             account + "', '" + external_id + "', 'allegro', 'T', 'S', 'ACTIVE', 'SYNCED', 1, 'PLN', 1, '" + rate +
             "', 'NEW', 1, 'x', 'x')");
  }
  // On a failed reply the test is marked as failed and a null Json comes back, so the caller's
  // later checks fail as well instead of parsing an error text.
  Json draft(std::int64_t order_id) {
    CommandReply reply = call("invoice_draft_from_order", {{"orderId", order_id}});
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.ok ? Json::parse(reply.body) : Json();
  }
  // Gives "event: detail" of the error, or "ok". The command turns these errors into a general
  // i18n key, so only this direct call can tell one cause from another. The lock is held until the
  // method returns.
  std::string failure(std::int64_t order_id) {
    auto locked = database->lock();
    auto made = invoice_draft_from_order(locked.connection, kOwner, order_id, clock.now_utc());
    return made ? "ok" : std::string(made.error().event) + ": " + made.error().detail;
  }
};

// Fills every source a draft draws on, checks the draft field by field, then saves it and follows
// the order through the states of its invoice.
TEST_F(OrderDrafts, AFullDraft) {
  OrderRows rows;
  // Appends to both strings in step; the delivery cost is gross and stored as text.
  rows.order_columns += ", currency, delivery_cost";
  rows.order_values += ", 'PLN', '15.99'";
  rows.invoice =
      "company, tax_id, street, zip_code, city, country|'Hurtownia Kubek', '5260250274', 'Polna 1', "
      "'00-001', 'Warszawa', 'PL'";
  rows.buyer = "buyer_first_name, buyer_last_name, buyer_email, buyer_phone|'Anna', 'Nowak', 'a@example.pl', '600'";
  rows.delivery = "delivery_method_name|'Kurier'";
  rows.payment = "payment_finished_at|'2026-02-27T09:00:00Z'";
  std::int64_t id = order(rows);
  offer("o-8", "8");
  offer("o-zw", "zw");
  // Only this line has a purchase date of its own, the other two keep the default 2026-02-27, so
  // the expected sale date can come from nowhere else. Its net price is 123.00 / 1.23 = 100.00.
  item(id, "o-23", "Kubek", "2", "123.00", "2024-02-29T23:30:00Z");  // no offer row: "23"
  item(id, "o-8", "Talerz", "1", "10.80");
  item(id, "o-zw", "Książka", "1", "49,99");  // a decimal comma does not read
  exec(*database,
       "INSERT INTO invoice_seller_profiles (id, owner, display_name, legal_name, nip, street, post_code, "
       "city, country, email, bank_account, issue_place, active, created_at, updated_at) VALUES ('p1', "
       "'owner-a', 'Sklep', 'Kartonik sp. z o.o.', '5260250274', 'Długa 2', '90-001', 'Łódź', 'PL', "
       "'biuro@example.pl', 'PL61109010140000071219812874', 'Łódź', 1, 'x', 'x')");

  Json d = draft(id);
  // Pins the number of keys, so a field added to or dropped from the draft fails here even if no
  // check below names it.
  EXPECT_EQ(d.size(), 56u);
  EXPECT_TRUE(d["id"].is_null());
  EXPECT_EQ(d["documentType"], "INVOICE");
  EXPECT_EQ(d["invoiceKind"], "VAT");
  EXPECT_EQ(d["orderDbId"], id);
  EXPECT_EQ(d["externalOrderId"], "A-1");
  EXPECT_EQ(d["issueDate"], "2026-03-01");
  // Fourteen days after the issue date, which is the day of the still clock.
  EXPECT_EQ(d["dueDate"], "2026-03-15");
  EXPECT_EQ(d["saleDate"], "2024-02-29");  // the stored text's date part, as stored
  EXPECT_EQ(d["sellerProfileId"], "p1");
  EXPECT_EQ(d["sellerName"], "Kartonik sp. z o.o.");
  // The seller's post code and city are joined by a space, while the buyer's address below puts a
  // comma between them.
  EXPECT_EQ(d["sellerAddress"], "Długa 2, 90-001 Łódź");
  EXPECT_EQ(d["sellerTaxId"], "5260250274");
  EXPECT_EQ(d["sellerEmail"], "biuro@example.pl");
  EXPECT_TRUE(d["sellerPhone"].is_null());
  EXPECT_EQ(d["issuePlace"], "Łódź");
  EXPECT_EQ(d["bankAccount"], "PL61109010140000071219812874");
  // The company of the invoice request wins over Anna Nowak in the buyer row. The e-mail still
  // comes from the buyer row, as the request has none, so each field finds its own source.
  EXPECT_EQ(d["buyerName"], "Hurtownia Kubek");
  EXPECT_EQ(d["buyerCompany"], true);
  EXPECT_EQ(d["buyerTaxId"], "5260250274");
  EXPECT_EQ(d["buyerAddress"], "Polna 1, 00-001, Warszawa");
  EXPECT_EQ(d["buyerEmail"], "a@example.pl");
  // Paid on the marketplace: the buyer's document asks for nothing more.
  EXPECT_EQ(d["paymentMethod"], "MARKETPLACE");
  EXPECT_EQ(d["paymentState"], "PAID");
  // The date part of payment_finished_at, not the day the draft is made.
  EXPECT_EQ(d["paymentDate"], "2026-02-27");
  EXPECT_EQ(d["taxTreatment"], "DOMESTIC");
  EXPECT_EQ(d["fa3PayloadJson"], "{}");
  // Unit prices are net, worked back from the stored gross: 123.00 / 1.23 = 100, 10.80 / 1.08 = 10
  // and, for the delivery, 15.99 / 1.23 = 13. The unreadable price gives 0 and keeps its line. The
  // sku is the external offer id, not the sku 'S' of the offer row, and the delivery line has
  // none.
  const Json expected_items = Json::parse(R"([
    {"name":"Kubek","sku":"o-23","quantity":2.0,"unit":"szt.","unitNet":100.0,"taxRate":"23","ean":null,"pkwiu":null,"cn":null,"pkob":null,"gtu":null,"discount":null},
    {"name":"Talerz","sku":"o-8","quantity":1.0,"unit":"szt.","unitNet":10.0,"taxRate":"8","ean":null,"pkwiu":null,"cn":null,"pkob":null,"gtu":null,"discount":null},
    {"name":"Książka","sku":"o-zw","quantity":1.0,"unit":"szt.","unitNet":0.0,"taxRate":"zw","ean":null,"pkwiu":null,"cn":null,"pkob":null,"gtu":null,"discount":null},
    {"name":"Kurier","sku":null,"quantity":1.0,"unit":"usł.","unitNet":13.0,"taxRate":"23","ean":null,"pkwiu":null,"cn":null,"pkob":null,"gtu":null,"discount":null}])");
  EXPECT_EQ(d["items"], expected_items);

  // The draft saves as it comes; the order then has its invoice.
  std::int64_t saved = save(d);
  // The lines add up to 246.00 (200 + 46 VAT), 10.80, 0 and 15.99 (13 + 2.99), so the total agrees
  // with the gross amounts of the order, 272.79.
  EXPECT_EQ(invoice(saved)["grossTotal"], 272.79);
  // The saved invoice is still a draft here, and a draft already blocks a second one for the same
  // order.
  EXPECT_EQ(failure(id), "invoice.order_draft.duplicate: an invoice for this order already exists");
  for (const char* status : {"ISSUED", "PAID"}) {
    exec(*database, std::string("UPDATE sales_invoices SET status='") + status + "'");
    EXPECT_EQ(failure(id), "invoice.order_draft.duplicate: an invoice for this order already exists");
  }
  // A cancelled invoice no longer counts as live, so the order can be invoiced again.
  exec(*database, "UPDATE sales_invoices SET status='CANCELLED'");
  EXPECT_EQ(failure(id), "ok");
}

// Shows the fallbacks when an order has no lines, no detail rows and no seller profile: names and
// joined addresses become empty strings, countries PL, the currency PLN and the sale date today,
// while optional fields are null.
TEST_F(OrderDrafts, ABareOrder) {
  std::int64_t id = order(OrderRows{});
  Json d = draft(id);
  EXPECT_EQ(d["items"], Json::array());
  EXPECT_EQ(d["saleDate"], "2026-03-01");
  EXPECT_EQ(d["currency"], "PLN");
  EXPECT_EQ(d["buyerName"], "");
  EXPECT_EQ(d["buyerCompany"], false);
  EXPECT_EQ(d["buyerAddress"], "");
  EXPECT_TRUE(d["buyerStreet"].is_null());
  EXPECT_EQ(d["buyerCountry"], "PL");
  EXPECT_EQ(d["paymentMethod"], "TRANSFER");
  EXPECT_EQ(d["paymentState"], "UNPAID");
  EXPECT_TRUE(d["paymentDate"].is_null());
  EXPECT_EQ(d["sellerName"], "");
  EXPECT_EQ(d["sellerAddress"], "");
  EXPECT_EQ(d["sellerCountry"], "PL");
  EXPECT_TRUE(d["sellerProfileId"].is_null());
  EXPECT_TRUE(d["sellerTaxId"].is_null());
  // Nothing to invoice and nobody to invoice: the save refuses it.
  EXPECT_EQ(call("save_invoice", {{"input", d}}), CommandReply::failure("i18n:err_invoice_operation"));
}

// Paid without a payment time: an order the marketplace confirmed that was
// paid online, on its purchase date; cash on delivery, an order awaiting
// payment and a cancelled one stay unpaid.
TEST_F(OrderDrafts, PaidStateWithoutAPaymentTime) {
  struct Case {
    const char* status;
    const char* payment_type;
    const char* method;
    const char* state;
  };
  // Each unpaid case changes one input of the first: the payment type, the delivery method's name,
  // then the status twice. The order counts as paid only when all three agree, and "za pobraniem"
  // in the method's name is enough to deny it.
  for (const Case& c : {Case{"CONFIRMED", "ONLINE", "Paczkomat InPost", "PAID"},
                        Case{"CONFIRMED", "CASH_ON_DELIVERY", "Paczkomat InPost", "UNPAID"},
                        Case{"CONFIRMED", "ONLINE", "Kurier DPD za pobraniem", "UNPAID"},
                        Case{"PENDING_PAYMENT", "ONLINE", "Paczkomat InPost", "UNPAID"},
                        Case{"CANCELED", "ONLINE", "Paczkomat InPost", "UNPAID"}}) {
    SCOPED_TRACE(std::string(c.status) + " " + c.payment_type + " " + c.method);
    // Every round inserts the order 'A-1' again, so the rows of the round before go first, the
    // lines ahead of the order they point to.
    exec(*database, "DELETE FROM order_items");
    exec(*database, "DELETE FROM orders");
    OrderRows rows;
    rows.order_columns += ", canonical_status";
    rows.order_values += std::string(", '") + c.status + "'";
    // The payment row has a type but no payment_finished_at, so the state has to be worked out
    // from the other columns.
    rows.payment = std::string("payment_type|'") + c.payment_type + "'";
    rows.delivery = std::string("delivery_method_name|'") + c.method + "'";
    std::int64_t id = order(rows);
    item(id, "o-1", "Kubek", "1", "49.00", "2026-02-20T18:00:00Z");
    Json d = draft(id);
    EXPECT_EQ(d["paymentState"], c.state);
    if (std::string(c.state) == "PAID") {
      // With no payment time the purchase date of the line stands in for it, not the clock's
      // 2026-03-01.
      EXPECT_EQ(d["paymentDate"], "2026-02-20");
      EXPECT_EQ(d["paymentMethod"], "MARKETPLACE");
    } else {
      EXPECT_TRUE(d["paymentDate"].is_null());
      EXPECT_EQ(d["paymentMethod"], "TRANSFER");
    }
  }
}

TEST_F(OrderDrafts, BuyerNamesAndAddress) {
  struct Case {
    const char* note;
    std::string invoice, buyer, delivery;
    const char* name;
    bool company;
    const char* address;
  };
  // An empty spec means that source has no row at all, so each case shows which source is used
  // when the others are missing or blank. A company of spaces counts as missing, but an empty
  // first name counts as given: "Anna" is not taken from the delivery, and the name is "Nowak"
  // without a leading space.
  const Case cases[] = {
      {"a blank invoice company passes to the buyer's", "company|'  '", "buyer_company_name|'Firma B'", "", "Firma B",
       true, ""},
      {"the buyer's empty first name wins over the delivery's", "", "buyer_first_name, buyer_last_name|'', 'Nowak'",
       "delivery_first_name|'Anna'", "Nowak", false, ""},
      {"names from the invoice request", "first_name, last_name|'Jan', 'Kowalski'", "", "", "Jan Kowalski", false, ""},
      {"the delivery company counts", "", "", "delivery_company|'Dostawca'", "Dostawca", true, ""},
      {"street and city without a post code", "street, city|'Polna 1', 'Gdańsk'", "", "", "", false, "Polna 1, Gdańsk"},
      {"the buyer's address when the request has none", "",
       "buyer_street, buyer_zip_code, buyer_city|'Lipowa 2', '80-001', 'Gdańsk'", "", "", false,
       "Lipowa 2, 80-001, Gdańsk"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    OrderRows rows;
    // The orders of earlier rounds stay in the database, so each round takes an external id of its
    // own.
    rows.order_values = "'sklep', 'N-" + std::to_string(++n) + "', 'allegro', 'owner-a'";
    rows.invoice = c.invoice;
    rows.buyer = c.buyer;
    rows.delivery = c.delivery;
    Json d = draft(order(rows));
    EXPECT_EQ(d["buyerName"], c.name);
    EXPECT_EQ(d["buyerCompany"], c.company);
    EXPECT_EQ(d["buyerAddress"], c.address);
  }
}

TEST_F(OrderDrafts, DeliveryLinesAndSaleDates) {
  struct Case {
    const char* cost;
    std::string delivery;
    std::size_t lines;
    const char* name;
  };
  // Zero, NULL, unreadable and negative costs add no delivery line. Without a method name the line
  // is called "Dostawa", even when a delivery company is known. The lines column counts one item
  // and the delivery; the second item is added in the check below.
  const Case cases[] = {
      {"'0.00'", "", 1, nullptr}, {"NULL", "", 1, nullptr},     {"'abc'", "", 1, nullptr},
      {"'-5'", "", 1, nullptr},   {"'9.99'", "", 2, "Dostawa"}, {"'9.99'", "delivery_company|'X'", 2, "Dostawa"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cost);
    OrderRows rows;
    rows.order_columns += ", delivery_cost";
    rows.order_values = "'sklep', 'D-" + std::to_string(++n) + "', 'allegro', 'owner-a', " + c.cost;
    rows.delivery = c.delivery;
    std::int64_t id = order(rows);
    // Only the date of this item is passed over: the item itself still becomes a line, and the
    // sale date comes from the next one.
    item(id, "o-1", "Kubek", "1", "12.30", "2026-02");  // too short: passed over
    item(id, "o-2", "Talerz", "1", "12.30", "2026-02-20T23:59:59+01:00");
    Json d = draft(id);
    // Two items make 2 lines without a delivery (1 + 1) and 3 with one (2 + 1).
    EXPECT_EQ(d["items"].size(), c.lines + 1);
    if (c.name) {
      EXPECT_EQ(d["items"].back()["name"], c.name);
    }
    EXPECT_EQ(d["saleDate"], "2026-02-20");
  }
}

TEST_F(OrderDrafts, FailuresAndOwners) {
  OrderRows theirs;
  theirs.order_values = "'sklep', 'B-1', 'allegro', 'owner-b'";
  std::int64_t other = order(theirs);
  // Another owner's order gives the same error as one that does not exist, so the reply does not
  // reveal that the id is taken.
  EXPECT_EQ(failure(other), "invoice.order_draft.not_found: order not found");
  // No order has this id yet; the check must stay ahead of the next insert, which could take it.
  EXPECT_EQ(failure(other + 1), "invoice.order_draft.not_found: order not found");
  std::int64_t id = order(OrderRows{});
  // The quantity 1.5 sets this line apart from the ones that read well; a bought_at too short for
  // a date is merely passed over. A bad line fails the whole draft instead of being left out.
  exec(*database,
       "INSERT INTO order_items (order_db_id, external_offer_id, product_name, quantity, price, currency, "
       "bought_at) VALUES (" +
           std::to_string(id) + ", 'o', 'Kubek', 1.5, '1', 'PLN', 'x')");
  // Compares just the 26 characters of the event and its separator, leaving the wording of the
  // detail free to change.
  EXPECT_EQ(failure(id).substr(0, 26), "invoice.order_draft.item: ");
  EXPECT_EQ(call("invoice_draft_from_order", {{"orderId", id}}), CommandReply::failure("i18n:err_backend_database"));
  // An offer of another account gives no rate.
  std::int64_t plain = order(OrderRows{.order_values = "'sklep', 'C-1', 'allegro', 'owner-a'"});
  // Owner and offer id match and only the account differs, so the line falls back to "23" instead
  // of taking the offer's 8.
  offer("o-8", "8", "inne-konto");
  item(plain, "o-8", "Talerz", "1", "12.30");
  EXPECT_EQ(draft(plain)["items"][0]["taxRate"], "23");
}

TEST_F(OrderDrafts, TheDueDateCrossesTheYear) {
  // Fourteen days from 20 December run past its 31 days: 20 + 14 - 31 gives 3 January of the next
  // year.
  clock.set(WallTime{} + std::chrono::seconds{1'797'760'800});  // 2026-12-20T10:00:00Z
  Json d = draft(order(OrderRows{}));
  EXPECT_EQ(d["issueDate"], "2026-12-20");
  EXPECT_EQ(d["dueDate"], "2027-01-03");
}

}  // namespace
}  // namespace kx::invoices::testing
