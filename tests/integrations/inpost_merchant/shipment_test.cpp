// The merchant shipment against the stand-in: the body, the label retried
// while it is not ready, the order checked before sending, and the money
// rule (one run per order; an earlier attempt resolved by asking the
// platform before anything new is sent; a created shipment never lost
// locally nor created twice).

#include "integrations/inpost_merchant/shipment.h"

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "domain/orders/order_repository.h"
#include "integrations/inpost_merchant/label_file.h"
#include "integrations/inpost_merchant/order_adapter.h"
#include "merchant_fixture.h"
#include "support/json/json.h"

namespace kx::inpost_merchant {
namespace {

using fakes::FakeReply;

class ShipmentTest : public kx::testing::MerchantFixture {
 protected:
  void SetUp() override {
    MerchantFixture::SetUp();
    // im-1 goes to a parcel locker, im-2 by courier to "Marszałkowska 10/12",
    // im-3 has no delivery (the customer's "Długa 3"). The stand-in's
    // tracking numbers of created shipments begin "6200"; im-2 also carries
    // an imported parcel of its own.
    add_account("org-1");
    fake.seed_orders("org-1", 3);
    // The import has to succeed before any test body runs: request_for() looks up the row ids that
    // it stores.
    ASSERT_TRUE(run().has_value());
    shipment_services.api_base = fake.base_url();
    shipment_services.data_dir = folder.path();
    // The service waits through this clock, which lets tests read the waits back with
    // clock.sleeps() and move time with advance().
    shipment_services.clock = &clock;
    shipment_services.token_source = [](std::string_view account) -> StepResult<std::string> {
      return "token-" + std::string(account);
    };
  }
  // Fills in the required fields and leaves the choices unset, so a test changes just what it is
  // about.
  CreateInpostMerchantShipmentRequest request_for(const std::string& order_id) {
    CreateInpostMerchantShipmentRequest request;
    request.account = "org-1";
    request.order_id = order_id;
    // count() returns the first column of the first row, which here is the order's row id and not
    // a number of rows.
    request.order_db_id = count("SELECT id FROM orders WHERE external_order_id = '" + order_id + "'");
    return request;
  }
  Result<MerchantShipmentReply> ship(const CreateInpostMerchantShipmentRequest& request) {
    return create_inpost_merchant_shipment(*database, shipment_services, shipment_client, request);
  }
  // Counts create requests that arrived, including those answered with a failure. The number of
  // shipments made is the size of fake.created_tracking_numbers(), and the two differ when a
  // queued reply takes the place of a create.
  std::size_t creates() {
    return fake.server().requests_to("POST", "/shipping/v2/organizations/org-1/shipments").size();
  }
  // Counts the questions about existing shipments, which use the same path as a create but with
  // GET.
  std::size_t lookups() {
    return fake.server().requests_to("GET", "/shipping/v2/organizations/org-1/shipments").size();
  }
  // The platform makes the next shipment, but its reply reaches the client
  // as `lost` (a reply lost or mangled after the create was taken).
  void lose_next_create_reply(FakeReply lost) {
    // The flag is shared by the copies of the filter and is atomic because the filter runs while
    // the server answers. exchange(false) returns true once, so a single create loses its reply
    // and later ones pass unchanged although the filter stays installed.
    auto pending = std::make_shared<std::atomic<bool>>(true);
    fake.server().set_reply_filter([pending, lost](const fakes::RecordedRequest& request, FakeReply reply) {
      // The method and the path ending keep lookups and label requests out, so they cannot use up
      // the flag.
      if (request.method == "POST" && request.path.ends_with("/shipments") && pending->exchange(false)) return lost;
      return reply;
    });
  }
  // Counts the shipments the platform made for one order. The '6200%' pattern leaves out the
  // parcel that im-2 brought with its import, which would otherwise add one.
  std::int64_t shipments_of(const std::string& order_id) {
    return count(
        "SELECT COUNT(*) FROM shipments s JOIN orders o ON o.id = s.order_db_id WHERE s.provider = "
        "'inpost_merchant' AND s.tracking_number LIKE '6200%' AND o.external_order_id = '" +
        order_id + "'");
  }
  // Shown when nobody can tell whether the platform made the shipment: a 5xx answer, a dropped
  // connection, or a 201 that gives no tracking number. A clear refusal such as 422 has another
  // message.
  static constexpr const char* kUnresolved = "i18n:err_shipment_unresolved_inpost_merchant";

  MerchantShipmentServices shipment_services;
  HttpClient shipment_client = inpost_merchant_shipment_client();
};

TEST_F(ShipmentTest, ALockerShipmentIsCreatedLabelledAndRecorded) {
  auto reply = ship(request_for("im-1"));
  ASSERT_TRUE(reply.has_value()) << reply.error().debug();
  ASSERT_EQ(fake.created_bodies().size(), 1u);
  const auto body = fake.created_bodies()[0];
  EXPECT_EQ(body["service"], "inpost_locker_standard");
  // The whole object is compared, so an extra attribute would fail here as well as a missing one.
  EXPECT_EQ(body["custom_attributes"],
            (nlohmann::json{{"target_point", "KRA01M"}, {"sending_method", "parcel_locker"}}));
  // A locker shipment is addressed by its target point, so the receiver carries no street address.
  EXPECT_FALSE(body["receiver"].contains("address"));
  EXPECT_EQ(body["receiver"]["phone"], "600100100");
  // The request names neither a template nor sizes, so these are the default dimensions, sent in
  // millimetres.
  EXPECT_EQ(body["parcels"][0]["dimensions"],
            (nlohmann::json{{"length", 200}, {"width", 150}, {"height", 100}, {"unit", "mm"}}));
  EXPECT_EQ(body["reference"], "im-1");
  EXPECT_EQ(reply->tracking_number, fake.created_tracking_numbers()[0]);
  // The label file is named after the order id, under "labels" in the data folder.
  EXPECT_EQ(reply->label_path, (folder.path() / "labels" / "inpostm_im-1.pdf").string());
  EXPECT_TRUE(read_file(reply->label_path).starts_with("%PDF-1.4"));
  struct stat info {};
  ASSERT_EQ(::stat(reply->label_path.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode. What remains must be 0600: read and write for
  // the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE provider = 'inpost_merchant' AND carrier = 'inpost' AND "
                  "status = 'CREATED' AND label_path = '" +
                  reply->label_path + "' AND tracking_number = '" + reply->tracking_number + "'"),
            1);
  // The label request is the last one sent, which is why back() finds it. A step that sent
  // something after the label would break this line.
  auto label = fake.server().requests().back();
  EXPECT_EQ(label.header("Accept"), "application/pdf;format=A6");
}

TEST_F(ShipmentTest, TheLabelIsRetriedWhileNotReadyAndThenSaved) {
  // These three statuses all mean that the label is not ready yet, and they must be handled alike.
  for (int status : {404, 409, 425}) {
    SCOPED_TRACE(status);
    // The clock keeps the sleeps of earlier rounds, so the position before this round is noted and
    // just the sleeps after it are compared.
    const std::size_t slept = clock.sleeps().size();
    fake.label_not_ready(4, status);
    auto request = request_for("im-2");
    request.comments = "round " + std::to_string(status);  // a new shipment each time
    auto reply = ship(request);
    ASSERT_TRUE(reply.has_value()) << reply.error().debug();
    const auto sleeps = clock.sleeps();
    // Four answers of "not ready" give four waits of 1.5 s, 6 s in all, and the fifth request gets
    // the label.
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(sleeps.begin() + static_cast<std::ptrdiff_t>(slept), sleeps.end()),
              std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(1500)));
    EXPECT_TRUE(read_file(reply->label_path).starts_with("%PDF"));
  }
  // Three labels of one order, none replaced by the next.
  for (const char* name : {"inpostm_im-2.pdf", "inpostm_im-2_2.pdf", "inpostm_im-2_3.pdf"})
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "labels" / name)) << name;
  // A labelled shipment does not hold its order, so three calls left three rows, each with its own
  // label path.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE provider = 'inpost_merchant' AND tracking_number LIKE '6200%' "
                  "AND label_path IS NOT NULL"),
            3);
}

TEST_F(ShipmentTest, ALabelSlowerThanTheWaitLeavesAnEmptyLabelPathAndTheNextCallFetchesIt) {
  // Far more refusals than the wait has room for, so the call gives up on time and not on a count
  // the test sets.
  fake.label_not_ready(1000);
  auto request = request_for("im-2");
  auto first = ship(request);
  ASSERT_TRUE(first.has_value()) << first.error().debug();
  // Running out of time is not an error: the shipment exists, so the reply gives its tracking
  // number with an empty label path, and the register holds NULL.
  EXPECT_EQ(first->label_path, "");
  EXPECT_EQ(first->tracking_number, fake.created_tracking_numbers()[0]);
  // Waited 40 s on the clock, then answered; the shipment is recorded.
  const auto sleeps = clock.sleeps();
  // 26 waits of 1.5 s make 39 s and the 27th makes 40.5 s, the first total past the limit of 40 s.
  EXPECT_EQ(sleeps.size(), 27u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE tracking_number = '" + first->tracking_number +
                  "' AND label_path IS NULL"),
            1);
  // Called again, even with other choices: the same shipment's label.
  fake.label_not_ready(0);
  // The new weight must not lead to a second create. While the order has a shipment without its
  // label, a call finishes that one and ignores the new choices.
  request.weight_kg = 4.5;
  auto second = ship(request);
  ASSERT_TRUE(second.has_value()) << second.error().debug();
  EXPECT_EQ(second->tracking_number, first->tracking_number);
  // The name has no "_2" because the first call saved no file.
  EXPECT_EQ(second->label_path, (folder.path() / "labels" / "inpostm_im-2.pdf").string());
  EXPECT_EQ(creates(), 1u);
  EXPECT_EQ(shipments_of("im-2"), 1);
  // The label path is written into the existing row; no second row is added for it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE label_path = '" + second->label_path + "'"), 1);
}

TEST_F(ShipmentTest, ALabelRefusedFailsWithTheShipmentRecordedAndTheNextCallFetchesIt) {
  // A 500 is not one of the "not ready" statuses, so a single one ends the call at once with the
  // label error.
  fake.label_not_ready(1, 500);
  auto failed = ship(request_for("im-1"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "i18n:err_shipment_label_unavailable_inpost_merchant");
  // The shipment is stored before its label is asked for, so the label's failure does not lose it.
  EXPECT_EQ(shipments_of("im-1"), 1);
  auto again = ship(request_for("im-1"));
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_EQ(again->tracking_number, fake.created_tracking_numbers()[0]);
  EXPECT_FALSE(again->label_path.empty());
  // The second call used the recorded shipment and fetched its label without another create.
  EXPECT_EQ(creates(), 1u);
}

TEST_F(ShipmentTest, ACreateThatMadeNothingLetsTheNextCallCreate) {
  struct Case {
    const char* name;
    FakeReply reply;    // queued: the platform made nothing
    const char* shown;  // what the seller is told
  };
  // The 422 is a definite no, so the seller sees an ordinary operation error. After the others the
  // outcome is unknown from this side, even though here nothing was made.
  const Case cases[] = {
      {"refused", FakeReply::json(422, R"({"message":"bad dimensions"})"), "i18n:err_integration_operation"},
      {"500", FakeReply::json(500, "oops"), kUnresolved},
      {"502", FakeReply::json(502, ""), kUnresolved},
      {"503", FakeReply::json(503, "busy"), kUnresolved},
      {"dropped connection", FakeReply::dropped(), kUnresolved},
      {"garbage", FakeReply::json(201, "<html>"), kUnresolved},
  };
  for (const auto& fault : cases) {
    SCOPED_TRACE(fault.name);
    fake.server().enqueue("POST", "/shipping/v2/organizations/org-1/shipments", fault.reply);
    const std::size_t before = creates();
    const std::size_t made = fake.created_tracking_numbers().size();
    auto failed = ship(request_for("im-3"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), fault.shown);
    auto request = request_for("im-3");
    request.comments = std::string("after ") + fault.name;
    auto retried = ship(request);
    ASSERT_TRUE(retried.has_value()) << retried.error().debug();
    // Two create requests arrive in a round, the failed one and the retry, but one shipment is
    // made.
    EXPECT_EQ(creates(), before + 2);
    ASSERT_EQ(fake.created_tracking_numbers().size(), made + 1);
    EXPECT_EQ(retried->tracking_number, fake.created_tracking_numbers().back());
  }
  // One shipment for each of the six faults: the labelled shipment of one round does not stop the
  // next round from creating.
  EXPECT_EQ(shipments_of("im-3"), static_cast<std::int64_t>(std::size(cases)));
}

TEST_F(ShipmentTest, ACreateWhoseReplyIsLostIsFoundByTheNextCallWhateverItsChoices) {
  struct Case {
    const char* name;
    FakeReply lost;
  };
  FakeReply cut = FakeReply::json(201, R"({"trackingNumber":"62)");
  // In each case the platform has made the shipment and the reply hides it. In the last row
  // "tracking_number" must not be used in place of the null "trackingNumber".
  const Case cases[] = {
      {"500", FakeReply::json(500, "")},
      {"502", FakeReply::json(502, "")},
      {"dropped connection", FakeReply::dropped()},
      {"cut body", cut},
      {"garbage", FakeReply::json(201, "\x01\x02")},
      {"no tracking number", FakeReply::json(201, R"({"trackingNumber":null,"tracking_number":"X"})")},
  };
  int round = 0;
  for (const auto& fault : cases) {
    SCOPED_TRACE(fault.name);
    lose_next_create_reply(fault.lost);
    auto failed = ship(request_for("im-3"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().display(), kUnresolved);
    const std::string made = fake.created_tracking_numbers().back();
    const std::size_t before = creates();
    auto request = request_for("im-3");
    // The weight runs from 2.0 to 7.0 over the six rounds, so each follow-up differs from the lost
    // request and from the other follow-ups.
    request.weight_kg = 2.0 + round++;
    request.service_override = "inpost_courier_express";
    auto found = ship(request);
    ASSERT_TRUE(found.has_value()) << found.error().debug();
    EXPECT_EQ(found->tracking_number, made);
    EXPECT_EQ(found->service, "inpost_courier_standard");  // the shipment's, not the new choice
    EXPECT_TRUE(read_file(found->label_path).starts_with("%PDF"));
    // The follow-up call sent no create: the count is the same as just after the loss.
    EXPECT_EQ(creates(), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE tracking_number = '" + made + "' AND label_path = '" +
                    found->label_path + "'"),
              1);
  }
  EXPECT_EQ(creates(), std::size(cases));
  EXPECT_EQ(shipments_of("im-3"), static_cast<std::int64_t>(std::size(cases)));
}

// When the lookup fails, the attempt stays open. Creating at that point could make a second paid
// shipment, so the call must fail without sending.
TEST_F(ShipmentTest, WhileThePlatformCannotBeAskedNothingIsSentAndALaterCallRecords) {
  lose_next_create_reply(FakeReply::dropped());
  ASSERT_FALSE(ship(request_for("im-1")).has_value());
  const std::string made = fake.created_tracking_numbers()[0];
  // The 200 with {"data":[]} is in the list because it must not pass for "no shipments". Read that
  // way, it would lead to a second create.
  for (FakeReply refused : {FakeReply::json(503, ""), FakeReply::json(200, R"({"data":[]})"), FakeReply::dropped()}) {
    fake.server().enqueue("GET", "/shipping/v2/organizations/org-1/shipments", refused);
    auto asked = ship(request_for("im-1"));
    ASSERT_FALSE(asked.has_value());
    EXPECT_EQ(asked.error().display(), kUnresolved);
  }
  EXPECT_EQ(creates(), 1u);
  // The platform holds the shipment, but no call could learn of it yet, so the register has no
  // row.
  EXPECT_EQ(shipments_of("im-1"), 0);
  auto recorded = ship(request_for("im-1"));
  ASSERT_TRUE(recorded.has_value()) << recorded.error().debug();
  EXPECT_EQ(recorded->tracking_number, made);
  EXPECT_EQ(creates(), 1u);
  EXPECT_EQ(shipments_of("im-1"), 1);
}

TEST_F(ShipmentTest, TheSynchronisationRecordsAShipmentWhoseReplyWasLost) {
  lose_next_create_reply(FakeReply::json(502, ""));
  ASSERT_FALSE(ship(request_for("im-1")).has_value());
  const std::string made = fake.created_tracking_numbers()[0];
  // The synchronisation, and not another ship() call, finds the shipment. It stores the row
  // without a label and moves the attempt to RECORDED.
  ASSERT_TRUE(run().has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE tracking_number = '" + made + "' AND label_path IS NULL"), 1);
  EXPECT_EQ(kx::testing::query_text(*database, "SELECT state FROM inpost_merchant_shipment_attempts"), "RECORDED");
  // The next call only fetches the label.
  auto labelled = ship(request_for("im-1"));
  ASSERT_TRUE(labelled.has_value()) << labelled.error().debug();
  EXPECT_EQ(labelled->tracking_number, made);
  EXPECT_FALSE(labelled->label_path.empty());
  EXPECT_EQ(creates(), 1u);
}

TEST_F(ShipmentTest, ACancelledShipmentNoLongerHoldsTheOrder) {
  // Lost, then cancelled on the platform before anybody asked: nothing of
  // the attempt is left, the next call creates.
  lose_next_create_reply(FakeReply::dropped());
  ASSERT_FALSE(ship(request_for("im-1")).has_value());
  fake.cancel_shipment(fake.created_tracking_numbers()[0]);
  auto created = ship(request_for("im-1"));
  ASSERT_TRUE(created.has_value()) << created.error().debug();
  // The two creates are the lost one, since cancelled, and its replacement.
  EXPECT_EQ(creates(), 2u);
  // Recorded without its label, then cancelled in the register.
  fake.label_not_ready(1000);
  auto request = request_for("im-2");
  ASSERT_TRUE(ship(request).has_value());
  // The condition picks rows without a label, so the shipment just labelled for im-1 keeps its
  // status.
  kx::testing::exec(*database, "UPDATE shipments SET status = 'CANCELED' WHERE label_path IS NULL");
  fake.label_not_ready(0);
  auto again = ship(request);
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  // Two creates for im-1 and two for im-2. Without the cancellation the second call for im-2 would
  // have fetched the label of the first shipment.
  EXPECT_EQ(creates(), 4u);
  EXPECT_EQ(again->tracking_number, fake.created_tracking_numbers().back());
}

TEST_F(ShipmentTest, AnImportedShipmentOfTheOrderIsTheAttemptsOnlyWhenImportedAfterItBegan) {
  // The order's parcels as the synchronisation stores them.
  auto import_parcel = [&](const std::string& tracking) {
    auto order = inpost_merchant_order_to_canonical(
        *json::from_text<InpostMerchantOrder>(fakes::make_merchant_order("im-1", 0).dump()), "owner-a", "org-1", {},
        clock);
    order.imported_shipments.push_back(
        {.provider = "inpost_merchant", .external_shipment_id = tracking, .tracking_number = tracking});
    auto locked = database->lock();
    ASSERT_TRUE(orders::order_repository_upsert(locked.connection, std::move(order), clock.now_utc()).has_value());
  };
  // Made on the platform by hand for im-1 and imported: older than any
  // attempt, so an attempt that made nothing does not take it.
  HttpRequest by_hand;
  by_hand.method = "POST";
  by_hand.url = fake.base_url() + "/shipping/v2/organizations/org-1/shipments";
  by_hand.body = R"({"reference":"im-1","service":"inpost_locker_standard"})";
  ASSERT_TRUE(shipment_client.send(by_hand).has_value());
  import_parcel(fake.created_tracking_numbers()[0]);
  // Puts the import clearly before the attempt that begins next; with equal times the order of the
  // two would be open.
  clock.advance(std::chrono::seconds(5));
  fake.server().enqueue("POST", "/shipping/v2/organizations/org-1/shipments", FakeReply::json(503, ""));
  ASSERT_FALSE(ship(request_for("im-1")).has_value());
  auto created = ship(request_for("im-1"));
  ASSERT_TRUE(created.has_value()) << created.error().debug();
  // The three are the one made by hand, the one answered 503 and the retry. The 503 made nothing,
  // so two tracking numbers exist.
  EXPECT_EQ(creates(), 3u);
  ASSERT_EQ(fake.created_tracking_numbers().size(), 2u);
  EXPECT_EQ(created->tracking_number, fake.created_tracking_numbers()[1]);

  // A lost shipment imported after its attempt began is the attempt's.
  clock.advance(std::chrono::seconds(5));
  lose_next_create_reply(FakeReply::dropped());
  ASSERT_FALSE(ship(request_for("im-1")).has_value());
  const std::string lost = fake.created_tracking_numbers().back();
  clock.advance(std::chrono::seconds(5));
  import_parcel(lost);
  // The origin SOURCE shows that the row came from the import and not from the shipment call.
  ASSERT_EQ(count("SELECT COUNT(*) FROM shipments WHERE origin = 'SOURCE' AND tracking_number = '" + lost + "'"), 1);
  auto found = ship(request_for("im-1"));
  ASSERT_TRUE(found.has_value()) << found.error().debug();
  // The attempt takes over the imported row's shipment, as it was imported 5 s after the attempt
  // began.
  EXPECT_EQ(found->tracking_number, lost);
  EXPECT_EQ(creates(), 4u);
}

TEST_F(ShipmentTest, AnOlderAttemptKeyedByItsRequestIsResolvedFirst) {
  // Left by an earlier version: a create for im-1 (made at the platform)
  // under the digest of its body, and a done one of another order.
  HttpRequest create;
  create.method = "POST";
  create.url = fake.base_url() + "/shipping/v2/organizations/org-1/shipments";
  create.body = R"({"reference":"im-1","service":"inpost_locker_standard"})";
  // Sent directly so that the platform holds a shipment for which the attempt below is the sole
  // local trace.
  ASSERT_TRUE(shipment_client.send(create).has_value());
  const std::string made = fake.created_tracking_numbers()[0];
  const auto order = request_for("im-1").order_db_id;
  // The row is in state SENDING: a create was under way and its outcome was never stored. Its key
  // matches no request made here, so it can be found by its order but not by the new call's
  // content.
  kx::testing::exec(*database,
                    "INSERT INTO inpost_merchant_shipment_attempts (owner, order_db_id, request_key, "
                    "account, order_id, state, started_at, updated_at) VALUES ('owner-a', " +
                        std::to_string(order) +
                        ", '3f9a', 'org-1', 'im-1', 'SENDING', "
                        "'2026-03-01T09:00:00+00:00', '2026-03-01T09:00:00+00:00')");
  auto request = request_for("im-1");
  // Another template makes the new request differ from the one the stored attempt stood for.
  request.template_name = "large";
  auto found = ship(request);
  ASSERT_TRUE(found.has_value()) << found.error().debug();
  EXPECT_EQ(found->tracking_number, made);
  EXPECT_EQ(creates(), 1u);  // the earlier version's only
  // The old row itself is carried through to LABELLED, so it no longer holds the order.
  EXPECT_EQ(kx::testing::query_text(*database,
                                    "SELECT state FROM inpost_merchant_shipment_attempts WHERE request_key = '3f9a'"),
            "LABELLED");
}

TEST_F(ShipmentTest, ASecondCallForTheOrderWhileOneRunsFailsAtOnce) {
  // "entered" tells the test that the first create has reached the server, and "released" holds
  // back its reply until the second call has been refused.
  std::promise<void> entered, release;
  auto released = release.get_future().share();
  auto pending = std::make_shared<std::atomic<bool>>(true);
  fake.server().set_reply_filter([&, released, pending](const fakes::RecordedRequest& request, FakeReply reply) {
    // The flag lets the first create alone wait here. A second pass would call set_value() on a
    // used promise, which throws.
    if (request.method == "POST" && pending->exchange(false)) {
      entered.set_value();
      released.wait();
    }
    return reply;
  });
  // Result needs a value before the thread assigns the real one. The main thread reads it after
  // join(), so the two never touch it at the same time.
  Result<MerchantShipmentReply> first = fail(AppError::shipment("test.none", ""));
  std::thread running([&] { first = ship(request_for("im-1")); });
  // Without this wait the second call could start first and hold the order itself.
  entered.get_future().wait();
  auto other = request_for("im-1");
  other.comments = "another click";
  auto second = ship(other);
  // Release and join come before the ASSERT lines. A failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole process.
  release.set_value();
  running.join();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().display(), "i18n:err_shipment_in_progress");
  ASSERT_TRUE(first.has_value()) << first.error().debug();
  EXPECT_EQ(creates(), 1u);
}

TEST_F(ShipmentTest, TheRequestMustNameTheOrdersOwnIdAndAccount) {
  // The second account exists, so its row fails because the order belongs to org-1 and not because
  // the account is unknown.
  add_account("org-2");
  struct Case {
    const char* name;
    std::string order_id, account;
    std::int64_t order_db_id;
    const char* event;
  };
  const auto order = request_for("im-1").order_db_id;
  // The first two rows name a real order row with one wrong detail. In the third the id 9999
  // matches no row, and the refusal comes from the repository under another event.
  const Case cases[] = {
      {"another order id", "WRONG-ID", "org-1", order, "inpost_merchant.shipments.order_mismatch"},
      {"another account", "im-1", "org-2", order, "inpost_merchant.shipments.order_mismatch"},
      {"no such order", "im-1", "org-1", 9999, "shipment.repository.order_scope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CreateInpostMerchantShipmentRequest request;
    request.order_id = c.order_id;
    request.account = c.account;
    request.order_db_id = c.order_db_id;
    auto refused = ship(request);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().event, c.event);
  }
  CreateInpostMerchantShipmentRequest wrong = request_for("im-1");
  wrong.order_id = "WRONG-ID";
  auto mismatch = ship(wrong);
  ASSERT_FALSE(mismatch.has_value());
  EXPECT_EQ(mismatch.error().display(), "i18n:err_shipment_order_mismatch");
  EXPECT_EQ(creates(), 0u);
  // The refusal comes before the platform is asked anything, so not even a lookup goes out.
  EXPECT_EQ(lookups(), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "labels" / "inpostm_WRONG-ID.pdf"));
}

TEST_F(ShipmentTest, AShipmentAcceptedButNotRecordedIsRecordedByTheNextCall) {
  // What an earlier version killed right after the platform's answer left.
  auto request = request_for("im-1");
  // A full run first, then the register is set back by hand to the state between the platform's
  // answer and the recording.
  ASSERT_TRUE(ship(request).has_value());
  const std::string tracking = fake.created_tracking_numbers()[0];
  kx::testing::exec(*database, "DELETE FROM shipments");
  // Just the state and the label path are set back; the other columns of the attempt keep what the
  // first call wrote.
  kx::testing::exec(*database, "UPDATE inpost_merchant_shipment_attempts SET state = 'ACCEPTED', label_path = NULL");
  auto followed = ship(request);
  ASSERT_TRUE(followed.has_value()) << followed.error().debug();
  EXPECT_EQ(followed->tracking_number, tracking);
  EXPECT_EQ(creates(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE tracking_number = '" + tracking + "'"), 1);
}

TEST_F(ShipmentTest, BodyRules) {
  orders::OrderReceiver courier{"Jan",          "Kowalski", std::nullopt, "+48 600-100-200", std::nullopt,
                                "ul. 3 Maja 5", "Kraków",   "31-000",     std::nullopt,      "inpost_merchant"};
  CreateInpostMerchantShipmentRequest request;
  request.order_id = "A/1";
  request.template_name = "small";  // ignored for a courier
  request.length_cm = 12.34;
  request.cod_amount = 12.345;
  // Less than the cash amount on purpose: the insurance is raised to cover it, so both come out as
  // 12.35.
  request.insurance_amount = 5;
  request.comments = "   ";
  // The last argument chooses the kind: false builds a courier body with an address, true a locker
  // body with a target point.
  auto body = inpost_merchant_shipment_body(courier, request, "inpost_courier_standard", false);
  ASSERT_TRUE(body.has_value());
  // The building number is the one at the end of the street, so the 3 in "ul. 3 Maja 5" stays part
  // of the name.
  EXPECT_EQ((*body)["receiver"]["address"], (nlohmann::json{{"street", "ul. 3 Maja"},
                                                            {"building_number", "5"},
                                                            {"city", "Kraków"},
                                                            {"post_code", "31-000"},
                                                            {"country_code", "PL"}}));
  EXPECT_EQ((*body)["receiver"]["phone"], "48600100200");  // no country code: nothing dropped
  // 12.34 cm is 123.4 mm, sent as the whole number 123.
  EXPECT_EQ((*body)["parcels"][0]["dimensions"]["length"], 123);
  // Comparing the dumped text shows that 12.345 goes out as exactly 12.35, without further digits.
  EXPECT_EQ((*body)["cod"].dump(), R"({"amount":12.35,"currency":"PLN"})");
  EXPECT_EQ((*body)["insurance"].dump(), R"({"amount":12.35,"currency":"PLN"})");
  // Comments made of spaces count as none, so the member is left out and not sent empty.
  EXPECT_FALSE(body->contains("comments"));
  EXPECT_EQ((*body)["custom_attributes"], (nlohmann::json{{"sending_method", "dispatch_order"}}));

  // A cash amount of zero means no cash on delivery. The insurance then stands by itself and is
  // sent as given, 20.0.
  request.cod_amount = 0;
  request.insurance_amount = 20;
  body = inpost_merchant_shipment_body(courier, request, "x", false);
  ASSERT_TRUE(body.has_value());
  EXPECT_FALSE(body->contains("cod"));
  EXPECT_EQ((*body)["insurance"].dump(), R"({"amount":20.0,"currency":"PLN"})");

  // A locker without a pickup point, and a courier street without a number.
  EXPECT_FALSE(inpost_merchant_shipment_body(courier, request, "inpost_locker_standard", true).has_value());
  // With no number in the street there is nothing to send as the building number, so the body is
  // refused.
  courier.street = "Długa";
  auto no_number = inpost_merchant_shipment_body(courier, request, "x", false);
  ASSERT_FALSE(no_number.has_value());
  EXPECT_EQ(no_number.error().key, AppErrorKey::Shipment);
}

TEST_F(ShipmentTest, AnOverrideChoosesTheKindAndALockerWithoutPointFailsBeforeSending) {
  auto request = request_for("im-2");  // courier order, no pickup point
  // The service name makes this a locker shipment although the order goes by courier. Since im-2
  // has no pickup point, the call fails while building the body.
  request.service_override = "inpost_locker_pass_thru";
  ASSERT_FALSE(ship(request).has_value());
  EXPECT_EQ(creates(), 0u);
  request.service_override = "";  // empty counts as none: courier
  auto reply = ship(request);
  ASSERT_TRUE(reply.has_value()) << reply.error().debug();
  EXPECT_EQ(reply->service, "inpost_courier_standard");
}

TEST_F(ShipmentTest, AnOrderOfAnotherPlatformIsRefusedBeforeAnythingIsSent) {
  // The same order stored as an Allegro one: the register could not record
  // a merchant shipment for it.
  auto order = inpost_merchant_order_to_canonical(
      *json::from_text<InpostMerchantOrder>(fakes::make_merchant_order("al-1", 0).dump()), "owner-a", "sklep", {},
      clock);
  order.marketplace = "allegro";
  order.shipment_snapshot_providers = {"allegro_order_tracking"};
  {
    auto locked = database->lock();
    ASSERT_TRUE(orders::order_repository_upsert(locked.connection, std::move(order), clock.now_utc()).has_value());
  }
  auto failed = ship(request_for("al-1"));
  ASSERT_FALSE(failed.has_value());
  // The order is stored for the account "sklep" while request_for() names org-1, so this event
  // also shows that the platform is checked ahead of the account.
  EXPECT_EQ(failed.error().event, "shipment.repository.platform_mismatch");
  EXPECT_EQ(creates(), 0u);
}

TEST(InpostMerchantLabelName, SeparatorsAndControlsBecomeUnderscoresWithinTheNameLimit) {
  // The slash, backslash, colon and control character each become one underscore; letters and
  // digits stay.
  EXPECT_EQ(label_name_part("A/1\\2:3\x01", 4), "A_1_2_3_");
  const std::string long_name(300, 'x');
  // The second argument is the room kept for what follows the name, such as ".pdf". With a limit
  // of 255 bytes, 255 - 4 leaves 251.
  EXPECT_EQ(label_name_part(long_name, 4).size(), 251u);
  // Each "ą" takes two bytes in UTF-8. After 200 letters 51 bytes are left, enough for 25 of them,
  // and the last byte stays unused because half a character would not be valid text.
  EXPECT_EQ(label_name_part(std::string(200, 'x') + "ąąąąąąąąąąąąąąąąąąąąąąąąąąąąąąąą", 4).size(),
            250u);  // a whole character
}

}  // namespace
}  // namespace kx::inpost_merchant
