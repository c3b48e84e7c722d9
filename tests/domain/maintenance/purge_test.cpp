// The order delete cascade, the whole-data purge and the helpers of the
// per-account purges, on a folder shared by two owners.
#include "domain/maintenance/purge.h"

#include <gtest/gtest.h>

#include "domain/maintenance/maintenance_fixture.h"

namespace kx::testing {
namespace {

namespace fs = std::filesystem;

// The same instant as the fixture's clock, in the form with an explicit offset; it fills the time
// columns that play no part in these tests.
constexpr const char* kNow = "2024-06-15T12:00:00+00:00";

// The writers here add the registers the base fixture does not cover, and fill() combines them
// into one complete owner. Tests fill one or both owners, run a cascade or purge, and compare row
// totals: register_rows() must fall to zero for the purged owner while kept_rows() and the other
// owner's totals stay as they were.
class PurgeTest : public MaintenanceFixture {
 protected:
  // A table name cannot be a bound parameter, so it is pasted into the text. The table must have
  // an owner column; child tables without one are counted separately in the tests.
  std::int64_t of_owner(const std::string& table, const char* owner) {
    return count("SELECT COUNT(*) FROM " + table + " WHERE owner = '" + owner + "'");
  }

  // The product comes with a history row and a location row, so a test can tell whether its
  // dependents went or stayed with it.
  std::int64_t add_product(const std::string& owner, const std::string& sku) {
    auto id = insert("INSERT INTO stock_products (owner, sku, name, created_at) VALUES (?1, ?2, 'Kubek', ?3)",
                     {owner, sku, kNow});
    insert("INSERT INTO stock_history (owner, product_id, delta, reason, created_at) VALUES (?1, ?2, 5, 'receipt', ?3)",
           {owner, std::to_string(id), kNow});
    insert(
        "INSERT INTO stock_product_locations (owner, product_id, code, qty, updated_at) VALUES (?1, ?2, 'A-1', 5, ?3)",
        {owner, std::to_string(id), kNow});
    return id;
  }
  void link_product(const std::string& owner, std::int64_t product, const std::string& marketplace,
                    const std::string& offer, const std::string& account) {
    insert(
        "INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id, account) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        {owner, std::to_string(product), marketplace, offer, account});
  }
  std::int64_t add_return(const std::string& owner, std::optional<std::string> label_path) {
    auto id = insert(
        "INSERT INTO customer_returns (owner, customer_name, return_type, status, resolution, reason_code, "
        "requested_at, refund_status, refund_amount, currency, restock_policy, created_at, updated_at, "
        "return_label_path) VALUES (?1, 'Jan', 'RETURN', 'OPEN', 'REFUND', 'OTHER', ?2, 'PENDING', 10, 'PLN', "
        "'MANUAL', ?2, ?2, ?3)",
        {owner, kNow, label_path});
    insert(
        "INSERT INTO customer_return_items (return_id, name, quantity, item_condition, resolution) "
        "VALUES (?1, 'Kubek', 1, 'NEW', 'REFUND')",
        {std::to_string(id)});
    return id;
  }
  // With an invoice id the new document is a CORRECTION that points at that invoice, without one
  // an ordinary INVOICE. The reference is what later makes the corrected invoice impossible to
  // delete first.
  std::int64_t add_invoice(const std::string& owner, std::optional<std::int64_t> corrects) {
    // The amounts agree with each other: 10 net at 23 percent gives 2.3 tax and 12.3 gross, the
    // same in the single item row.
    auto id = insert(
        "INSERT INTO sales_invoices (owner, document_type, status, issue_date, sale_date, seller_name, "
        "seller_address, seller_country, buyer_name, buyer_address, buyer_country, currency, payment_method, "
        "tax_treatment, net_total, tax_total, gross_total, created_at, updated_at, corrected_invoice_id) "
        "VALUES (?1, ?2, 'ISSUED', '2024-06-01', '2024-06-01', 'S', 'A', 'PL', 'B', 'A', 'PL', 'PLN', 'transfer', "
        "'standard', 10, 2.3, 12.3, ?3, ?3, ?4)",
        {owner, corrects ? "CORRECTION" : "INVOICE", kNow,
         corrects ? std::optional(std::to_string(*corrects)) : std::nullopt});
    insert(
        "INSERT INTO sales_invoice_items (invoice_id, position, name, quantity, unit, unit_net, tax_rate, "
        "net_amount, tax_amount, gross_amount) VALUES (?1, 1, 'Kubek', 1, 'szt', 10, '23', 10, 2.3, 12.3)",
        {std::to_string(id)});
    // This table has a text key, built from owner and invoice id to stay unique. The path is just
    // a value in the row; no file is written for it.
    insert(
        "INSERT INTO invoice_attachments (id, owner, invoice_id, file_name, content_type, local_path, sha256, "
        "size_bytes, created_at) VALUES (?1, ?2, ?3, 'a.pdf', 'application/pdf', '/x', 'ff', 1, ?4)",
        {owner + "-att-" + std::to_string(id), owner, std::to_string(id), kNow});
    insert(
        "INSERT INTO invoice_ksef_events (owner, invoice_id, event_type, status, created_at) "
        "VALUES (?1, ?2, 'QUEUED', 'OK', ?3)",
        {owner, std::to_string(id), kNow});
    return id;
  }

  // One owner's data in every register and in the tables the purge keeps.
  void fill(const char* owner) {
    std::string o = owner;
    auto order = add_order(o, {"2024-06-01T00:00:00Z"}, std::nullopt);
    // Shipments and returns each name a label file of their own, so a full purge of one owner has
    // two files to remove.
    write_label(labels / (o + "-shipment.pdf"));
    add_shipment(o, order, (labels / (o + "-shipment.pdf")).string());
    write_label(labels / (o + "-return.pdf"));
    auto returned = add_return(o, (labels / (o + "-return.pdf")).string());
    auto product = add_product(o, o + "-sku");
    link_product(o, product, "allegro", o + "-offer", "shop");
    // The receipt ties a return to a product and has no owner column, so its removal has to follow
    // from the rows it refers to.
    insert("INSERT INTO return_stock_receipts (return_id, product_id, quantity, received_at) VALUES (?1, ?2, 1, ?3)",
           {std::to_string(returned), std::to_string(product), kNow});
    auto original = add_invoice(o, std::nullopt);
    add_invoice(o, original);  // a correction: the original is RESTRICT-protected
    // The profile is inserted before the number sequence that names it. The purge treats them
    // differently: the sequence goes and the profile stays.
    insert(
        "INSERT INTO invoice_seller_profiles (id, owner, display_name, legal_name, nip, street, post_code, city, "
        "created_at, updated_at) VALUES (?1, ?2, 'Sklep', 'Sklep sp. z o.o.', '1234567890', 'Ulica 1', "
        "'00-001', 'Warszawa', ?3, ?3)",
        {o + "-profile", o, kNow});
    insert(
        "INSERT INTO invoice_number_sequences (owner, seller_profile_id, year, month, series) "
        "VALUES (?1, ?2, 2024, 6, 'FV')",
        {o, o + "-profile"});
    insert(
        "INSERT INTO offers (owner, title, sku, status, price_amount, currency, available_quantity, tax_rate, "
        "condition_code, created_at, updated_at) VALUES (?1, 'Kubek', 'K1', 'ACTIVE', 10, 'PLN', 5, '23', 'NEW', "
        "?2, ?2)",
        {o, kNow});
    insert("INSERT INTO offer_image_cache (owner, offer_id, fetched_at) VALUES (?1, 'K1', ?2)", {o, kNow});
    // Although it belongs to an offer, this row is among those the purge keeps, as is the category
    // mapping below.
    insert(
        "INSERT INTO offer_pending_images (owner, offer_id, source_url, position, created_at) "
        "VALUES (?1, 1, 'https://img', 0, ?2)",
        {o, kNow});
    insert(
        "INSERT INTO offer_category_map (owner, source_platform, source_category_id, target_platform, "
        "target_category_id, updated_at) VALUES (?1, 'allegro', '1', 'erli', '2', ?2)",
        {o, kNow});
    insert(
        "INSERT INTO commerce_events (owner, aggregate_type, aggregate_id, event_type, created_at) "
        "VALUES (?1, 'offer', 1, 'saved', ?2)",
        {o, kNow});
    insert(
        "INSERT INTO integration_outbox (owner, platform, aggregate_type, aggregate_id, operation, "
        "idempotency_key, payload_json, created_at, updated_at) VALUES (?1, 'allegro', 'offer', 1, 'push', 'k1', "
        "'{}', ?2, ?2)",
        {o, kNow});
    // The rack refers to the warehouse in the same table, so emptying the table has to handle a
    // parent and its child together.
    auto warehouse = insert(
        "INSERT INTO stock_locations (owner, kind, name, code, created_at) VALUES (?1, 'warehouse', 'Magazyn', 'W', "
        "?2)",
        {o, kNow});
    insert(
        "INSERT INTO stock_locations (owner, parent_id, kind, name, code, created_at) "
        "VALUES (?1, ?2, 'rack', 'Regał', 'W-R1', ?3)",
        {o, std::to_string(warehouse), kNow});
    insert(
        "INSERT INTO integrations (integration_id, login, owner, platform, access_token, refresh_token, "
        "expires_at) VALUES (?1, 'shop', ?2, 'allegro', 'dpapi:v1:x', 'dpapi:v1:y', 0)",
        {o + "-integration", o});
    // The owner is part of the key here, not a column, so this row is checked by its key and not
    // by the totals below.
    insert("INSERT INTO app_settings (key, value) VALUES (?1, '1')", {"retention_enabled:" + o});
  }

  // The owner's rows in every table the whole-data purge empties.
  std::int64_t register_rows(const char* owner) {
    std::int64_t total = 0;
    for (const char* table : {"orders", "shipments", "pickups", "customer_returns", "sales_invoices",
                              "invoice_attachments", "invoice_ksef_events", "invoice_number_sequences", "offers",
                              "offer_image_cache", "commerce_events", "integration_outbox", "stock_products",
                              "stock_history", "stock_product_locations", "stock_product_offers", "stock_locations"})
      total += of_owner(table, owner);
    return total;
  }
  // Rows of tables the purge must leave alone. Compared before and after, so a table that moves
  // between the two lists has to move here too.
  std::int64_t kept_rows(const char* owner) {
    std::int64_t total = 0;
    for (const char* table : {"integrations", "invoice_seller_profiles", "offer_pending_images", "offer_category_map"})
      total += of_owner(table, owner);
    return total;
  }
};

TEST_F(PurgeTest, CascadeRemovesOwnOrdersOnceAndSkipsTheRest) {
  auto mine = add_order(kOwnerA, {"2024-06-01T00:00:00Z"}, std::nullopt);
  add_shipment(kOwnerA, mine, std::nullopt);
  auto theirs = add_order(kOwnerB, {"2024-06-01T00:00:00Z"}, std::nullopt);
  add_shipment(kOwnerB, theirs, std::nullopt);

  auto locked = database->lock();
  // The list holds an own order twice, another owner's order and an id that does not exist. The
  // repeat counts once and the other two are skipped without an error, so the result is 1.
  auto removed = order_delete_with_dependents(locked.connection, kOwnerA, {mine, theirs, 999'999, mine});
  // The lock is given up by hand because the counts below go through the database object again.
  locked.guard.release();
  ASSERT_TRUE(removed) << removed.error().debug();
  EXPECT_EQ(*removed, 1u);

  // Every row of the removed order is gone, detail rows included.
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 1);
  // These detail tables are checked by their total: one row per order was made, so the single row
  // left belongs to the other owner.
  for (const char* table : {"buyers", "delivery", "invoices", "pickup_details", "payment_details"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 1) << table;
  // If the rows of the other owner's order equal all rows of the table, nothing of the removed
  // order is left.
  for (const char* table : {"order_items", "order_platform_params", "order_delivery_overrides", "shipments"})
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE order_db_id = " + std::to_string(theirs)),
              count(std::string("SELECT COUNT(*) FROM ") + table))
        << table;
  EXPECT_EQ(count("SELECT COUNT(*) FROM pickup_shipments"), 1);
}

TEST_F(PurgeTest, CascadeRemovesOnlyTheDetailRowsThatExist) {
  // This order has no detail rows, so its detail ids are empty. The full order added next supplies
  // a buyer row that would be lost if an empty id matched too much.
  auto bare = insert(
      "INSERT INTO orders (account_name, external_order_id, marketplace, owner) "
      "VALUES ('shop', 'bare', 'allegro', 'owner-a')");
  add_order(kOwnerA, {}, std::nullopt);
  auto locked = database->lock();
  auto removed = order_delete_with_dependents(locked.connection, kOwnerA, {bare});
  locked.guard.release();
  EXPECT_EQ(removed.value(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM buyers"), 1);
}

TEST_F(PurgeTest, CascadeFailureLeavesEveryListedOrderWhole) {
  auto first = add_order(kOwnerA, {"2024-06-01T00:00:00Z"}, std::nullopt);
  add_shipment(kOwnerA, first, std::nullopt);
  auto blocked = add_order(kOwnerA, {"2024-06-01T00:00:00Z"}, std::nullopt);
  // The order listed first can be deleted and the second cannot. No transaction is open around
  // this call, so the cascade itself has to undo the first order's removal, its shipment and buyer
  // included.
  exec(*database, "CREATE TEMP TRIGGER keep_order BEFORE DELETE ON orders WHEN old.id = " + std::to_string(blocked) +
                      " BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto locked = database->lock();
  auto removed = order_delete_with_dependents(locked.connection, kOwnerA, {first, blocked});
  locked.guard.release();
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().event, "maintenance.order_delete.delete");
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM order_items"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM buyers"), 2);
}

// The cascade does the work of the foreign keys itself: what refers to a
// removed order or detail row is cleared, and the keys are on again after.
TEST_F(PurgeTest, CascadeLeavesNoDanglingReferenceAndTheKeysOn) {
  auto purged = add_order(kOwnerA, {"2024-06-01T00:00:00Z"}, std::nullopt);
  auto kept = add_order(kOwnerA, {"2024-06-01T00:00:00Z"}, std::nullopt);
  // The kept order shares the purged one's buyer row.
  insert("UPDATE orders SET buyer_id = (SELECT buyer_id FROM orders WHERE id = ?1) WHERE id = ?2",
         {std::to_string(purged), std::to_string(kept)});
  auto invoice = add_invoice(kOwnerA, std::nullopt);
  // The return belongs to the other owner but refers to this owner's order. References are cleared
  // by the order they name, whoever owns the row.
  auto returned = add_return(kOwnerB, std::nullopt);
  insert("UPDATE sales_invoices SET order_db_id = ?1 WHERE id = ?2", {std::to_string(purged), std::to_string(invoice)});
  insert("UPDATE customer_returns SET order_db_id = ?1 WHERE id = ?2",
         {std::to_string(purged), std::to_string(returned)});
  // A pending command has no use without its order, so it is deleted, whereas the invoice and the
  // return stay and lose their reference.
  insert(
      "INSERT INTO pending_shipment_commands (owner, order_db_id, order_id, login, command_id, created_at, "
      "updated_at) VALUES ('owner-a', ?1, 'ext', 'shop', 'cmd-1', 't', 't')",
      {std::to_string(purged)});

  auto locked = database->lock();
  auto removed = order_delete_with_dependents(locked.connection, kOwnerA, {purged});
  locked.guard.release();
  ASSERT_EQ(removed.value(), 1u);
  // The purged order's buyer row is removed even though the kept order shared it, so the kept
  // order must end up with NULL and not with the id of a missing row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM orders WHERE id = " + std::to_string(kept) + " AND buyer_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoices WHERE order_db_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns WHERE order_db_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pending_shipment_commands"), 0);
  // SQLite returns one row for each broken reference, so zero means that none is left anywhere in
  // the database.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
}

// SQLite ignores a change of the foreign_keys setting while a transaction is open, so here the
// cascade has to work with the keys in force.
TEST_F(PurgeTest, CascadeInsideACallersTransactionKeepsTheKeysOn) {
  auto order = add_order(kOwnerA, {"2024-06-01T00:00:00Z"}, std::nullopt);
  add_shipment(kOwnerA, order, std::nullopt);
  auto locked = database->lock();
  ASSERT_TRUE(db_exec(locked.connection, "BEGIN"));
  auto removed = order_delete_with_dependents(locked.connection, kOwnerA, {order});
  // COMMIT fails when no transaction is open, so this also checks that the cascade did not end the
  // caller's transaction.
  ASSERT_TRUE(db_exec(locked.connection, "COMMIT"));
  locked.guard.release();
  EXPECT_EQ(removed.value(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
}

TEST_F(PurgeTest, PurgeAllEmptiesOneOwnersRegistersAndLabelsOnly) {
  fill(kOwnerA);
  fill(kOwnerB);
  write_label(labels / "unknown.pdf");         // no row claims it
  write_label(labels / "sub" / "inside.pdf");  // in a subfolder
  insert("INSERT INTO print_jobs (created_at, kind, document, status) VALUES (?1, 'label', 'a.pdf', 'DONE')", {kNow});
  // Both totals are taken before the purge: the other owner's registers and this owner's kept rows
  // must come out with the same numbers.
  std::int64_t b_registers = register_rows(kOwnerB);
  std::int64_t a_kept = kept_rows(kOwnerA);
  // Without this, a fill that wrote nothing would make the later check for zero pass for no
  // reason.
  ASSERT_GT(register_rows(kOwnerA), 0);

  auto result = purge_all_local_data(app, *database);
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->orders, 1u);
  EXPECT_EQ(result->labels_deleted, 2u);
  EXPECT_EQ(register_rows(kOwnerA), 0);
  // The child tables have no owner column, so totals are used. Each owner had one return item, two
  // invoice items and one receipt, and what remains is the other owner's share.
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_return_items"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_invoice_items"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM return_stock_receipts"), 1);

  // What the purge keeps, and the other owner's everything.
  EXPECT_EQ(kept_rows(kOwnerA), a_kept);
  EXPECT_EQ(register_rows(kOwnerB), b_registers);
  // Print jobs carry no owner, so they cannot be assigned to the one being purged and stay.
  EXPECT_EQ(count("SELECT COUNT(*) FROM print_jobs"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_settings WHERE key = 'retention_enabled:owner-a'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_settings WHERE key = 'srv_user_id'"), 1);
  EXPECT_FALSE(fs::exists(labels / "owner-a-shipment.pdf"));
  EXPECT_FALSE(fs::exists(labels / "owner-a-return.pdf"));
  EXPECT_TRUE(fs::exists(labels / "owner-b-shipment.pdf"));
  EXPECT_TRUE(fs::exists(labels / "owner-b-return.pdf"));
  // The purge deletes the files its rows name and does not sweep the folder, so a file that no row
  // claims survives, at the top or in a subfolder.
  EXPECT_TRUE(fs::exists(labels / "unknown.pdf"));
  EXPECT_TRUE(fs::exists(labels / "sub" / "inside.pdf"));

  // A second run finds no rows and reports zeros, although files are still lying in the label
  // folder.
  auto again = purge_all_local_data(app, *database);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->orders, 0u);
  EXPECT_EQ(again->labels_deleted, 0u);
}

TEST_F(PurgeTest, PurgeAllFailureRemovesNothing) {
  fill(kOwnerA);
  std::int64_t before = register_rows(kOwnerA);
  // The failure comes from one register among many, so equal totals afterwards mean that the
  // deletes in the other registers were undone as well.
  exec(*database,
       "CREATE TEMP TRIGGER keep_stock BEFORE DELETE ON stock_products BEGIN SELECT RAISE(ABORT, 'kept'); END");
  auto result = purge_all_local_data(app, *database);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().key, AppErrorKey::Database);
  EXPECT_EQ(result.error().event, "maintenance.purge_all.delete");
  EXPECT_EQ(register_rows(kOwnerA), before);
  EXPECT_TRUE(fs::exists(labels / "owner-a-shipment.pdf"));
  // The keys must be on again after a failure too, not just after a completed purge.
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
}

TEST_F(PurgeTest, PurgeAllKeepsEverythingWhileAnotherOwnerStillRefersToIt) {
  fill(kOwnerA);
  std::int64_t before = register_rows(kOwnerA);
  // Another owner's correction of one of this owner's invoices.
  auto invoice = count("SELECT MIN(id) FROM sales_invoices WHERE owner = 'owner-a'");
  // MIN(id) picked the original, since fill() adds it before its correction. The other owner's
  // correction now refers to it, and that row is not the purge's to delete, so the invoice cannot
  // go and the purge gives up as a whole.
  add_invoice(kOwnerB, invoice);
  auto result = purge_all_local_data(app, *database);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().event, "maintenance.purge_all.protected");
  EXPECT_EQ(register_rows(kOwnerA), before);
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
}

TEST_F(PurgeTest, PurgeAllLeavesNoDanglingReference) {
  fill(kOwnerA);
  fill(kOwnerB);
  // Both owners are filled, so a reference from a remaining row to a removed one would show up in
  // the check as well.
  ASSERT_TRUE(purge_all_local_data(app, *database));
  EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
}

TEST_F(PurgeTest, PurgeAllNeedsASignedInOwnerAndADataFolder) {
  fill(kOwnerA);
  // A copy, so the fixture's context keeps its folder. The owner is still signed in at this point,
  // which leaves the empty folder as the one reason to fail.
  AppContext no_folder = app;
  no_folder.data_dir.clear();
  EXPECT_EQ(purge_all_local_data(no_folder, *database).error().event, "maintenance.data_dir");
  sign_out();
  EXPECT_EQ(purge_all_local_data(app, *database).error().key, AppErrorKey::ServerNoSession);
  // Both refusals must come before any delete, so the rows are still there.
  EXPECT_GT(register_rows(kOwnerA), 0);
}

TEST_F(PurgeTest, IntegrationLookupIsScopedToTheOwner) {
  fill(kOwnerA);
  fill(kOwnerB);
  insert(
      "INSERT INTO integrations (integration_id, login, owner, platform, access_token, refresh_token, expires_at) "
      "VALUES ('no-platform', 'x', 'owner-a', NULL, '', '', 0)");
  auto found = integration_platform_login(*database, kOwnerA, "owner-a-integration");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::pair<std::string, std::string>{"allegro", "shop"}));
  // The id exists, but under the other owner, and gives the same empty answer as an unknown one.
  // The row without a platform is treated alike, since no complete pair can be made from it.
  EXPECT_FALSE(integration_platform_login(*database, kOwnerA, "owner-b-integration"));
  EXPECT_FALSE(integration_platform_login(*database, kOwnerA, "missing"));
  EXPECT_FALSE(integration_platform_login(*database, kOwnerA, "no-platform"));
  // This comes last because the lock stays marked for the rest of the test. The lookup answers
  // with nothing here; it has no way to report the error.
  database->mutex().mark_poisoned();
  EXPECT_FALSE(integration_platform_login(*database, kOwnerA, "owner-a-integration"));
}

TEST_F(PurgeTest, StockLinkPurgeKeepsProductsOthersStillUse) {
  // Four products differ in what still holds them: nothing beyond this account, a link from a
  // second account, a receipt from a return, and another owner with the same marketplace and
  // account name.
  auto only_here = add_product(kOwnerA, "only-here");
  link_product(kOwnerA, only_here, "allegro", "o1", "shop");
  link_product(kOwnerA, only_here, "allegro", "o2", "shop");
  auto shared = add_product(kOwnerA, "shared");
  link_product(kOwnerA, shared, "allegro", "o3", "shop");
  link_product(kOwnerA, shared, "allegro", "o4", "second-shop");
  auto received = add_product(kOwnerA, "received");
  link_product(kOwnerA, received, "allegro", "o5", "shop");
  auto returned = add_return(kOwnerA, std::nullopt);
  insert("INSERT INTO return_stock_receipts (return_id, product_id, quantity, received_at) VALUES (?1, ?2, 1, ?3)",
         {std::to_string(returned), std::to_string(received), kNow});
  auto theirs = add_product(kOwnerB, "theirs");
  link_product(kOwnerB, theirs, "allegro", "o6", "shop");

  auto locked = database->lock();
  auto removed = purge_account_stock_links(locked.connection, kOwnerA, "allegro", "shop");
  locked.guard.release();
  ASSERT_TRUE(removed) << removed.error().debug();
  // Products are counted, not links: the first product had two links to the account and still adds
  // just one.
  EXPECT_EQ(*removed, 1u);

  // The product table is searched by its own id and the others by product_id. The name is made a
  // std::string first, because comparing two char pointers would compare addresses.
  auto rows_of = [&](const char* table, std::int64_t product) {
    return count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE " +
                 (std::string(table) == "stock_products" ? "id" : "product_id") + " = " + std::to_string(product));
  };
  EXPECT_EQ(rows_of("stock_products", only_here), 0);
  EXPECT_EQ(rows_of("stock_history", only_here), 0);
  EXPECT_EQ(rows_of("stock_product_locations", only_here), 0);
  EXPECT_EQ(rows_of("stock_products", shared), 1);
  // The link of the second account is the one that remains; the account's own link to this product
  // is gone.
  EXPECT_EQ(rows_of("stock_product_offers", shared), 1);
  // Protected by the return's receipt: stays whole, history and places too.
  EXPECT_EQ(rows_of("stock_products", received), 1);
  EXPECT_EQ(rows_of("stock_history", received), 1);
  EXPECT_EQ(rows_of("stock_product_locations", received), 1);
  // The protected product still loses its link to the account, so protection covers the product
  // and its stock records but not the link.
  EXPECT_EQ(rows_of("stock_product_offers", received), 0);
  EXPECT_EQ(rows_of("stock_products", theirs), 1);
  EXPECT_EQ(rows_of("stock_product_offers", theirs), 1);
}

}  // namespace
}  // namespace kx::testing
