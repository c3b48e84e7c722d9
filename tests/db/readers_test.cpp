/*
 * Runs hand-written rows through the row readers and compares the typed results and the error
 * kinds. The fixture opens an in-memory SQLite connection; a test prepares a SELECT or VALUES
 * whose column order matches the reader under test, then passes the statement in. Two kinds of bad
 * data are kept apart: a NULL in a required column or a failing step fails the whole read, while
 * an unparseable list, amount or sealed token leaves its field empty and keeps the row. The tests
 * in the Values suite call the parsing and secret helpers directly, without a connection.
 */
#include "db/readers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/temp_database.h"
#include "db/values.h"
#include "platform/secret_protect.h"
#include "support/base64.h"

namespace kx {
namespace {

// An in-memory connection is enough: readers only step statements.
class Readers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sqlite3_open(":memory:", &connection), SQLITE_OK); }
  // Runs after the test body has returned, so its local statements are destroyed first;
  // sqlite3_close answers SQLITE_BUSY while a statement is still unfinalized.
  void TearDown() override { sqlite3_close(connection); }
  // Uses EXPECT because the fatal ASSERT macros need a function returning void. A failed prepare
  // therefore records the SQL text and still goes on to value().
  Statement prepare(const std::string& sql) {
    auto statement = Statement::prepare(connection, sql);
    EXPECT_TRUE(statement) << sql;
    return std::move(statement).value();
  }
  sqlite3* connection = nullptr;
};

TEST_F(Readers, TypedColumnReadsFollowTheStorageClass) {
  // The seven columns have indexes 0 to 6, which makes 7 the first index out of range. In the last
  // blob, C3 opens a two-byte UTF-8 sequence and 28 cannot continue it, so SQLite calls the value
  // TEXT and the reader has to check the bytes itself.
  auto statement = prepare("SELECT 5, 2.5, 'text', NULL, X'00', CAST('zł' AS TEXT), CAST(X'C328' AS TEXT)");
  ASSERT_TRUE(statement.step().value());
  Row row = statement.row();
  using Kind = SqliteError::Kind;
  EXPECT_EQ(row_get_f64(row, 0).value(), 5.0);  // an integer is converted
  EXPECT_EQ(row_get_f64(row, 1).value(), 2.5);
  EXPECT_EQ(row_get_f64(row, 3).error().kind, Kind::InvalidColumnType);
  EXPECT_EQ(row_get_f64(row, 2).error().kind, Kind::InvalidColumnType);
  EXPECT_EQ(row_get_i64(row, 1).error().kind, Kind::InvalidColumnType);  // a REAL is not an integer
  EXPECT_EQ(row_get_i64(row, 0).value(), 5);
  EXPECT_EQ(row_get_opt_i64(row, 3).value(), std::nullopt);
  EXPECT_EQ(row_get_string(row, 2).value(), "text");
  EXPECT_EQ(row_get_string(row, 0).error().kind, Kind::InvalidColumnType);  // no number-to-text conversion
  EXPECT_EQ(row_get_string(row, 3).error().kind, Kind::InvalidColumnType);
  EXPECT_EQ(row_get_opt_string(row, 3).value(), std::nullopt);
  EXPECT_EQ(row_get_opt_string(row, 4).error().kind, Kind::InvalidColumnType);  // a BLOB is not text
  EXPECT_EQ(row_get_string(row, 5).value(), "zł");
  EXPECT_EQ(row_get_string(row, 6).error().kind, Kind::Conversion);  // not UTF-8
  EXPECT_TRUE(row_get_bool(row, 0).value());
  EXPECT_EQ(row_get_bool(row, 1).error().kind, Kind::InvalidColumnType);
  auto beyond = row_get_i64(row, 7);
  EXPECT_EQ(beyond.error().kind, Kind::InvalidColumnIndex);
  EXPECT_EQ(beyond.error().message, "Invalid column index: 7");
  // The wrong-type message has to carry the column index too, or a failure in a wide row could not
  // be traced to its column.
  auto type = row_get_f64(row, 3);
  EXPECT_NE(type.error().message.find("index: 3"), std::string::npos) << type.error().message;
}

TEST_F(Readers, NoRowIsAnEmptyListAndAFailedRowDropsEverything) {
  ASSERT_TRUE(db_exec(connection,
                      "CREATE TABLE print_jobs (id INTEGER, created_at TEXT, kind TEXT, document TEXT, printer TEXT, "
                      "copies INTEGER, engine TEXT, status TEXT, message TEXT, spool_path TEXT)"));
  // Each call prepares a fresh statement, so the read of the empty table leaves no stepping state
  // behind for the later one. The ORDER BY puts the good row 1 ahead of the bad row 2.
  auto select = [&] { return prepare("SELECT * FROM print_jobs ORDER BY id"); };
  auto empty = select();
  EXPECT_TRUE(db_read_print_jobs(empty).value().empty());

  ASSERT_TRUE(db_exec(connection,
                      "INSERT INTO print_jobs VALUES (1, 't', 'label', 'd', NULL, 1, NULL, 'done', NULL, NULL),"
                      " (2, 't', NULL, 'd', NULL, 1, NULL, 'done', NULL, NULL)"));
  auto statement = select();
  // Row 1 reads without trouble before row 2 fails, and the result is still an error, not a list
  // of one job.
  auto read = db_read_print_jobs(statement);
  ASSERT_FALSE(read);  // the NULL kind of row 2 fails the whole read
  EXPECT_EQ(read.error().kind, SqliteError::Kind::InvalidColumnType);
  // Moves the result away, so the checks on read.error() have to come before this line.
  auto converted = db_result(std::move(read), "printing.jobs.read");
  EXPECT_EQ(converted.error().key, AppErrorKey::Database);
  EXPECT_EQ(converted.error().event, "printing.jobs.read");
  // The statement was reset: it can be stepped again from the start.
  EXPECT_TRUE(statement.step().value());
  // Row 2 was the last row, so without the reset the step above would have reported the end
  // instead of returning to id 1.
  EXPECT_EQ(row_get_i64(statement.row(), 0).value(), 1);
}

// A step can fail after earlier ones succeeded: 1 and 2 come back as ids, then the third step
// fails. abs() overflows there because 9223372036854775808 is one more than the largest 64-bit
// integer. Treating the failed step as the end of the rows would return a shortened list as a
// success.
TEST_F(Readers, StepFailureAfterSomeRowsFailsTheRead) {
  // abs() of the smallest integer on the third row is a run-time error.
  auto statement = prepare(
      "WITH r(n) AS (VALUES (1), (2), (3)) SELECT CASE WHEN n < 3 THEN n ELSE abs(-9223372036854775807 - 1) END FROM "
      "r");
  auto ids = db_collect_ids(statement);
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error().kind, SqliteError::Kind::Failure);
  EXPECT_NE(ids.error().message.find("integer overflow"), std::string::npos) << ids.error().message;
}

// A refused row is told apart by its extended code, also on a connection
// that does not hand extended codes back (this one): the message of a
// CHECK names no "UNIQUE", a trigger's may, and neither is a duplicate.
TEST_F(Readers, AConstraintIsToldByItsExtendedCode) {
  ASSERT_TRUE(db_execute(connection,
                         "CREATE TABLE t (id INTEGER PRIMARY KEY, code TEXT UNIQUE, qty INTEGER CHECK (qty >= 0))"));
  // RAISE(ABORT) gives the trigger's own text as the error message, so a search for "UNIQUE" in
  // the message would wrongly count this refusal as a duplicate.
  ASSERT_TRUE(db_execute(connection,
                         "CREATE TRIGGER t_no_x BEFORE INSERT ON t WHEN NEW.code = 'X' "
                         "BEGIN SELECT RAISE(ABORT, 'UNIQUE in words only'); END"));
  // The row both duplicate cases collide with: the first repeats code 'A' under a new id, the
  // second repeats id 1 with a new code.
  ASSERT_TRUE(db_execute(connection, "INSERT INTO t (id, code, qty) VALUES (1, 'A', 1)"));
  struct Case {
    const char* sql;
    bool unique;
  } cases[] = {
      {"INSERT INTO t (id, code, qty) VALUES (2, 'A', 1)", true},    // a UNIQUE column
      {"INSERT INTO t (id, code, qty) VALUES (1, 'B', 1)", true},    // the integer primary key
      {"INSERT INTO t (id, code, qty) VALUES (3, 'C', -1)", false},  // a CHECK
      {"INSERT INTO t (id, code, qty) VALUES (4, 'X', 1)", false},   // a trigger's words
  };
  // A refused insert leaves the table as it was, so the cases do not depend on their order.
  for (const auto& c : cases) {
    auto written = db_execute(connection, c.sql);
    ASSERT_FALSE(written) << c.sql;
    EXPECT_TRUE(written.error().is_constraint()) << c.sql;
    EXPECT_EQ(written.error().is_unique_violation(), c.unique) << c.sql << ": " << written.error().message;
  }
}

TEST_F(Readers, PrintJobIsReprintableOnlyWithItsSpoolFile) {
  testing::TempFolder folder;
  auto spool = folder.path() / "job.pdf";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the reader looks for it.
  std::ofstream(spool) << "%PDF";
  ASSERT_TRUE(db_exec(connection,
                      "CREATE TABLE j (id INTEGER, created_at TEXT, kind TEXT, document TEXT, printer TEXT, "
                      "copies INTEGER, engine TEXT, status TEXT, message TEXT, spool_path TEXT)"));
  auto insert = prepare("INSERT INTO j VALUES (?1, 't', 'label', 'd', 'P', 2, 'cups', 'done', NULL, ?2)");
  // One prepared insert serves all four rows, so it must accept new bindings after each execute.
  // Id goes to ?1 and path to ?2.
  for (auto [id, path] :
       std::vector<std::pair<int, std::optional<std::string>>>{{1, spool.string()},
                                                               {2, (folder.path() / "gone.pdf").string()},
                                                               {3, folder.path().string()},
                                                               {4, std::nullopt}}) {
    ASSERT_TRUE(insert.bind_all(id, path));
    ASSERT_TRUE(insert.execute());
  }
  auto statement = prepare("SELECT * FROM j ORDER BY id");
  auto jobs = db_read_print_jobs(statement).value();
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_TRUE(jobs[0].reprintable);
  EXPECT_FALSE(jobs[1].reprintable);  // deleted
  // The folder does exist, so a check for existence alone would wrongly pass this row.
  EXPECT_FALSE(jobs[2].reprintable);  // a folder
  EXPECT_FALSE(jobs[3].reprintable);  // no path
  EXPECT_EQ(jobs[0].copies, 2);
  EXPECT_EQ(jobs[0].printer, "P");
}

// A bad list costs the pickup its ids but not its row. The array with a number gives no ids at
// all, not the "A" that could be read.
TEST_F(Readers, PickupShipmentListsThatDoNotReadAreEmpty) {
  struct Case {
    const char* shipment_ids;  // SQL literal
    std::vector<std::string> expected;
  } cases[] = {
      {"'[\"A\",\"B\"]'", {"A", "B"}},
      {"' [\"A\"] '", {"A"}},  // white space around the value
      {"NULL", {}},
      {"'not json'", {}},
      {"'{\"a\":1}'", {}},  // an object
      {"'[\"A\",1]'", {}},  // an array holding a number
      {"'[\"A\"] x'", {}},  // trailing characters
  };
  for (const auto& c : cases) {
    // The case text is SQL, quotes included, so that NULL can stand beside the string literals; it
    // is therefore joined into the statement instead of bound.
    auto statement =
        prepare(std::string("SELECT 'login', 'P1', NULL, NULL, NULL, 3, NULL, 'legacy', ") + c.shipment_ids);
    auto pickups = db_read_pickups(statement).value();
    ASSERT_EQ(pickups.size(), 1u);
    EXPECT_EQ(pickups[0].shipment_ids, c.expected) << c.shipment_ids;
    // The count comes from its own column and stays 3 even when the list is empty or holds two
    // ids.
    EXPECT_EQ(pickups[0].shipment_count, 3);
    EXPECT_EQ(pickups[0].provider, "legacy");
  }
}

TEST_F(Readers, OfferAccountFacetsSplitPlatformsAndConvertTheirOwnFailure) {
  auto statement =
      prepare("VALUES ('allegro:a', 'Sklep', 3, 'allegro,,erli'), ('erli:b', '', 1, NULL), ('x', 'y', 1, ' a , b')");
  // The caller names the event and the reader returns the application error itself, so no
  // db_result call is needed, unlike for print jobs.
  auto facets = db_read_offer_account_facets(statement, "offer.list_page.account_facets.read").value();
  ASSERT_EQ(facets.size(), 3u);
  // The empty piece between the two commas is dropped.
  EXPECT_EQ(facets[0].platforms, (std::vector<std::string>{"allegro", "erli"}));
  EXPECT_EQ(facets[0].account_label, "Sklep");
  EXPECT_EQ(facets[1].account_label, std::nullopt);  // an empty label is absent
  EXPECT_TRUE(facets[1].platforms.empty());
  EXPECT_EQ(facets[2].platforms, (std::vector<std::string>{" a ", " b"}));  // not trimmed

  // The NULL label is what fails here, since a NULL platform list was accepted above. An empty
  // label means absent, a NULL one is an error.
  auto failing = prepare("VALUES ('k', NULL, 1, NULL)");
  auto failed = db_read_offer_account_facets(failing, "offer.list_page.account_facets.read");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().key, AppErrorKey::Database);
  EXPECT_EQ(failed.error().event, "offer.list_page.account_facets.read");
}

TEST_F(Readers, AccountsJsonKeepsTheKeyOrderAndNulls) {
  auto statement = prepare("VALUES ('id-1', 'sklep', 'Anna', NULL, NULL, 'Mój sklep')");
  auto accounts = db_read_allegro_accounts_json(statement).value();
  ASSERT_EQ(accounts.size(), 1u);
  // Comparing the dumped text also fixes the key order, which a comparison of JSON values might
  // not notice. Six columns give seven keys because the first fills both integrationId and
  // allegroId, and NULL columns appear as null instead of being left out.
  EXPECT_EQ(accounts[0].dump(),
            R"({"integrationId":"id-1","allegroId":"id-1","login":"sklep","firstName":"Anna","lastName":null,)"
            R"("email":null,"accountName":"Mój sklep"})");
}

TEST_F(Readers, SyncAccountsKeepOnlyTheUnprotectedToken) {
  testing::TempFolder folder;
  // Has to come before the sealing below: neither protect_stored_secret nor the reader is given a
  // protector here, so both depend on this default key folder.
  set_default_secret_key_dir(folder.path() / "keys");
  std::string sealed = protect_stored_secret("access-1").value();
  auto statement = prepare(
      "VALUES ('sklep', ?1, 100, NULL), ('inny', 'plain-token', 200, 'ev-9'), "
      "('zly', 'dpapi:v1:AAAA', 300, NULL)");
  ASSERT_TRUE(statement.bind_all(sealed));
  auto accounts = db_read_allegro_sync_accounts(statement).value();
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(accounts[0].access_token, "access-1");
  EXPECT_EQ(accounts[1].access_token, "plain-token");
  EXPECT_EQ(accounts[1].last_event_id, "ev-9");
  // A token that does not open becomes an empty string and the account stays in the list, so one
  // bad secret does not hide the other accounts.
  EXPECT_EQ(accounts[2].access_token, "");  // does not open: the user signs in again
}

TEST_F(Readers, ErliReturnOrdersParseTheAmount) {
  // Amounts are stored as text. Row 1 needs trimming, row 2 has a decimal comma, row 3 is empty
  // and row 4 is NULL; the last three give no amount without failing the read.
  auto statement = prepare(
      "VALUES (1, 'a', 'e1', NULL, 'Jan', NULL, ' 12.50 ', 'PLN', NULL, NULL), "
      "(2, 'a', 'e2', NULL, 'Jan', NULL, '12,50', NULL, NULL, NULL), "
      "(3, 'a', 'e3', NULL, 'Jan', NULL, '', NULL, NULL, NULL), "
      "(4, 'a', 'e4', NULL, 'Jan', NULL, NULL, NULL, NULL, NULL)");
  auto orders = db_read_erli_return_orders(statement).value();
  ASSERT_EQ(orders.size(), 4u);
  EXPECT_EQ(orders[0].total_to_pay, 12.5);
  EXPECT_EQ(orders[1].total_to_pay, std::nullopt);
  EXPECT_EQ(orders[2].total_to_pay, std::nullopt);
  EXPECT_EQ(orders[3].total_to_pay, std::nullopt);
}

TEST_F(Readers, InvoiceItemsReadRealsFromIntegers) {
  auto statement = prepare(
      "VALUES (1, 1, 'Kubek', NULL, 2, 'szt', 10, '23', 20, 4.6, 24.6, NULL, NULL, NULL, NULL, 'GTU_01', NULL)");
  auto items = db_read_invoice_items(statement).value();
  ASSERT_EQ(items.size(), 1u);
  // The literal 2 is stored as an INTEGER, so this passes through the integer-to-double
  // conversion, while 4.6 is already a REAL.
  EXPECT_EQ(items[0].quantity, 2.0);
  EXPECT_EQ(items[0].tax_amount, 4.6);
  EXPECT_EQ(items[0].gtu, "GTU_01");
  EXPECT_EQ(items[0].discount, std::nullopt);
}

// After trimming, the whole text must be one decimal number. "12 zł" is refused instead of being
// read as 12, and "0x10" is refused although strtod would read it as 16. A leading plus, which
// std::from_chars does not take, is accepted.
TEST(Values, AmountsTrimAndRefuseWhatIsNotANumber) {
  struct Case {
    std::optional<std::string> text;
    std::optional<double> expected;
  } cases[] = {
      {"12.50", 12.5},
      {" 12.50\t", 12.5},
      {"-3", -3.0},
      {"+4", 4.0},
      {"1e2", 100.0},
      {"12,50", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"12 zł", std::nullopt},
      {"0x10", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_optional_amount(c.text), c.expected) << c.text.value_or("<absent>");
}

TEST(Values, StringListsRefuseDeepNesting) {
  // The brackets balance in both texts, so depth alone decides: 128 levels pass and 129 do not.
  std::string deep(129, '[');
  deep += std::string(129, ']');
  EXPECT_FALSE(json_parse_bounded(deep));
  std::string allowed(128, '[');
  allowed += std::string(128, ']');
  EXPECT_TRUE(json_parse_bounded(allowed));
  // An absent list and an empty one stay distinct at this level; the pickup reader is where both
  // end as an empty vector.
  EXPECT_EQ(parse_optional_string_list(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_optional_string_list("[]"), std::vector<std::string>());
}

TEST(Values, StoredSecretsFollowThePrefixRule) {
  testing::TempFolder folder;
  SecretProtector protector(folder.path() / "keys");
  std::string sealed = protect_stored_secret("tajny-token", protector).value();
  // Built by hand from the prefix and the base64 of a sealed blob, so the blob opens correctly and
  // the UTF-8 check is the step that refuses it.
  std::string sealed_not_utf8 =
      std::string(kStoredSecretPrefix) + base64_encode(protector.protect_blob("\xff\xfe").value());
  // A separate key folder gives this protector a different key, so its output is well formed but
  // does not open with the first one.
  SecretProtector stranger(folder.path() / "other");
  std::string foreign = protect_stored_secret("x", stranger).value();
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {sealed, "tajny-token"},
      {"", ""},
      {"plain-token", "plain-token"},  // no prefix: used as stored
      {"dpapi:v1", "dpapi:v1"},        // shorter than the prefix
      {"dpapi:v1:", ""},               // an empty blob does not open
      {"dpapi:v1:not base64!", ""},
      {"dpapi:v1:Zg", ""},                                 // padding missing
      {sealed.substr(0, sealed.size() - 4) + "AAAA", ""},  // tampered
      {foreign, ""},                                       // sealed under another key
      {sealed_not_utf8, ""},                               // opens, but is not UTF-8
  };
  // Failures come back as an empty string, the same as an empty stored value, so a caller cannot
  // tell the two apart.
  for (const auto& c : cases) EXPECT_EQ(unprotect_stored_secret(c.stored, protector), c.expected) << c.stored;
}

}  // namespace
}  // namespace kx
