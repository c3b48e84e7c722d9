// The Allegro return import: a customer return mapped onto a case, the pages
// of customer returns read against the stand-in, the failures that end the
// run and the return that is set aside while the others are stored.

#include "integrations/allegro/returns_import.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/settings.h"
#include "db/temp_database.h"
#include "domain/returns/return_sync_summary.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_returns_fake.h"
#include "fakes/manual_clock.h"
#include "support/json/reply_writer.h"

namespace kx::allegro {
namespace {

using fakes::FakeReply;
using returns::RefundStatus;
using returns::ReturnStatus;

nlohmann::json full_return() {
  return nlohmann::json::parse(R"({
    "id": "ret-1", "orderId": "order-1", "status": "DELIVERED", "createdAt": "2024-05-03T10:00:00Z",
    "referenceNumber": "RET-77",
    "buyer": {"login": "kupujacy", "email": "k@allegromail.pl"},
    "items": [
      {"offerId": "offer-1", "name": "Kubek", "quantity": 2, "price": {"amount": "19.99", "currency": "EUR"},
       "reason": {"type": "DAMAGED", "userComment": "Pęknięty"}},
      {"offerId": "offer-2", "name": "Talerz", "price": {"amount": "5.005", "currency": "PLN"},
       "reason": {"type": "OTHER", "userComment": ""}},
      {"name": 7},
      {"name": "Misa", "reason": {"userComment": "Nie ten kolor"}}
    ],
    "parcels": [{"transportingCarrierId": "DPD", "carrierId": "INPOST", "waybill": "WB1"}],
    "refund": {"bankAccount": {"owner": "Jan", "accountNumber": "6110", "iban": 5,
                               "address": {"street": "Długa 5", "postCode": "", "city": "Warszawa"}}},
    "rejection": {"code": "REFUND_REJECTED", "reason": null}
  })");
}

// Two currencies and two reason types are in the sample on purpose: the case has room for one of
// each, and the first item's EUR and DAMAGED are the ones expected. Amounts are still added across
// all priced lines, whatever their currency.
TEST(AllegroReturnToModel, MapsEveryField) {
  auto mapped = allegro_return_to_model(full_return(), "owner-a", "sklep");
  ASSERT_TRUE(mapped);
  const returns::ReturnModel& model = mapped->model;
  EXPECT_EQ(model.owner, "owner-a");
  EXPECT_EQ(model.source_platform, "allegro");
  EXPECT_EQ(model.account_name, "sklep");
  EXPECT_EQ(model.external_return_id, "ret-1");
  EXPECT_EQ(model.external_order_id, "order-1");
  // The order id is expected twice, on the model and beside it in the mapping result, so a change
  // to one must keep the other in step.
  EXPECT_EQ(mapped->order_id, "order-1");
  EXPECT_EQ(model.status, ReturnStatus::Received);
  EXPECT_EQ(model.refund_status, RefundStatus::Pending);
  EXPECT_EQ(mapped->external_status, "DELIVERED");
  EXPECT_EQ(model.requested_at, "2024-05-03");
  // The refund falls due 14 days after the request date: 2024-05-03 gives 2024-05-17. The time
  // part of createdAt is cut off before that.
  EXPECT_EQ(model.refund_due_at, "2024-05-17");
  EXPECT_EQ(model.customer_name, "kupujacy");
  EXPECT_EQ(model.customer_email, "k@allegromail.pl");
  // The transporting carrier wins over carrierId when both are given, so DPD is kept and INPOST is
  // not.
  EXPECT_EQ(model.return_carrier, "DPD");
  EXPECT_EQ(model.tracking_number, "WB1");  // no transporting waybill: the parcel's own
  EXPECT_EQ(model.notes, "Allegro: RET-77");
  ASSERT_EQ(model.items.size(), 3u);  // the item without a text name is left out
  EXPECT_EQ(model.items[0].order_item_id, "offer-1");
  EXPECT_EQ(model.items[0].quantity, 2);
  // An item without an offerId is kept with no order item id, and its missing quantity counts as
  // 1. Only a missing or non-text name removes an item.
  EXPECT_EQ(model.items[2].order_item_id, std::nullopt);
  EXPECT_EQ(model.items[2].quantity, 1);
  // 2 x 19.99 + 1 x 5.005 (+ nothing for the lines without a price).
  EXPECT_DOUBLE_EQ(model.refund_amount, 44.99);
  EXPECT_EQ(model.reason_code, "DAMAGED");
  // Comments of the kept items are joined with "; " in item order. The second item's comment is
  // empty and leaves no stray separator.
  EXPECT_EQ(model.reason_details, "Pęknięty; Nie ten kolor");
  EXPECT_EQ(model.currency, "EUR");
  EXPECT_EQ(model.return_type, returns::ReturnType::MarketplaceReturn);
  EXPECT_EQ(model.resolution, ReturnResolution::Refund);
  EXPECT_EQ(model.restock_policy, returns::RestockPolicy::Inspect);
  // A value of the wrong type (the iban 5) and a missing one (swift) both become null, while the
  // address is one text built from its non-empty parts, so the empty postCode adds no comma.
  EXPECT_EQ(mapped->bank_account_json,
            R"({"owner":"Jan","accountNumber":"6110","iban":null,"swift":null,"address":"Długa 5, Warszawa"})");
  EXPECT_EQ(mapped->rejection_code, "REFUND_REJECTED");
  EXPECT_EQ(mapped->rejection_reason, std::nullopt);
}

// Starts from the smallest element that still maps: an id, a date and one named item. Everything
// else must come from a default or stay unset.
TEST(AllegroReturnToModel, DefaultsAndSkips) {
  nlohmann::json bare = {{"id", "r"}, {"createdAt", "2024-05-31"}, {"items", {{{"name", "Kubek"}}}}};
  auto mapped = allegro_return_to_model(bare, "o", "l");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->external_status, "CREATED");
  EXPECT_EQ(mapped->model.status, ReturnStatus::Requested);
  // The 14 days cross a month end here: 2024-05-31 gives 2024-06-14.
  EXPECT_EQ(mapped->model.refund_due_at, "2024-06-14");
  EXPECT_EQ(mapped->model.customer_name, "Allegro customer");
  EXPECT_EQ(mapped->model.reason_code, "OTHER");
  EXPECT_EQ(mapped->model.currency, "PLN");
  EXPECT_DOUBLE_EQ(mapped->model.refund_amount, 0);
  EXPECT_EQ(mapped->model.notes, std::nullopt);
  EXPECT_EQ(mapped->model.external_order_id, std::nullopt);
  EXPECT_EQ(mapped->bank_account_json, std::nullopt);

  // A copy of the bare return, so the parcel is the only difference. An empty waybill is kept as
  // empty text and does not turn into an unset tracking number.
  nlohmann::json null_carrier = bare;
  null_carrier["parcels"] = {{{"transportingCarrierId", nullptr}, {"carrierId", "INPOST"}, {"waybill", ""}}};
  mapped = allegro_return_to_model(null_carrier, "o", "l");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->model.return_carrier, std::nullopt);  // present but null: no fallback
  EXPECT_EQ(mapped->model.tracking_number, "");

  // Each element has one defect that makes the mapping give no value. In the "cut inside a
  // character" case the date has nine plain bytes followed by a two-byte letter, so taking the
  // first ten bytes as the date would split that letter and leave invalid UTF-8.
  const std::pair<const char*, nlohmann::json> skipped[] = {
      {"not an object", nlohmann::json::array()},
      {"no id", {{"createdAt", "2024-05-31"}, {"items", {{{"name", "Kubek"}}}}}},
      {"another date form", {{"id", "r"}, {"createdAt", "03.05.2024"}, {"items", {{{"name", "Kubek"}}}}}},
      {"cut inside a character", {{"id", "r"}, {"createdAt", "2024-05-0\xC5\x82"}, {"items", {{{"name", "Kubek"}}}}}},
      {"items not a list", {{"id", "r"}, {"createdAt", "2024-05-31"}, {"items", "x"}}},
      {"no named item", {{"id", "r"}, {"createdAt", "2024-05-31"}, {"items", {{{"offerId", "o"}}}}}},
  };
  for (const auto& [why, element] : skipped) EXPECT_FALSE(allegro_return_to_model(element, "o", "l")) << why;
}

// The last row shows that the match is case-sensitive: "finished" is an unknown status and gets
// the same pair as CREATED, so an unrecognised text never marks a case as refunded.
TEST(AllegroReturnStatus, FollowsTheTable) {
  const std::tuple<const char*, ReturnStatus, RefundStatus> table[] = {
      {"CREATED", ReturnStatus::Requested, RefundStatus::Pending},
      {"DISPATCHED", ReturnStatus::Requested, RefundStatus::Pending},
      {"IN_TRANSIT", ReturnStatus::InTransit, RefundStatus::Pending},
      {"DELIVERED", ReturnStatus::Received, RefundStatus::Pending},
      {"WAREHOUSE_DELIVERED", ReturnStatus::Received, RefundStatus::Pending},
      {"WAREHOUSE_VERIFICATION", ReturnStatus::Inspecting, RefundStatus::Pending},
      {"COMMISSION_REFUND_CLAIMED", ReturnStatus::Accepted, RefundStatus::Pending},
      {"FINISHED", ReturnStatus::Refunded, RefundStatus::Completed},
      {"FINISHED_APT", ReturnStatus::Refunded, RefundStatus::Completed},
      {"COMMISSION_REFUNDED", ReturnStatus::Refunded, RefundStatus::Completed},
      {"REJECTED", ReturnStatus::Rejected, RefundStatus::NotRequired},
      {"finished", ReturnStatus::Requested, RefundStatus::Pending},
  };
  for (const auto& [text, status, refund] : table) {
    EXPECT_EQ(allegro_return_status(text), std::pair(status, refund)) << text;
  }
}

class AllegroReturnsSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    services.endpoints = {allegro.base_url(), "https://allegro.example", "kartonix-test"};
    services.clock = &clock;
    // The token is derived from the login ("sklep" gives "token-sklep"), so returns seeded under a
    // token belong to one login and the Authorization header tells which login a request was made
    // for.
    services.token_source = [](std::string_view login) -> StepResult<std::string> {
      return "token-" + std::string(login);
    };
  }
  // The stored tokens are placeholders; requests carry what token_source gives. The login is also
  // part of the integration id, so each login can be added once per test.
  void add_account(const std::string& login) {
    kx::testing::exec(*database,
                      "INSERT INTO integrations (integration_id, login, owner, platform, access_token, "
                      "refresh_token, expires_at) VALUES ('allegro-" +
                          login + "', '" + login + "', 'owner-a', 'allegro', 't', 'r', 0)");
  }
  // Without an account every login added by the test is read; with one, only the login that equals
  // it.
  Result<returns::ReturnSyncSummary> run(std::optional<std::string> account = std::nullopt) {
    return sync_allegro_returns(*database, services, account);
  }
  // Writes the summary through the production writer, so the tests pin the field names and their
  // order as well as the numbers.
  static std::string reply_of(const returns::ReturnSyncSummary& summary) {
    json::ReplyWriter out;
    returns::write_return_sync_summary_json(summary, out);
    return out.take();
  }
  std::int64_t count(const std::string& sql) { return kx::testing::query_i64(*database, sql); }
  // Gives each page request as "limit/offset" in the order sent, for example "1000/0" and then
  // "1000/1000". Clear the recorded requests first to see a single run.
  std::vector<std::string> offsets() {
    std::vector<std::string> seen;
    for (const auto& request : allegro.server().requests_to("GET", fakes::kCustomerReturnsPath)) {
      auto query = fakes::query_of(request.target);
      seen.push_back(query.find("limit")->second + "/" + query.find("offset")->second);
    }
    return seen;
  }
  // A page of `size` elements that are not returns (skipped, but counted).
  static FakeReply junk_page(std::size_t size) {
    // The elements are plain zeros, not objects, so the mapping skips them. This tests paging by
    // element count without building or storing thousands of returns.
    return FakeReply::json(200, nlohmann::json{{"customerReturns", std::vector<int>(size, 0)}}.dump());
  }

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::AllegroFake allegro;
  // Built from the server inside allegro, so it has to stay declared after it.
  fakes::AllegroReturnsFake returns_fake{allegro.server()};
  AllegroSyncServices services;
};

// Order 40 exists before the import and carries the external id of ret-2 alone. That return must
// be linked to it and take its payment id through payment detail 7.
TEST_F(AllegroReturnsSyncTest, StoresEveryReturnOfEveryLoginWithItsOrderAndFacts) {
  add_account("sklep");
  add_account("drugi");
  kx::testing::exec(*database,
                    "INSERT INTO payment_details (id, payment_id) VALUES (7, 'pay-7');"
                    "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner, payment_detail_id) "
                    "VALUES (40, 'sklep', 'order-ret-2', 'allegro', 'owner-a', 7)");
  returns_fake.seed_returns(3, "token-sklep");
  returns_fake.seed_returns(2, "token-drugi", "d-");

  auto summary = run();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(reply_of(*summary), R"({"accountsSynced":2,"fetched":5,"saved":5,"pendingRefunds":5,"setAside":[]})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns WHERE source_platform = 'allegro' AND status = 'RECEIVED'"),
            5);
  EXPECT_EQ(count("SELECT order_db_id FROM customer_returns WHERE external_return_id = 'ret-2'"), 40);
  EXPECT_EQ(
      kx::testing::query_text(*database, "SELECT payment_id FROM customer_returns WHERE external_return_id = 'ret-2'"),
      "pay-7");
  EXPECT_EQ(
      kx::testing::query_text(*database,
                              "SELECT refund_bank_account FROM customer_returns WHERE external_return_id = 'ret-1'"),
      R"({"owner":"Jan Kowalski","accountNumber":"61109010140000071219812874","iban":"PL61109010140000071219812874",)"
      R"("swift":"WBKPPLPP","address":"Długa 5, 00-950, Warszawa, PL"})");

  // Headers of every page: the beta media type, the client identification, no body type.
  const auto requests = allegro.server().requests_to("GET", fakes::kCustomerReturnsPath);
  // Three and two returns fit on one short page per login, so two requests are enough. "drugi" is
  // asked first although it was added second.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer token-drugi");  // logins in order
  EXPECT_EQ(requests[0].header("Accept"), "application/vnd.allegro.beta.v1+json");
  EXPECT_EQ(requests[0].header("User-Agent"), "kartonix-test");
  EXPECT_EQ(requests[0].header("Content-Type"), std::nullopt);

  // A second run finds every case again, unchanged: nothing is written.
  const auto audit = count("SELECT COUNT(*) FROM commerce_events");
  // Journal and outbox sizes are taken after the first run, so the comparison below is about the
  // second run only.
  const auto outbox = count("SELECT COUNT(*) FROM integration_outbox");
  ASSERT_TRUE(run());
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 5);
  EXPECT_EQ(count("SELECT MAX(revision) FROM customer_returns"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM commerce_events"), audit);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_outbox"), outbox);

  // What Allegro changed is saved on its case alone.
  returns_fake.update_return(
      "ret-2", [](nlohmann::json& value) { value["status"] = "WAREHOUSE_VERIFICATION"; }, "token-sklep");
  ASSERT_TRUE(run());
  EXPECT_EQ(count("SELECT revision FROM customer_returns WHERE external_return_id = 'ret-2'"), 2);
  // One case at revision 2 and four still at 1 add up to 6, which proves that the other cases were
  // not rewritten.
  EXPECT_EQ(count("SELECT SUM(revision) FROM customer_returns"), 6);
}

// A page with fewer than 1000 elements ends the reading, so 1000 and then 999 take two requests.
// Skipped elements count as fetched but not as saved.
TEST_F(AllegroReturnsSyncTest, ReadsPagesOfAThousandUpToTenPages) {
  add_account("sklep");
  allegro.server().enqueue("GET", std::string(fakes::kCustomerReturnsPath), junk_page(1000));
  allegro.server().enqueue("GET", std::string(fakes::kCustomerReturnsPath), junk_page(999));
  auto summary = run();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(offsets(), (std::vector<std::string>{"1000/0", "1000/1000"}));
  EXPECT_EQ(summary->fetched, 1999u);
  EXPECT_EQ(summary->saved, 0u);

  allegro.server().clear_requests();
  // Twelve full pages are queued, but reading stops after ten, at offset 9000 with 10000 elements.
  // Without that limit the list above would show twelve requests.
  for (int page = 0; page < 12; ++page) {
    allegro.server().enqueue("GET", std::string(fakes::kCustomerReturnsPath), junk_page(1000));
  }
  summary = run();
  ASSERT_TRUE(summary);
  const auto seen = offsets();
  ASSERT_EQ(seen.size(), 10u);
  EXPECT_EQ(seen.back(), "1000/9000");
  EXPECT_EQ(summary->fetched, 10000u);
}

// Exactly 1000 returns fill the first page, so the import cannot know it was the last one and asks
// for a second, empty page at offset 1000.
TEST_F(AllegroReturnsSyncTest, PagesServedByTheStandIn) {
  add_account("sklep");
  returns_fake.seed_returns(1000, "token-sklep");
  auto summary = run();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(returns_fake.pages_served(), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1000}, {1000, 1000}}));
  EXPECT_EQ(summary->saved, 1000u);
}

// Both defects pass the mapping and are refused when the case is stored, so each return is named
// in setAside with its reason, and the run still succeeds.
TEST_F(AllegroReturnsSyncTest, BadReturnIsSetAsideAndTheOthersStored) {
  add_account("sklep");
  returns_fake.seed_returns(3, "token-sklep");
  returns_fake.update_return(
      "ret-2", [](nlohmann::json& value) { value["items"][0]["quantity"] = 0; }, "token-sklep");
  returns_fake.update_return(
      "ret-3", [](nlohmann::json& value) { value["items"][0]["price"]["currency"] = "pln"; }, "token-sklep");

  auto summary = run();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(reply_of(*summary),
            R"({"accountsSynced":1,"fetched":3,"saved":1,"pendingRefunds":1,"setAside":[)"
            R"({"account":"sklep","returnId":"ret-2","reason":"return item name or quantity is invalid"},)"
            R"({"account":"sklep","returnId":"ret-3","reason":"currency must be an uppercase ISO 4217 code"}]})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM customer_returns WHERE external_return_id = 'ret-1'"), 1);

  // Once Allegro's data reads, the next run stores it.
  returns_fake.update_return(
      "ret-2", [](nlohmann::json& value) { value["items"][0]["quantity"] = 1; }, "token-sklep");
  summary = run();
  ASSERT_TRUE(summary);
  // The count includes ret-1, which was already stored and has not changed, beside the newly
  // stored ret-2. The currency of ret-3 is still wrong, so it stays set aside.
  EXPECT_EQ(summary->saved, 2u);
  EXPECT_EQ(summary->set_aside.size(), 1u);
}

// Each part ends the run with a different error: a refusal by Allegro, a body that is not JSON,
// and no token at all.
TEST_F(AllegroReturnsSyncTest, FailuresEndTheRun) {
  add_account("sklep");
  allegro.server().enqueue("GET", std::string(fakes::kCustomerReturnsPath),
                           FakeReply::json(401, R"({"errors":[{"message":"m","userMessage":"Zaloguj się"}]})"));
  auto failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().key, AppErrorKey::MarketplaceAuthentication);
  EXPECT_EQ(failed.error().event, "allegro.returns.list.response");
  // The userMessage, meant for the seller, is preferred to the technical message "m".
  EXPECT_EQ(failed.error().detail, "Zaloguj się");

  FakeReply html{503, {}, "<html>Service Unavailable</html>", "text/html"};
  for (int attempt = 0; attempt < 6; ++attempt) {
    allegro.server().enqueue("GET", std::string(fakes::kCustomerReturnsPath), html);
  }
  failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().key, AppErrorKey::MarketplaceUnavailable);
  EXPECT_EQ(failed.error().event, "allegro.returns.list.body");

  services.token_source = [](std::string_view) -> StepResult<std::string> {
    return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
  };
  failed = run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().key, AppErrorKey::MarketplaceTokenUnavailable);
}

// "Sklep" matches no login, which is an empty run and not an error. The two pending refunds come
// from cases already stored, so that number describes the register and not what this run fetched.
TEST_F(AllegroReturnsSyncTest, AccountIsMatchedExactly) {
  add_account("sklep");
  returns_fake.seed_returns(2, "token-sklep");
  ASSERT_TRUE(run("sklep"));
  auto summary = run("Sklep");
  ASSERT_TRUE(summary);
  EXPECT_EQ(reply_of(*summary), R"({"accountsSynced":0,"fetched":0,"saved":0,"pendingRefunds":2,"setAside":[]})");
}

}  // namespace
}  // namespace kx::allegro
