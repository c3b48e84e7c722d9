// The merchant shipment against the stand-in: the body, the label retried
// while it is not ready, and the money rule (a created shipment is never
// lost locally and never created twice).

#include "integrations/inpost_merchant/shipment.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "domain/orders/order_repository.h"
#include "integrations/inpost_merchant/label_file.h"
#include "integrations/inpost_merchant/order_adapter.h"
#include "support/json/json.h"
#include "merchant_fixture.h"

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
    ASSERT_TRUE(run().has_value());
    shipment_services.api_base = fake.base_url();
    shipment_services.data_dir = folder.path();
    shipment_services.clock = &clock;
    shipment_services.token_source = [](std::string_view account) -> StepResult<std::string> {
      return "token-" + std::string(account);
    };
  }
  CreateInpostMerchantShipmentRequest request_for(const std::string& order_id) {
    CreateInpostMerchantShipmentRequest request;
    request.account = "org-1";
    request.order_id = order_id;
    request.order_db_id = count("SELECT id FROM orders WHERE external_order_id = '" + order_id + "'");
    return request;
  }
  Result<MerchantShipmentReply> ship(const CreateInpostMerchantShipmentRequest& request) {
    return create_inpost_merchant_shipment(*database, shipment_services, shipment_client, request);
  }
  std::size_t creates() { return fake.server().requests_to("POST", "/shipping/v2/organizations/org-1/shipments").size(); }

  MerchantShipmentServices shipment_services;
  HttpClient shipment_client = inpost_merchant_shipment_client();
};

TEST_F(ShipmentTest, ALockerShipmentIsCreatedLabelledAndRecorded) {
  auto reply = ship(request_for("im-1"));
  ASSERT_TRUE(reply.has_value()) << reply.error().debug();
  ASSERT_EQ(fake.created_bodies().size(), 1u);
  const auto body = fake.created_bodies()[0];
  EXPECT_EQ(body["service"], "inpost_locker_standard");
  EXPECT_EQ(body["custom_attributes"], (nlohmann::json{{"target_point", "KRA01M"}, {"sending_method", "parcel_locker"}}));
  EXPECT_FALSE(body["receiver"].contains("address"));
  EXPECT_EQ(body["receiver"]["phone"], "600100100");
  EXPECT_EQ(body["parcels"][0]["dimensions"],
            (nlohmann::json{{"length", 200}, {"width", 150}, {"height", 100}, {"unit", "mm"}}));
  EXPECT_EQ(body["reference"], "im-1");
  EXPECT_EQ(reply->tracking_number, fake.created_tracking_numbers()[0]);
  EXPECT_EQ(reply->label_path, (folder.path() / "labels" / "inpostm_im-1.pdf").string());
  EXPECT_TRUE(read_file(reply->label_path).starts_with("%PDF-1.4"));
  struct stat info {};
  ASSERT_EQ(::stat(reply->label_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE provider = 'inpost_merchant' AND carrier = 'inpost' AND "
                  "status = 'CREATED' AND label_path = '" + reply->label_path + "' AND tracking_number = '" +
                  reply->tracking_number + "'"),
            1);
  auto label = fake.server().requests().back();
  EXPECT_EQ(label.header("Accept"), "application/pdf;format=A6");
}

TEST_F(ShipmentTest, TheLabelIsRetriedWhileNotReadyAndThenSaved) {
  for (int status : {404, 409, 425}) {
    SCOPED_TRACE(status);
    const std::size_t slept = clock.sleeps().size();
    fake.label_not_ready(4, status);
    auto request = request_for("im-2");
    request.comments = "round " + std::to_string(status);  // a new shipment each time
    auto reply = ship(request);
    ASSERT_TRUE(reply.has_value()) << reply.error().debug();
    const auto sleeps = clock.sleeps();
    EXPECT_EQ(std::vector<std::chrono::milliseconds>(sleeps.begin() + static_cast<std::ptrdiff_t>(slept), sleeps.end()),
              std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(1500)));
    EXPECT_TRUE(read_file(reply->label_path).starts_with("%PDF"));
  }
  // Three labels of one order, none replaced by the next.
  for (const char* name : {"inpostm_im-2.pdf", "inpostm_im-2_2.pdf", "inpostm_im-2_3.pdf"})
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "labels" / name)) << name;
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE provider = 'inpost_merchant' AND tracking_number LIKE '6200%' AND label_path IS NOT NULL"), 3);
}

TEST_F(ShipmentTest, ALabelNotReadyIsAFailureTheShipmentStaysAndARetryOnlyFetchesTheLabel) {
  fake.label_not_ready(1000);
  auto request = request_for("im-2");
  auto failed = ship(request);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().event, "inpost_merchant.shipments.label_not_ready");
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE provider = 'inpost_merchant' AND tracking_number LIKE '6200%' AND label_path IS NULL"), 1);
  fake.label_not_ready(0);
  auto retried = ship(request);
  ASSERT_TRUE(retried.has_value()) << retried.error().debug();
  EXPECT_EQ(creates(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE provider = 'inpost_merchant' AND tracking_number LIKE '6200%'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE label_path = '" + retried->label_path + "'"), 1);
  // Done: a third call (a late second click) answers the same, sends nothing.
  auto again = ship(request);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->tracking_number, retried->tracking_number);
  EXPECT_EQ(again->label_path, retried->label_path);
  EXPECT_EQ(creates(), 1u);
}

TEST_F(ShipmentTest, ALabelRefusedIsAnErrorWhileTheShipmentStaysRecorded) {
  fake.label_not_ready(1, 500);
  auto failed = ship(request_for("im-1"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "i18n:err_integration_operation");
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE provider = 'inpost_merchant' AND tracking_number LIKE '6200%'"), 1);
}

TEST_F(ShipmentTest, CreateFaultsNeverLeadToASecondShipment) {
  struct Case {
    const char* name;
    FakeReply reply;
    bool may_retry;  // the platform surely made nothing
  };
  const Case cases[] = {
      {"refused", FakeReply::json(422, R"({"message":"bad dimensions"})"), true},
      {"server error", FakeReply::json(502, ""), false},
      {"dropped connection", FakeReply::dropped(), false},
      {"no tracking number", FakeReply::json(201, R"({"trackingNumber":null,"tracking_number":"X"})"), false},
      {"truncated body", FakeReply::json(201, R"({"trackingNumber":"62)"), false},
  };
  int round = 0;
  for (const auto& fault : cases) {
    SCOPED_TRACE(fault.name);
    auto request = request_for("im-3");
    request.comments = "round " + std::to_string(round++);
    fake.server().enqueue("POST", "/shipping/v2/organizations/org-1/shipments", fault.reply);
    const std::size_t before = creates();
    ASSERT_FALSE(ship(request).has_value());
    auto retried = ship(request);
    if (fault.may_retry) {
      ASSERT_TRUE(retried.has_value()) << retried.error().debug();
      EXPECT_EQ(creates(), before + 2);
    } else {
      ASSERT_FALSE(retried.has_value());
      EXPECT_EQ(retried.error().event, "inpost_merchant.shipments.create.in_doubt");
      EXPECT_EQ(creates(), before + 1);
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE provider = 'inpost_merchant' AND tracking_number LIKE '6200%'"), 1);
}

TEST_F(ShipmentTest, AShipmentAcceptedButNotRecordedIsRecordedByTheNextCall) {
  // What a process killed right after the platform's answer leaves behind.
  auto request = request_for("im-1");
  ASSERT_TRUE(ship(request).has_value());
  const std::string tracking = fake.created_tracking_numbers()[0];
  kx::testing::exec(*database, "DELETE FROM shipments");
  kx::testing::exec(*database, "UPDATE inpost_merchant_shipment_attempts SET state = 'ACCEPTED', label_path = NULL");
  auto followed = ship(request);
  ASSERT_TRUE(followed.has_value()) << followed.error().debug();
  EXPECT_EQ(followed->tracking_number, tracking);
  EXPECT_EQ(creates(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE tracking_number = '" + tracking + "'"), 1);
}

TEST_F(ShipmentTest, BodyRules) {
  orders::OrderReceiver courier{"Jan", "Kowalski", std::nullopt, "+48 600-100-200", std::nullopt,
                                "ul. 3 Maja 5", "Kraków", "31-000", std::nullopt, "inpost_merchant"};
  CreateInpostMerchantShipmentRequest request;
  request.order_id = "A/1";
  request.template_name = "small";  // ignored for a courier
  request.length_cm = 12.34;
  request.cod_amount = 12.345;
  request.insurance_amount = 5;
  request.comments = "   ";
  auto body = inpost_merchant_shipment_body(courier, request, "inpost_courier_standard", false);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ((*body)["receiver"]["address"],
            (nlohmann::json{{"street", "ul. 3 Maja"}, {"building_number", "5"}, {"city", "Kraków"},
                            {"post_code", "31-000"}, {"country_code", "PL"}}));
  EXPECT_EQ((*body)["receiver"]["phone"], "48600100200");  // no country code: nothing dropped
  EXPECT_EQ((*body)["parcels"][0]["dimensions"]["length"], 123);
  EXPECT_EQ((*body)["cod"].dump(), R"({"amount":12.35,"currency":"PLN"})");
  EXPECT_EQ((*body)["insurance"].dump(), R"({"amount":12.35,"currency":"PLN"})");
  EXPECT_FALSE(body->contains("comments"));
  EXPECT_EQ((*body)["custom_attributes"], (nlohmann::json{{"sending_method", "dispatch_order"}}));

  request.cod_amount = 0;
  request.insurance_amount = 20;
  body = inpost_merchant_shipment_body(courier, request, "x", false);
  ASSERT_TRUE(body.has_value());
  EXPECT_FALSE(body->contains("cod"));
  EXPECT_EQ((*body)["insurance"].dump(), R"({"amount":20.0,"currency":"PLN"})");

  // A locker without a pickup point, and a courier street without a number.
  EXPECT_FALSE(inpost_merchant_shipment_body(courier, request, "inpost_locker_standard", true).has_value());
  courier.street = "Długa";
  auto no_number = inpost_merchant_shipment_body(courier, request, "x", false);
  ASSERT_FALSE(no_number.has_value());
  EXPECT_EQ(no_number.error().key, AppErrorKey::Shipment);
}

TEST_F(ShipmentTest, AnOverrideChoosesTheKindAndALockerWithoutPointFailsBeforeSending) {
  auto request = request_for("im-2");  // courier order, no pickup point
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
  auto order = inpost_merchant_order_to_canonical(*json::from_text<InpostMerchantOrder>(
                                                      fakes::make_merchant_order("al-1", 0).dump()),
                                                  "owner-a", "sklep", {}, clock);
  order.marketplace = "allegro";
  order.shipment_snapshot_providers = {"allegro_order_tracking"};
  {
    auto locked = database->lock();
    ASSERT_TRUE(orders::order_repository_upsert(locked.connection, std::move(order), clock.now_utc()).has_value());
  }
  auto failed = ship(request_for("al-1"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().event, "shipment.repository.platform_mismatch");
  EXPECT_EQ(creates(), 0u);
}

TEST(InpostMerchantLabelName, SeparatorsAndControlsBecomeUnderscoresWithinTheNameLimit) {
  EXPECT_EQ(label_name_part("A/1\\2:3\x01", 4), "A_1_2_3_");
  const std::string long_name(300, 'x');
  EXPECT_EQ(label_name_part(long_name, 4).size(), 251u);
  EXPECT_EQ(label_name_part(std::string(200, 'x') + "ąąąąąąąąąąąąąąąąąąąąąąąąąąąąąąąą", 4).size(), 250u);  // a whole character
}

}  // namespace
}  // namespace kx::inpost_merchant
