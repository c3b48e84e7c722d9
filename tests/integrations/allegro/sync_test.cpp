// Order synchronisation against the Allegro stand-in and a migrated
// register: first window, event pages, cursor rules and account outcomes.

#include "integrations/allegro/sync.h"

#include <gtest/gtest.h>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/allegro/order_shipments.h"
#include "support/json/reply_writer.h"
#include "support/log.h"

namespace kx::allegro {
namespace {

using fakes::FakeReply;

// The command's reply of a run.
std::string reply_of(const AllegroSyncResult& result) {
  // Tests compare this text whole, so the order of the keys counts as well as the values.
  json::ReplyWriter out;
  write_allegro_sync_result_json(result, out);
  return out.take();
}

// Gives each test a new migrated register and a fake Allegro server of its own. The signed-in
// owner set here is the one add_account writes into its rows. The clock moves by hand, so the
// window's dates and the token expiries are exact. Tests that loop over several cases make a local
// server for each case and empty the tables themselves, since the register lasts for the whole
// test.
class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    services.endpoints = {allegro.base_url(), "https://allegro.example", "kartonix-test"};
    services.clock = &clock;
    // Notes each login it is asked for, in order, and reads token_failure at the time of the call,
    // so a test can change the outcome between two runs.
    services.token_source = [this](std::string_view login) -> StepResult<std::string> {
      token_requests.push_back(std::string(login));
      if (token_failure) return step_fail(*token_failure);
      return std::string("fresh-token");
    };
  }

  // An Allegro account of the owner; `expires_in` counted from the clock.
  void add_account(const std::string& login, std::optional<std::string> cursor = std::nullopt,
                   std::int64_t expires_in = 3600, const std::string& token = "stored-token",
                   const std::string& platform = "allegro") {
    // The expiry is stored as absolute seconds counted from the manual clock, not the system's, so
    // a token with 59 or 60 seconds left has exactly that when the run looks at it.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock.now_utc().time_since_epoch()).count();
    // The values are joined into the SQL as they are, so a login, cursor or token passed here must
    // not contain a single quote. No cursor is stored as NULL, which sends the account through the
    // first window. The display name, "Sklep " and the login, can be used as an account filter.
    kx::testing::exec(*database,
                      "INSERT INTO integrations (integration_id, login, owner, platform, last_event_id, "
                      "access_token, refresh_token, expires_at, display_name) VALUES ('" +
                          platform + "-" + login + "', '" + login + "', 'owner-a', '" + platform + "', " +
                          (cursor ? "'" + *cursor + "'" : std::string("NULL")) + ", '" + token + "', 'r', " +
                          std::to_string(now + expires_in) + ", 'Sklep " + login + "')");
  }
  std::string cursor_of(const std::string& login, const std::string& platform = "allegro") {
    // The lock is held until the function returns, so it covers the statement from prepare to
    // finalize.
    auto locked = database->lock();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(locked.connection,
                       "SELECT COALESCE(last_event_id, '<null>') FROM integrations WHERE login = ?1 AND platform = ?2",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, login.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, platform.c_str(), -1, SQLITE_TRANSIENT);
    // The column's text belongs to the statement, so it is copied into the string before finalize
    // frees it. "<null>" and "<no row>" keep an account without a cursor apart from an account
    // that is missing.
    std::string value = sqlite3_step(statement) == SQLITE_ROW
                            ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                            : "<no row>";
    sqlite3_finalize(statement);
    return value;
  }
  std::int64_t orders_stored() { return kx::testing::query_i64(*database, "SELECT COUNT(*) FROM orders"); }
  // One event page replied once: events first..last-1 (0-based), event i
  // for form i + 1.
  void enqueue_event_page(int first, int last) {
    nlohmann::json events = nlohmann::json::array();
    for (int i = first; i < last; ++i) {
      events.push_back(
          {{"id", allegro.event_id(i)}, {"order", {{"checkoutForm", {{"id", "form-" + std::to_string(i + 1)}}}}}});
    }
    // The reply is used for one request and ignores the cursor sent with it, so a test may start
    // from a cursor the server does not know. Later requests get the server's own answer.
    allegro.server().enqueue("GET", "/order/events", FakeReply::json(200, nlohmann::json{{"events", events}}.dump()));
  }

  // Members are destroyed in reverse order, so with the folder declared first, the register is
  // released before its directory goes.
  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::AllegroFake allegro;
  AllegroSyncServices services;
  // The logins a new token was asked for, in order; a stored token that is still good leaves no
  // entry.
  std::vector<std::string> token_requests;
  // When set, the token source fails with this error; when empty, it gives "fresh-token".
  std::optional<StepError> token_failure;
};

TEST_F(SyncTest, FirstSyncPagesThroughTheWindowAndTakesTheLatestEventReadBeforeIt) {
  allegro.seed_forms(250);
  // Read before the run, as the cursor the run is expected to store.
  const std::string latest = *allegro.latest_event_id();
  // An order that changes while the pages are read: its event comes after
  // the cursor taken, so the next run meets it.
  allegro.server().handle("GET", "/order/checkout-forms",
                          [&, first = true](const fakes::RecordedRequest& request) mutable {
                            // The extra event comes with the first page, when the window is
                            // already being read. A cursor taken after the pages would include
                            // this event, and the change to form-7 would be missed by the next
                            // run.
                            if (first) {
                              first = false;
                              allegro.add_event_for("form-7");
                            }
                            auto query = fakes::query_of(request.target);
                            // The backfill's readings after the window: none of these forms is sent.
                            if (query.contains("fulfillment.shipmentSummary.lineItemsSent")) {
                              return FakeReply::json(200, R"({"checkoutForms":[]})");
                            }
                            std::size_t offset = std::stoul(query.find("offset")->second);
                            nlohmann::json forms = nlohmann::json::array();
                            // A page holds at most 100 forms: offsets 0 and 100 give full pages,
                            // and offset 200 gives the last 50, a short page that ends the
                            // listing.
                            for (std::size_t i = offset; i < 250 && forms.size() < 100; ++i) {
                              fakes::CheckoutFormSeed seed;
                              seed.id = "form-" + std::to_string(i + 1);
                              forms.push_back(fakes::make_checkout_form(seed, static_cast<int>(i)));
                            }
                            return FakeReply::json(200, nlohmann::json{{"checkoutForms", forms}}.dump());
                          });
  add_account("sklep");
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  EXPECT_EQ(result->accounts_synced, 1u);
  EXPECT_EQ(result->total_fetched, 250u);
  EXPECT_EQ(result->total_saved, 250u);
  EXPECT_EQ(orders_stored(), 250);
  EXPECT_EQ(cursor_of("sklep"), latest);
  // Shows that the late event really was added; without it the cursor check above would pass
  // wherever the cursor was read.
  EXPECT_NE(latest, *allegro.latest_event_id());

  auto pages = allegro.server().requests_to("GET", "/order/checkout-forms");
  ASSERT_EQ(pages.size(), 5u);  // the window's three, then one per backfill reading
  EXPECT_TRUE(fakes::query_of(pages[3].target).contains("updatedAt.gte"));
  auto query = fakes::query_of(pages[2].target);
  EXPECT_EQ(query.find("offset")->second, "200");
  EXPECT_EQ(query.find("limit")->second, "100");
  // The window ends at the clock's time and starts 14 days earlier: 15 February to 1 March.
  EXPECT_EQ(query.find("lineItems.boughtAt.lte")->second, "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(query.find("lineItems.boughtAt.gte")->second, "2026-02-15T10:00:00.000Z");
  // The stored token has an hour left, so it is sent as it is and the token source is not asked.
  EXPECT_EQ(pages[0].header("Authorization"), "Bearer stored-token");
  EXPECT_TRUE(token_requests.empty());
}

TEST_F(SyncTest, EachAccountTokenSeesItsOwnForms) {
  // Each token has its own forms and events. The id prefixes keep the sets apart in the register,
  // where equal ids would hide a mix-up between accounts.
  allegro.account("token-a").seed_forms(2, "2026-02-27T08:30:00.000Z", "a-");
  allegro.account("token-b").seed_forms(3, "2026-02-27T08:30:00.000Z", "b-");
  allegro.seed_forms(7);  // served to tokens without a set of their own
  add_account("a", std::nullopt, 3600, "token-a");
  add_account("b", std::nullopt, 3600, "token-b");
  add_account("c", std::nullopt, 3600, "token-c");
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  // 2 forms for "a", 3 for "b", and the shared 7 for "c", whose token has no set of its own.
  EXPECT_EQ(result->total_saved, 12u);
  EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM orders WHERE external_order_id LIKE 'b-%'"), 3);
  // The cursor must come from the account's own events, not from those of the shared set.
  EXPECT_EQ(cursor_of("a"), *allegro.account("token-a").latest_event_id());
}

TEST_F(SyncTest, CursorUpdateTouchesOnlyTheAllegroRow) {
  add_account("sklep");
  // Same login, other platform: an update that matched the login alone would overwrite this cursor
  // too.
  add_account("sklep", "erli-cursor", 3600, "t", "erli");
  allegro.seed_forms(1);
  ASSERT_TRUE(allegro_sync_orders(*database, services, std::nullopt).has_value());
  EXPECT_EQ(cursor_of("sklep"), allegro.event_id(0));
  EXPECT_EQ(cursor_of("sklep", "erli"), "erli-cursor");
}

TEST_F(SyncTest, FullEventPageLeadsToASecondRequestAndFormsAreFetchedOncePerPage) {
  allegro.seed_forms(1);
  // Together with the form's own event 0 this makes events 0 to 1000. Starting after event 0, the
  // run gets exactly 1000, a full page, and has to ask again in case there are more.
  for (int i = 0; i < 1000; ++i) allegro.add_event_for("form-1");
  add_account("sklep", allegro.event_id(0));
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  auto pages = allegro.server().requests_to("GET", "/order/events");
  ASSERT_EQ(pages.size(), 2u);
  // The second request continues from the last event of the first page and finds nothing after it.
  EXPECT_EQ(fakes::query_of(pages[1].target).find("from")->second, allegro.event_id(1000));
  // A thousand events for one form lead to a single fetch, and total_fetched counts that form
  // once.
  EXPECT_EQ(allegro.server().requests_to("GET", "/order/checkout-forms/form-1").size(), 1u);
  EXPECT_EQ(result->total_fetched, 1u);
  EXPECT_EQ(cursor_of("sklep"), allegro.event_id(1000));
}

TEST_F(SyncTest, FailureOnTheFifthFormSavesTheFourthEvent) {
  allegro.seed_forms(8);
  // reply() sets a standing answer, unlike enqueue(), so each retry meets the 500 as well.
  allegro.server().reply("GET", "/order/checkout-forms/form-5", FakeReply::json(500, "{}"));
  add_account("sklep", "ev-000000");
  enqueue_event_page(0, 8);
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().key, AppErrorKey::OrderSync);
  EXPECT_EQ(result.error().detail, "Błąd pobierania zamówienia form-5: 500 Internal Server Error");
  EXPECT_EQ(orders_stored(), 4);
  // Event i belongs to form i + 1, so the event of form-4, the last one stored, is number 3.
  EXPECT_EQ(cursor_of("sklep"), allegro.event_id(3));
  // The first try and five retries. The waits go through the manual clock, so the test does not
  // sit through them.
  EXPECT_EQ(allegro.server().requests_to("GET", "/order/checkout-forms/form-5").size(), 6u);  // with retries
  // Forms fetched ahead of the failing one are dropped, never stored.
  EXPECT_EQ(kx::testing::query_i64(*database,
                                   "SELECT COUNT(*) FROM orders WHERE external_order_id IN "
                                   "('form-1', 'form-2', 'form-3', 'form-4')"),
            4);
}

// The forms of a page are stored together; a save that fails among them
// keeps the ones before it and the cursor before its event.
TEST_F(SyncTest, StoreFailureAmongAPageKeepsTheOrdersBeforeItAndTheirCursor) {
  allegro.seed_forms(6);
  add_account("sklep", "ev-000000");
  enqueue_event_page(0, 6);
  // The trigger refuses one form of the page and leaves the others alone, so the failure comes in
  // the middle of the storing, with all the fetches already done.
  kx::testing::exec(*database,
                    "CREATE TRIGGER refuse_form3 BEFORE INSERT ON orders WHEN NEW.external_order_id = 'form-3' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().key, AppErrorKey::OrderSync);
  // The error carries a translation key; the trigger's own text, "refused", is not in it.
  EXPECT_EQ(result.error().detail, "i18n:err_backend_database");
  EXPECT_EQ(kx::testing::query_i64(*database,
                                   "SELECT COUNT(*) FROM orders WHERE external_order_id IN "
                                   "('form-1', 'form-2')"),
            2);
  // With the check above this means exactly form-1 and form-2: forms 4 to 6 were fetched but are
  // not stored past the failure.
  EXPECT_EQ(orders_stored(), 2);
  // The refused form must not leave item rows that point at no order.
  EXPECT_EQ(kx::testing::query_i64(*database,
                                   "SELECT COUNT(*) FROM order_items WHERE order_db_id NOT IN "
                                   "(SELECT id FROM orders)"),
            0);
  // Event 1 belongs to form-2, the last form stored. A later cursor would lose form-3 for good.
  EXPECT_EQ(cursor_of("sklep"), allegro.event_id(1));

  // Once the cause is gone, the next run resumes there and stores the rest.
  kx::testing::exec(*database, "DROP TRIGGER refuse_form3");
  // Events 2 to 5, as the server would send them after the stored cursor; they carry forms 3 to 6.
  enqueue_event_page(2, 6);
  auto again = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_EQ(fakes::query_of(allegro.server().requests_to("GET", "/order/events").back().target).find("from")->second,
            allegro.event_id(1));
  EXPECT_EQ(orders_stored(), 6);
  EXPECT_EQ(cursor_of("sklep"), allegro.event_id(5));
}

TEST_F(SyncTest, RejectedCursorResetsAndRunsTheWindow) {
  allegro.seed_forms(3);
  // The server does not know this cursor and refuses it. The run then reads the window as a first
  // sync would, which is where the three forms come from, and ends with a valid cursor.
  add_account("sklep", "unknown-event");
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  EXPECT_EQ(result->total_saved, 3u);
  EXPECT_EQ(cursor_of("sklep"), *allegro.latest_event_id());
}

TEST_F(SyncTest, MissingFormIsSkippedAndIdsAreEscapedInPaths) {
  allegro.seed_forms(1);
  // This id has characters that would start a query or a fragment if they went into the path as
  // they are. No form exists under it, so the fetch gets a 404.
  allegro.add_event_for("gone?x=1#y");
  add_account("sklep", allegro.event_id(0));
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  // The missing form counts as fetched but not as saved.
  EXPECT_EQ(result->total_fetched, 1u);
  EXPECT_EQ(result->total_saved, 0u);
  // The lookup takes the decoded path, while target holds what was sent: ? as %3F, = as %3D and #
  // as %23. One request means the 404 is not retried.
  auto sent = allegro.server().requests_to("GET", "/order/checkout-forms/gone?x=1#y");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/order/checkout-forms/gone%3Fx%3D1%23y");
  // The cursor moves past the missing form, so the next run does not meet its event again.
  EXPECT_EQ(cursor_of("sklep"), allegro.event_id(1));
}

TEST_F(SyncTest, TokensAndAccountOutcomes) {
  allegro.seed_forms(1);
  // The limit lies between these accounts: 59 seconds left asks for a new token, 60 still uses the
  // stored one. An empty token is replaced although its expiry is an hour away.
  add_account("a-expiring", std::nullopt, 59);
  add_account("b-empty", std::nullopt, 3600, "");
  add_account("c-fresh", std::nullopt, 60);
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(token_requests, (std::vector<std::string>{"a-expiring", "b-empty"}));
  // All three accounts see the same single form, so the totals count it three times although it is
  // one order.
  EXPECT_EQ(reply_of(*result), R"({"accountsSynced":3,"totalFetched":3,"totalSaved":3,"failedPlatforms":[],)"
                               R"("setAside":[],"formsWithoutId":0})");

  // A token failure of this kind belongs to the account: the two that need a token are listed as
  // failed and the run still succeeds through the third. The blank filter works as no filter. The
  // totals are zero because there are no events after the cursors of the first run.
  token_failure = StepError::telling(AppErrorKey::MarketplaceTokenUnavailable);
  auto second = allegro_sync_orders(*database, services, "  ");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->failed_platforms, (std::vector<std::string>{"allegro:a-expiring", "allegro:b-empty"}));
  EXPECT_EQ(second->accounts_synced, 1u);
  EXPECT_EQ(reply_of(*second), R"({"accountsSynced":1,"totalFetched":0,"totalSaved":0,)"
                               R"("failedPlatforms":["allegro:a-expiring","allegro:b-empty"],)"
                               R"("setAside":[],"formsWithoutId":0})");

  // An unreachable account server is not put down to the account but ends the run with its own
  // error. The filter here matches the display name.
  token_failure = StepError{StepFailure::Failed, "i18n:err_server_unavailable", 0, AppErrorKey::ServerUnavailable};
  auto third = allegro_sync_orders(*database, services, "Sklep b-empty");
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(third.error().key, AppErrorKey::ServerUnavailable);

  // A filter that matches no account has an error of its own, which repeats the filter, instead of
  // an empty success.
  auto none = allegro_sync_orders(*database, services, "nobody");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().event, "allegro.orders.sync.no_accounts");
  EXPECT_EQ(none.error().detail, "no Allegro accounts available for order sync; account_filter=nobody");
}

// Broken replies of one form: a body that does not read sets the form aside
// and the cursor passes it; a dropped connection fails the account and the
// cursor stops before the form's event.
TEST_F(SyncTest, BrokenFormRepliesSetTheFormAsideOrKeepTheCursorBeforeIt) {
  struct Case {
    const char* name;
    FakeReply reply;
    bool set_aside;
  } cases[] = {
      {"wrong types", FakeReply::json(200, R"({"id": 5, "status": []})"), true},
      {"truncated body", FakeReply::json(200, R"({"id":"form-2","messageToSeller":nul)"), true},
      {"dropped connection", FakeReply::dropped(), false},
  };
  for (const auto& c : cases) {
    // A new server for each case starts its events and recorded requests afresh; the deletes below
    // do the same for the register, so the same login can be added again.
    fakes::AllegroFake local;
    local.seed_forms(3);
    local.server().reply("GET", "/order/checkout-forms/form-2", c.reply);
    services.endpoints.api_base = local.base_url();
    kx::testing::exec(*database, "DELETE FROM integrations");
    kx::testing::exec(*database, "DELETE FROM orders");
    kx::testing::exec(*database, "DELETE FROM allegro_set_aside_forms");
    add_account("sklep", "start");
    // The page is built here because enqueue_event_page uses the fixture's server, not the local
    // one.
    local.server().enqueue(
        "GET", "/order/events", FakeReply::json(200, [&] {
          nlohmann::json events = nlohmann::json::array();
          for (int i = 0; i < 3; ++i) {
            events.push_back(
                {{"id", local.event_id(i)}, {"order", {{"checkoutForm", {{"id", "form-" + std::to_string(i + 1)}}}}}});
          }
          return nlohmann::json{{"events", events}}.dump();
        }()));
    auto result = allegro_sync_orders(*database, services, std::nullopt);
    if (c.set_aside) {
      ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().debug();
      ASSERT_EQ(result->set_aside.size(), 1u) << c.name;
      // The id comes from the event, since one body holds the number 5 as its id and the other is
      // cut off.
      EXPECT_EQ(result->set_aside[0].order_id, "form-2") << c.name;
      EXPECT_FALSE(result->set_aside[0].reason.empty()) << c.name;
      // form-1 and form-3, on either side of the one set aside.
      EXPECT_EQ(orders_stored(), 2) << c.name;
      EXPECT_EQ(cursor_of("sklep"), local.event_id(2)) << c.name;
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().key, AppErrorKey::OrderSync) << c.name;
      // Just form-1: the run stops at form-2, so form-3 is not stored and the cursor stays at
      // form-1's event.
      EXPECT_EQ(orders_stored(), 1) << c.name;
      EXPECT_EQ(cursor_of("sklep"), local.event_id(0)) << c.name;
      // A lost connection says nothing about the form itself, so the form is not listed; the next
      // run meets its event again.
      EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM allegro_set_aside_forms"), 0) << c.name;
    }
  }
}

// Shapes of a checkout form that the reader refuses although Allegro may
// send them (members its description marks optional), one per form.
nlohmann::json unreadable_form(const std::string& id, int shape) {
  fakes::CheckoutFormSeed seed;
  seed.id = id;
  auto form = fakes::make_checkout_form(seed, shape);
  // The shape repeats every three: 0 drops the first line's purchase time, 1 drops the fulfillment
  // and 2 leaves it there as null. The rest of the form is valid, so the reader has one thing to
  // refuse.
  switch (shape % 3) {
    case 0: form["lineItems"][0].erase("boughtAt"); break;
    case 1: form.erase("fulfillment"); break;
    default: form["fulfillment"] = nullptr; break;
  }
  return form;
}

// Keeps the order of the list, so a comparison checks the order as well as the ids.
std::vector<std::string> order_ids(const std::vector<SetAsideOrder>& orders) {
  std::vector<std::string> ids;
  for (const auto& order : orders) ids.push_back(order.order_id);
  return ids;
}

TEST_F(SyncTest, WindowWithThreeUnreadableFormsStoresTheOthersAndNamesThem) {
  allegro.seed_forms(97);
  for (int i = 0; i < 3; ++i) allegro.put_form(unreadable_form("bad-" + std::to_string(i + 1), i));
  add_account("sklep");
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  EXPECT_EQ(result->accounts_synced, 1u);
  // 97 readable forms and 3 that are not: those set aside count as fetched but not as saved.
  EXPECT_EQ(result->total_fetched, 100u);
  EXPECT_EQ(result->total_saved, 97u);
  EXPECT_EQ(orders_stored(), 97);
  // Unreadable forms do not hold the cursor back; the list keeps them for a later try.
  EXPECT_EQ(cursor_of("sklep"), *allegro.latest_event_id());
  ASSERT_EQ(order_ids(result->set_aside), (std::vector<std::string>{"bad-1", "bad-2", "bad-3"}));
  // The reasons follow shapes 0, 1 and 2 of unreadable_form. Only the beginning is compared, since
  // more text follows it.
  EXPECT_TRUE(result->set_aside[0].reason.starts_with("missing field `boughtAt`")) << result->set_aside[0].reason;
  EXPECT_TRUE(result->set_aside[1].reason.starts_with("missing field `fulfillment`")) << result->set_aside[1].reason;
  EXPECT_TRUE(result->set_aside[2].reason.starts_with("invalid type: null, expected struct Fulfillment"))
      << result->set_aside[2].reason;
  EXPECT_EQ(result->set_aside[0].account, "sklep");
  const std::string reply = reply_of(*result);
  // The command's reply names the account and the form, so the user can find the order that was
  // left out.
  EXPECT_NE(reply.find(R"("setAside":[{"account":"sklep","orderId":"bad-1","reason":"missing field `boughtAt`)"),
            std::string::npos)
      << reply;
}

// The 5th form of a page does not read: the others are stored and the
// cursor moves past it; repaired, it is stored by the next run before the
// event road, and the list is empty again.
TEST_F(SyncTest, UnreadableFormOnTheEventRoadIsPassedAndStoredOnceRepaired) {
  allegro.seed_forms(8);
  const nlohmann::json good = fakes::make_checkout_form({.id = "form-5"}, 4);
  // Replaces the seeded form-5 with one that has no fulfillment; the readable copy above is kept
  // for the repair.
  allegro.put_form(unreadable_form("form-5", 1), false);
  add_account("sklep", "ev-000000");
  enqueue_event_page(0, 8);
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  EXPECT_EQ(result->total_fetched, 8u);
  EXPECT_EQ(orders_stored(), 7);
  EXPECT_EQ(cursor_of("sklep"), allegro.event_id(7));
  EXPECT_EQ(order_ids(result->set_aside), (std::vector<std::string>{"form-5"}));

  allegro.put_form(good, false);
  allegro.server().clear_requests();
  // The cursor already stands at event 7, past form-5, so the form can only come back through the
  // list of those set aside.
  auto again = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_EQ(orders_stored(), 8);
  EXPECT_TRUE(again->set_aside.empty());
  EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM allegro_set_aside_forms"), 0);
  // One saved order is the repaired form; the other seven are not stored again.
  EXPECT_EQ(again->total_saved, 1u);
  // The listed form is fetched (and stored) before the event road starts.
  std::vector<std::string> order_side;
  for (const auto& request : allegro.server().requests()) {
    // Requests under /sale/ are left out because pictures may be fetched between the two steps
    // compared below, and the query is cut so that only the path counts.
    if (!request.target.starts_with("/sale/")) order_side.push_back(request.target.substr(0, request.target.find('?')));
  }
  ASSERT_GE(order_side.size(), 2u);
  EXPECT_EQ(order_side[0], "/order/checkout-forms/form-5");
  EXPECT_EQ(order_side[1], "/order/events");
}

// What a form's own refusal does on the event road: a 4xx about the form
// sets it aside (tried once, no retries) and the cursor passes it; a 401 is
// the account's and fails it before the form.
TEST_F(SyncTest, RefusedFormRepliesSetTheFormAsideButNotAnUnauthorisedOne) {
  struct Case {
    int status;
    bool set_aside;
  } cases[] = {{400, true}, {403, true}, {410, true}, {422, true}, {401, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fakes::AllegroFake local;
    local.seed_forms(3);
    // A standing reply: had the run retried, it would have met the same status again and the
    // request count below would be higher than one.
    local.server().reply("GET", "/order/checkout-forms/form-2", FakeReply::json(c.status, "{}"));
    services.endpoints.api_base = local.base_url();
    kx::testing::exec(*database, "DELETE FROM integrations");
    kx::testing::exec(*database, "DELETE FROM orders");
    kx::testing::exec(*database, "DELETE FROM allegro_set_aside_forms");
    add_account("sklep", "start");
    local.server().enqueue(
        "GET", "/order/events", FakeReply::json(200, [&] {
          nlohmann::json events = nlohmann::json::array();
          for (int i = 0; i < 3; ++i) {
            events.push_back(
                {{"id", local.event_id(i)}, {"order", {{"checkoutForm", {{"id", "form-" + std::to_string(i + 1)}}}}}});
          }
          return nlohmann::json{{"events", events}}.dump();
        }()));
    auto result = allegro_sync_orders(*database, services, std::nullopt);
    EXPECT_EQ(local.server().requests_to("GET", "/order/checkout-forms/form-2").size(), 1u);
    // The same text serves both outcomes, as the reason in the list or as the error of the failed
    // account.
    const std::string expected = "Błąd pobierania zamówienia form-2: " + http_status_text(c.status);
    if (c.set_aside) {
      ASSERT_TRUE(result.has_value()) << result.error().debug();
      EXPECT_EQ(result->set_aside, (std::vector<SetAsideOrder>{{"sklep", "form-2", expected}}));
      EXPECT_EQ(orders_stored(), 2);
      EXPECT_EQ(cursor_of("sklep"), local.event_id(2));
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().detail, expected);
      // Event 0 is form-1's. With the cursor before form-2, nothing is skipped once the account
      // has a working token again.
      EXPECT_EQ(cursor_of("sklep"), local.event_id(0));
      EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM allegro_set_aside_forms"), 0);
    }
  }
}

// A form answering 403 on every fetch stays listed run after run with its
// latest try; the account still completes.
TEST_F(SyncTest, FormRefusedOnEveryFetchStaysListed) {
  allegro.seed_forms(3);
  // The refusal stands for the whole test, so the retry in the second run fails in the same way.
  allegro.server().reply("GET", "/order/checkout-forms/form-2", FakeReply::json(403, "{}"));
  add_account("sklep", "ev-000000");
  enqueue_event_page(0, 3);
  ASSERT_TRUE(allegro_sync_orders(*database, services, std::nullopt).has_value());
  const std::string first_time = kx::testing::query_text(*database, "SELECT set_aside_at FROM allegro_set_aside_forms");
  // Without this the two runs would have the same time, and the check on the stored times below
  // could not tell them apart.
  clock.advance(std::chrono::hours(1));
  auto again = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_EQ(again->accounts_synced, 1u);
  EXPECT_EQ(order_ids(again->set_aside), (std::vector<std::string>{"form-2"}));
  // One fetch per run: the first from the event page, the second from the list.
  EXPECT_EQ(allegro.server().requests_to("GET", "/order/checkout-forms/form-2").size(), 2u);
  // The time of the first listing is kept, and the time of the last try moves to the second run's
  // clock.
  EXPECT_EQ(kx::testing::query_text(*database, "SELECT set_aside_at || ' ' || tried_at FROM allegro_set_aside_forms"),
            first_time + " " + format_rfc3339_utc(clock.now_utc()));
  EXPECT_EQ(orders_stored(), 2);
}

// Listed forms tried again: one gone (404) leaves the list; a 5xx that
// outlasts the retries fails the account as on the event road, and the
// road is not taken.
TEST_F(SyncTest, ListedFormThatIsGoneLeavesTheListAndOneUnavailableFailsTheAccount) {
  add_account("sklep", "ev-000000");
  // The row goes in directly: owner, login, form id, message and two times. The server has no form
  // "gone", so the retry gets a 404.
  kx::testing::exec(*database,
                    "INSERT INTO allegro_set_aside_forms VALUES ('owner-a', 'sklep', 'gone', 'x', "
                    "'2026-03-01T09:00:00+00:00', '2026-03-01T09:00:00+00:00')");
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  EXPECT_TRUE(result->set_aside.empty());
  EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM allegro_set_aside_forms"), 0);

  kx::testing::exec(*database,
                    "INSERT INTO allegro_set_aside_forms VALUES ('owner-a', 'sklep', 'busy', 'x', "
                    "'2026-03-01T09:00:00+00:00', '2026-03-01T09:00:00+00:00')");
  allegro.server().reply("GET", "/order/checkout-forms/busy", FakeReply::json(503, "{}"));
  allegro.server().clear_requests();
  auto failed = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().detail, "Błąd pobierania zamówienia busy: 503 Service Unavailable");
  // The listed forms are tried first, and the failure there ends the account before its events are
  // asked for.
  EXPECT_TRUE(allegro.server().requests_to("GET", "/order/events").empty());
  // The row keeps its old message: a server error does not count as a new refusal of the form.
  EXPECT_EQ(kx::testing::query_text(*database, "SELECT message FROM allegro_set_aside_forms WHERE form_id = 'busy'"),
            "x");
}

// A page element whose id cannot be read is logged with its place in the
// listing and counted; the page goes on.
TEST_F(SyncTest, PageElementsWithoutAnIdAreLoggedWithTheirPlaceAndCounted) {
  nlohmann::json forms = nlohmann::json::array();
  // Exactly 100 forms, a full page, so the reader asks for the second one.
  for (int i = 0; i < 100; ++i) forms.push_back(fakes::make_checkout_form({.id = "form-" + std::to_string(i + 1)}, i));
  allegro.server().enqueue("GET", "/order/checkout-forms",
                           FakeReply::json(200, nlohmann::json{{"checkoutForms", forms}}.dump()));
  // One good form and three elements with no usable id: a number as id, a string in place of the
  // form, and an empty id.
  auto second = nlohmann::json::array({fakes::make_checkout_form({.id = "form-101"}, 0), nlohmann::json{{"id", 7}},
                                       "not a form", unreadable_form("", 1)});
  allegro.server().enqueue("GET", "/order/checkout-forms",
                           FakeReply::json(200, nlohmann::json{{"checkoutForms", second}}.dump()));
  add_account("sklep");
  // The context is put together by hand so that the window reader can be called alone and its
  // result looked at directly, without a whole run around it.
  AllegroSyncContext context{allegro_http_client(), "stored-token", "sklep", "owner-a", *database,
                             services.endpoints,    clock};
  dev_log_clear();
  auto read = allegro_fetch_checkout_forms(context, {});
  ASSERT_TRUE(read.has_value()) << read.error().text;
  EXPECT_EQ(read->forms.size(), 101u);
  // The form with the empty id is unreadable as well, but without an id it could not be listed or
  // tried again, so it is counted with the other two.
  EXPECT_TRUE(read->unreadable.empty());
  EXPECT_EQ(read->without_id, 3u);
  std::vector<std::string> places;
  for (const auto& entry : dev_log_snapshot().value_or(std::vector<LogEntry>{})) {
    if (entry.message.starts_with("form_without_id"))
      places.push_back(entry.message.substr(0, entry.message.find(" detail=")));
  }
  // Positions start at 0 and run across the pages: the second page begins at 100 with form-101,
  // which leaves 101 to 103 for the three. The detail after each is cut off before the comparison.
  EXPECT_EQ(places, (std::vector<std::string>{"form_without_id login=sklep position=101",
                                              "form_without_id login=sklep position=102",
                                              "form_without_id login=sklep position=103"}));
}

TEST_F(SyncTest, AllAccountsFailingFailsWithOrderSync) {
  add_account("sklep");
  // The latest event is asked for before the window, so the account fails before it stores
  // anything.
  allegro.server().reply("GET", "/order/event-stats", FakeReply::json(503, "{}"));
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  // With no account completed the run fails with the account's own error, instead of succeeding
  // with a list of failed platforms.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().key, AppErrorKey::OrderSync);
  EXPECT_EQ(result.error().detail, "Błąd /order/event-stats: 503 Service Unavailable");
  // The cursor is still NULL, so the next run starts with the window again.
  EXPECT_EQ(cursor_of("sklep"), "<null>");
}

TEST_F(SyncTest, AccountServerFailureBeforeTheAccountsAbortsTheRun) {
  add_account("sklep");
  allegro.seed_forms(1);
  // This step comes before the accounts, so its failure ends the run before a request goes to
  // Allegro.
  services.hydrate_tokens = []() -> StepStatus {
    return step_fail(StepError{StepFailure::Failed, "i18n:err_server_unavailable", 0, AppErrorKey::ServerUnavailable});
  };
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().key, AppErrorKey::ServerUnavailable);
  EXPECT_TRUE(allegro.server().requests().empty());

  // A token the server cannot give for the second account ends the run
  // although the first completed; what the first stored stays.
  services.hydrate_tokens = nullptr;
  // Ten seconds are too few to use the stored token, so this account has to ask the token source,
  // which now fails.
  add_account("z-expired", std::nullopt, 10);
  token_failure = StepError{StepFailure::Failed, "i18n:err_server_unavailable", 0, AppErrorKey::ServerUnavailable};
  auto second = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().key, AppErrorKey::ServerUnavailable);
  EXPECT_EQ(orders_stored(), 1);
}

// A synchronised form is stored with its line pictures and its parcels;
// the account then gets its backfill (marker written) and tracking refresh.
TEST_F(SyncTest, FormsAreStoredWithLineImagesAndParcels) {
  fakes::CheckoutFormSeed seed;
  seed.id = "form-1";
  seed.fulfillment_status = "SENT";
  auto form = fakes::make_checkout_form(seed, 4);
  // A form that is sent in full also appears in the backfill's reading, which is why the run
  // fetches it twice.
  form["fulfillment"]["shipmentSummary"]["lineItemsSent"] = "ALL";
  // Taken from the finished form, so that the picture set below and the request counted later use
  // the same offer.
  const std::string offer = form["lineItems"][0]["offer"]["id"];
  allegro.put_form(form);
  allegro.set_offer(offer, {{"images", nlohmann::json::array({{{"url", "https://img/kubek.jpg"}}})}});
  allegro.set_shipments("form-1", nlohmann::json::array({{{"id", "s-1"}, {"waybill", "W1"}, {"carrierId", "INPOST"}}}));
  // The carrier's NOTICE_LEFT is stored as READY_FOR_PICKUP, the status looked for below.
  allegro.set_tracking("INPOST", "W1",
                       nlohmann::json::array({{{"code", "NOTICE_LEFT"}, {"occurredAt", "2026-03-01T08:00:00Z"}}}));
  add_account("sklep");
  dev_log_clear();
  auto result = allegro_sync_orders(*database, services, std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().debug();
  EXPECT_EQ(result->total_fetched, 2u);  // the event road's form and the backfill's
  EXPECT_EQ(
      kx::testing::query_i64(*database, "SELECT COUNT(*) FROM order_items WHERE image_url = 'https://img/kubek.jpg'"),
      1);
  EXPECT_EQ(kx::testing::query_i64(*database,
                                   "SELECT COUNT(*) FROM shipments WHERE provider = 'allegro_order_tracking' "
                                   "AND tracking_number = 'W1' AND status = 'READY_FOR_PICKUP'"),
            1);
  // The marker's value is the clock's time. It is stored per owner and account, so each account
  // has its own backfill mark.
  EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM app_settings WHERE key = '" +
                                                  allegro_backfill_marker_key("owner-a", "sklep") +
                                                  "' AND value = '2026-03-01T10:00:00.000Z'"),
            1);
  // One picture request: the backfill's second storing finds it cached.
  EXPECT_EQ(allegro.server().requests_to("GET", "/sale/product-offers/" + offer).size(), 1u);
  bool refreshed = false;
  const auto entries = dev_log_snapshot().value_or(std::vector<LogEntry>{});
  for (const auto& entry : entries) {
    // The refresh looks at the one parcel and changes nothing, because its status was already
    // stored earlier in the same run.
    refreshed |= entry.target == "allegro.orders.tracking_refresh" &&
                 entry.message == "done login=sklep pending=1 checked=1 changed=0";
  }
  EXPECT_TRUE(refreshed);
}

// Rate limits and server errors on a form are waited out on the clock; a
// time-out fails the account and keeps the cursor before the form.
TEST_F(SyncTest, RetriedRepliesAndTimeOutOnAForm) {
  struct Case {
    const char* name;
    // Queued ahead of the good reply, which the server gives once these are used up.
    std::vector<FakeReply> before;
    std::vector<std::chrono::milliseconds> waits;
  } cases[] = {
      {"429 with Retry-After", {FakeReply{429, {{"Retry-After", "7"}}, "{}"}}, {std::chrono::seconds(7)}},
      {"429 without Retry-After", {FakeReply::json(429, "{}")}, {std::chrono::seconds(1)}},
      {"5xx twice",
       {FakeReply::json(502, ""), FakeReply::json(503, "")},
       {std::chrono::seconds(1), std::chrono::seconds(2)}},
  };
  for (auto& c : cases) {
    fakes::AllegroFake local;
    local.seed_forms(1);
    for (auto& reply : c.before) local.server().enqueue("GET", "/order/checkout-forms/form-1", reply);
    // A clock for each case, so that sleeps() holds this case's waits and no others. The services
    // keep just a pointer to it, so it is set again on each pass; the part after the loop hands
    // over the fixture's clock instead.
    fakes::ManualClock run_clock;
    services.clock = &run_clock;
    services.endpoints.api_base = local.base_url();
    kx::testing::exec(*database, "DELETE FROM integrations");
    kx::testing::exec(*database, "DELETE FROM orders");
    add_account("sklep", "start");
    local.server().enqueue(
        "GET", "/order/events",
        FakeReply::json(200, R"({"events":[{"id":"ev-1","order":{"checkoutForm":{"id":"form-1"}}}]})"));
    auto result = allegro_sync_orders(*database, services, std::nullopt);
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().debug();
    EXPECT_EQ(result->total_saved, 1u) << c.name;
    // The list must match exactly: a Retry-After of 7 gives 7 seconds; without it the waits are 1
    // second and then 2.
    EXPECT_EQ(run_clock.sleeps(), c.waits) << c.name;
    EXPECT_EQ(cursor_of("sklep"), "ev-1") << c.name;
  }

  allegro.seed_forms(2);
  // The cursor stands at form-1's event, so the slow form-2 is the only one left to fetch.
  add_account("wolny", allegro.event_id(0));
  FakeReply slow = FakeReply::json(200, "{}");
  slow.delay = std::chrono::milliseconds(400);
  allegro.server().reply("GET", "/order/checkout-forms/form-2", slow);
  // This wait is real time: the client gives up after 100 ms, while the form's reply takes 400 ms.
  // The other replies have to arrive within that limit too.
  auto short_client = HttpClient::create({.timeout = std::chrono::milliseconds(100)});
  ASSERT_TRUE(short_client.has_value());
  services.endpoints.api_base = allegro.base_url();
  // Built by hand to pass in the impatient client and to run the event step for this account
  // alone.
  AllegroSyncContext context{*short_client, "stored-token", "wolny", "owner-a", *database, services.endpoints, clock};
  auto outcome = allegro_sync_account_events(context, allegro.event_id(0));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_TRUE(outcome.error().text.starts_with("timeout error:")) << outcome.error().text;
  EXPECT_EQ(cursor_of("wolny"), allegro.event_id(0));
}

}  // namespace
}  // namespace kx::allegro
