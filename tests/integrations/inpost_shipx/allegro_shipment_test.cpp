// The ShipX shipment of an Allegro order against the ShipX and Allegro
// stand-ins with a manual clock: the body ShipX gets, the label, the waybill
// and the sent mark at Allegro and the record; the order checks that come
// before any ShipX request; what Allegro does not take is reported while
// the shipment stays recorded; and the command as the router serves it.

#include "integrations/inpost_shipx/allegro_shipment.h"

#include <fstream>
#include <future>
#include <iterator>
#include <optional>

#include "fakes/allegro_shipping_fake.h"
#include "integrations/inpost_shipx/shipx_commands.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "shipx_fixture.h"
#include "support/runtime.h"

namespace kx::shipx {
namespace {

using fakes::FakeReply;
using Json = nlohmann::json;

class AllegroShipment : public testing::ShipxFixture {
 protected:
  // The base SetUp has to run first: it opens the database and stores order 1, to which the
  // delivery override below belongs.
  void SetUp() override {
    ShipxFixture::SetUp();
    // Order 1 ("form/1:a", from the fixture) goes by courier to an address
    // set by the seller; order 2 to a locker; order 3 is an Erli order.
    testing::exec(*database_,
                  "INSERT INTO order_delivery_overrides (order_db_id, first_name, last_name, street, city, zip_code, "
                  "country_code, phone, updated_at) VALUES (1, 'Anna', 'Nowak', 'ul. 3 Maja 5', 'Kraków', '30-001', "
                  "'PL', '+48 600-100-200', '2026-03-01T10:00:00+00:00')");
    // Order 2 points to this row through pickup_id 1. Its pickup point becomes the target_point of
    // the ShipX body and makes a locker service the default for that order.
    testing::exec(*database_, "INSERT INTO pickup_details (id, pickup_point_id) VALUES (1, 'KRA01M')");
    testing::exec(*database_,
                  "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner, pickup_id) VALUES "
                  "(2, 'sklep', 'form-2', 'allegro', 'u-1', 1), (3, 'sklep', 'erli-3', 'erli', 'u-1', NULL)");
    testing::exec(*database_,
                  "INSERT INTO integrations (integration_id, login, owner, platform, status, access_token, "
                  "refresh_token, expires_at) VALUES ('9', 'Sklep Testowy', 'u-1', 'inpost', NULL, 'shipx-token', '', "
                  "99999999999), ('7', 'sklep', 'u-1', 'allegro', NULL, 'token-a', '', 99999999999)");
    allegro_.api_base = allegro_fake_.base_url();
    allegro_.client_identification = "kartonix-test";
    allegro_.data_dir = folder_.path();
    allegro_.clock = &clock_;
    // The flag is read at each call, not here, so a test can take the token away or give it back
    // between two shipments.
    allegro_.token_source = [this](std::string_view) -> StepResult<std::string> {
      if (allegro_token_fails_) return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
      return std::string("token-a");
    };
  }

  // Only the fields that identify the order are set. Parcel size, weight and service stay unset,
  // so the defaults apply, such as a weight of 1.0 kg.
  static CreateInpostShipmentRequest request_for(std::int64_t order_db_id, std::string order_id) {
    CreateInpostShipmentRequest request;
    request.login = "sklep";
    request.order_id = std::move(order_id);
    request.order_db_id = order_db_id;
    return request;
  }
  Result<InpostShipmentReply> create(const CreateInpostShipmentRequest& request) {
    AccountServer account = server();
    const InpostShipmentServices services{account, shipx().base_url(), allegro_};
    return create_inpost_shipment(services, *database_, request);
  }
  std::size_t allegro_requests() { return allegro_fake_.server().requests().size(); }

  fakes::AllegroShippingFake allegro_fake_;
  allegro::AllegroShippingServices allegro_;
  bool allegro_token_fails_ = false;
};

// Read in binary mode so that no byte is changed. A file that cannot be opened gives an empty
// string, which then fails the check of the PDF header.
std::string file_bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(AllegroShipment, ARunCreatesPollsSavesTheLabelTellsAllegroAndRecordsTheShipment) {
  auto courier = request_for(1, "form/1:a");
  // 10.55 cm is 105.5 mm and is sent as 105: the fraction of a millimetre is dropped, not rounded.
  // Width and height are not given and go out as the defaults 150 and 100.
  courier.length_cm = 10.55;
  courier.weight_kg = 2.5;
  // Rounded to two decimals, 12.345 goes out as 12.35. As the insurance of 50 is larger than this
  // amount, 50 is what gets insured.
  courier.cod_amount = 12.345;
  courier.insurance_amount = 50;
  // Blank entries are dropped, but an entry with text is passed on as it is: " sms" keeps its
  // leading space.
  courier.additional_services = std::vector<std::string>{"", "  ", " sms"};
  courier.comments = "  kruche  ";
  auto locker = request_for(2, "form-2");
  // A template takes the place of dimensions and weight: the parcel in the expected body has no
  // other field.
  locker.parcel_template = "small";
  // Comments are trimmed, and if nothing is left the field is missing from the body instead of
  // being sent empty.
  locker.comments = "   ";
  struct Case {
    const char* name;
    CreateInpostShipmentRequest request;
    bool tracking;  // whether ShipX assigns a tracking number
    Json body;      // what ShipX is asked to make
    const char* label;
  } cases[] = {
      {"courier with a tracking number",
       courier,
       true,
       {{"receiver",
         {{"first_name", "Anna"},
          {"last_name", "Nowak"},
          {"phone", "600100200"},
          {"address",
           {{"street", "ul. 3 Maja"},
            {"building_number", "5"},
            {"city", "Kraków"},
            {"post_code", "30-001"},
            {"country_code", "PL"}}}}},
        {"parcels",
         {{{"dimensions", {{"length", 105}, {"width", 150}, {"height", 100}, {"unit", "mm"}}},
           {"weight", {{"amount", 2.5}, {"unit", "kg"}}}}}},
        {"service", "inpost_courier_allegro"},
        {"custom_attributes", {{"sending_method", "dispatch_order"}}},
        {"reference", "form/1:a"},
        {"cod", {{"amount", 12.35}, {"currency", "PLN"}}},
        // The larger of the two amounts is insured.
        {"insurance", {{"amount", 50.0}, {"currency", "PLN"}}},
        {"additional_services", {" sms"}},
        {"comments", "kruche"}},
       "inpost_form_1_a_700001.pdf"},
      // No tracking number: recorded without one, no waybill, still SENT.
      {"locker without a tracking number",
       locker,
       false,
       {{"receiver", {{"first_name", ""}, {"last_name", ""}}},
        {"parcels", {{{"template", "small"}}}},
        {"service", "inpost_locker_allegro"},
        {"custom_attributes", {{"target_point", "KRA01M"}, {"sending_method", "parcel_locker"}}},
        {"reference", "form-2"}},
       "inpost_form-2_700002.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shipx().set_assign_tracking(c.tracking);
    shipx().set_polls_until_ready(1);
    auto reply = create(c.request);
    ASSERT_TRUE(reply) << reply.error().debug();
    const auto made = shipx().shipments().back();
    // The whole body is compared, so a field too many fails as well as a missing one.
    EXPECT_EQ(made.body, c.body);
    EXPECT_EQ(reply->shipment_id, std::to_string(made.id));
    EXPECT_EQ(reply->tracking_number, made.tracking_number.value_or(""));
    EXPECT_EQ(reply->tracking_number.empty(), !c.tracking);
    // The order id becomes part of the file name: the slash and the colon of "form/1:a" turn into
    // underscores, while the hyphen of "form-2" stays.
    EXPECT_EQ(reply->label_path, (folder_.path() / "labels" / c.label).string());
    EXPECT_TRUE(file_bytes_of(reply->label_path).starts_with("%PDF-1.4"));
    EXPECT_TRUE(reply->warnings.empty());

    const auto form = c.request.order_id;
    const auto waybills = allegro_fake_.waybills_of(form);
    if (c.tracking) {
      ASSERT_EQ(waybills.size(), 1u);
      EXPECT_EQ(waybills[0], Json({{"carrierId", "INPOST"}, {"waybill", reply->tracking_number}}));
    } else {
      EXPECT_TRUE(waybills.empty());
    }
    // Exactly one mark, with or without a waybill: the sent mark does not depend on a tracking
    // number.
    EXPECT_EQ(allegro_fake_.fulfillment_of(form), std::vector<std::string>{"SENT"});
    // The columns are joined into one string to check the row at once. COALESCE is needed because
    // joining with NULL would make the whole string NULL.
    EXPECT_EQ(scalar("SELECT provider || '|' || marketplace || '|' || COALESCE(tracking_number, 'NULL') || '|' || "
                     "carrier || '|' || status || '|' || label_path FROM shipments WHERE external_shipment_id = '" +
                     reply->shipment_id + "'"),
              "inpost_shipx|allegro|" + (c.tracking ? reply->tracking_number : "NULL") + "|inpost|CREATED|" +
                  reply->label_path);
  }
  for (const auto& request : allegro_fake_.server().requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer token-a");
    EXPECT_EQ(request.header("User-Agent"), "kartonix-test");
  }
  // Every finished shipment has to clear its pending row, or the next call for the order would
  // take it for an open create.
  EXPECT_EQ(scalar("SELECT count(*) FROM carrier_pending_shipments"), "0");
}

// The register refuses a blank number: the shipment is recorded without one.
TEST_F(AllegroShipment, ABlankTrackingNumberIsRecordedAsAbsentAndSendsNoWaybill) {
  shipx().set_assign_tracking(false);
  shipx().server().enqueue("GET", "/v1/shipments/700001",
                           FakeReply::json(200, R"({"id":700001,"status":"confirmed","tracking_number":" \t"})"));
  auto reply = create(request_for(1, "form/1:a"));
  ASSERT_TRUE(reply) << reply.error().debug();
  // The caller gets an empty string while the database holds NULL: both mean that there is no
  // number.
  EXPECT_EQ(reply->tracking_number, "");
  EXPECT_EQ(scalar("SELECT COALESCE(tracking_number, 'NULL') FROM shipments"), "NULL");
  EXPECT_TRUE(allegro_fake_.waybills_of("form/1:a").empty());
  EXPECT_EQ(allegro_fake_.fulfillment_of("form/1:a"), std::vector<std::string>{"SENT"});
}

// A second call for the order while the first has not sent its create yet
// (it waits for its organisation) fails at once, before any request of its
// own; the first makes the one shipment.
TEST_F(AllegroShipment, ASecondCallWhileTheFirstIsBeforeItsCreateFailsAtOnce) {
  std::optional<Result<InpostShipmentReply>> second;
  shipx().server().set_reply_filter([&](const fakes::RecordedRequest& request, FakeReply reply) {
    if (request.path == "/v1/organizations" && !second) {
      second = create(request_for(1, "form/1:a"));
    }
    return reply;
  });
  auto first = create(request_for(1, "form/1:a"));
  ASSERT_TRUE(first) << first.error().debug();
  // Checks that the filter ran and the second call was made at all. The next line then looks at
  // the result inside, which has to be a failure.
  ASSERT_TRUE(second);
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().display(), "i18n:err_shipment_in_progress");
  // The one request belongs to the first call, so the second was turned away before it asked ShipX
  // anything.
  EXPECT_EQ(shipx().server().requests_to("GET", "/v1/organizations").size(), 1u);
  EXPECT_EQ(shipx().shipments().size(), 1u);
  EXPECT_EQ(scalar("SELECT count(*) FROM shipments"), "1");
}

// Whatever became of the first call's create, the retry (with other parcel
// data) makes at most the one shipment the order needs: a create ShipX took
// whose reply was lost is found at ShipX and finished, and a 5xx after
// which ShipX made nothing lets the retry's own create go.
TEST_F(AllegroShipment, ARetryWithOtherChoicesFinishesWhatTheFirstCreateMade) {
  const std::string create_path = shipx().create_path();
  auto retry = request_for(1, "form/1:a");
  // The first call leaves the weight at its default of 1.0, so the weight at ShipX later tells
  // which of the two creates made the shipment.
  retry.weight_kg = 5;
  retry.comments = "inna paczka";
  struct Case {
    const char* name;
    std::function<void()> script;  // before the first call
    std::size_t made_by_first;     // shipments at ShipX after the first call
    double weight;                 // of the one shipment ShipX holds
  } cases[] = {
      {"the create's reply lost after ShipX took it",
       [&] {
         shipx().server().set_reply_filter([=](const fakes::RecordedRequest& request, FakeReply reply) {
           return request.method == "POST" && request.path == create_path ? FakeReply::json(502, "bad gateway") : reply;
         });
       },
       1, 1.0},
      {"a 5xx with nothing made", [&] { shipx().server().enqueue("POST", create_path, FakeReply::json(500, "oops")); },
       0, 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_shipx();
    testing::exec(*database_, "DELETE FROM shipments; DELETE FROM carrier_pending_shipments");
    const std::size_t sent_marks = allegro_fake_.fulfillment_of("form/1:a").size();
    const std::size_t allegro_before = allegro_requests();
    c.script();
    auto lost = create(request_for(1, "form/1:a"));
    ASSERT_FALSE(lost);
    // Both cases give the same error, since from the reply alone the caller cannot tell whether
    // ShipX made a shipment.
    EXPECT_EQ(lost.error().display(), "i18n:err_shipment_unresolved_shipx");
    EXPECT_EQ(shipx().shipments().size(), c.made_by_first);
    EXPECT_EQ(allegro_requests(), allegro_before);
    // The row has to outlive the failure: it records that a create was sent and its outcome is
    // unknown, so that the retry does not blindly make a second shipment.
    EXPECT_EQ(scalar("SELECT state FROM carrier_pending_shipments"), "sending");

    shipx().server().set_reply_filter({});
    auto retried = create(retry);
    ASSERT_TRUE(retried) << retried.error().debug();
    ASSERT_EQ(shipx().shipments().size(), 1u);
    EXPECT_EQ(retried->shipment_id, std::to_string(shipx().shipments()[0].id));
    // 1.0 when the first call's shipment is found and finished, so the new choices of the retry
    // are not used; 5.0 when nothing was made and the retry sends its own create.
    EXPECT_EQ(shipx().shipments()[0].body["parcels"][0]["weight"]["amount"], c.weight);
    // One create in all when the first one made a shipment (2 - 1), two when it made none (2 - 0).
    EXPECT_EQ(shipx().server().requests_to("POST", create_path).size(), 2u - c.made_by_first);
    EXPECT_EQ(scalar("SELECT external_shipment_id || '|' || (label_path IS NOT NULL) FROM shipments"),
              retried->shipment_id + "|1");
    EXPECT_EQ(scalar("SELECT count(*) FROM carrier_pending_shipments"), "0");
    // The failed call set no mark, so the one added comes from the retry.
    EXPECT_EQ(allegro_fake_.fulfillment_of("form/1:a").size(), sent_marks + 1);
  }
}

TEST_F(AllegroShipment, AnOrderThatIsNotTheAllegroOrderNamedFailsBeforeAnyShipxRequest) {
  auto pass_thru = request_for(1, "form/1:a");
  pass_thru.service_override = "inpost_locker_pass_thru";
  auto no_building = request_for(1, "form/1:a");
  // Order 2 gets a street without a number. That matters only for a courier, so the case below
  // also overrides the locker service the order would get.
  testing::exec(*database_,
                "INSERT INTO order_delivery_overrides (order_db_id, street, updated_at) VALUES "
                "(2, 'Długa', '2026-03-01T10:00:00+00:00')");
  auto courier_without_building = request_for(2, "form-2");
  courier_without_building.service_override = "inpost_courier_standard";
  struct Case {
    const char* name;
    CreateInpostShipmentRequest request;
    AppErrorKey key;
    std::string_view event;
  } cases[] = {
      {"another checkout form", request_for(1, "form-2"), AppErrorKey::Shipment, "allegro.order.order_mismatch"},
      {"an Erli order", request_for(3, "erli-3"), AppErrorKey::Shipment, "allegro.order.order_mismatch"},
      {"no such order", request_for(99, "form-99"), AppErrorKey::Shipment, "allegro.order.not_found"},
      {"a locker service without pickup point", pass_thru, AppErrorKey::Integration, "application.error.propagated"},
      {"a street without building number", courier_without_building, AppErrorKey::Shipment,
       "inpost.address.missing_building_number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = create(c.request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().key, c.key);
    EXPECT_EQ(reply.error().event, c.event);
  }
  // Checked once after the loop: nothing clears the recorded requests, so one sent in any of the
  // cases would still show here.
  EXPECT_TRUE(shipx().server().requests().empty());
  EXPECT_EQ(allegro_requests(), 0u);
  // The checks fail before a pending row is left, so a corrected call for the same order is not
  // held up.
  EXPECT_EQ(scalar("SELECT count(*) FROM carrier_pending_shipments"), "0");
}

TEST_F(AllegroShipment, WhatAllegroDoesNotTakeIsReportedWhileTheShipmentStaysRecorded) {
  const std::string waybill_path = "/order/checkout-forms/form/1:a/shipments";
  const std::string sent_path = "/order/checkout-forms/form/1:a/fulfillment";
  // The stand-in's reply to one route replaced for the case.
  auto replace_reply = [&](std::string method, std::string path, FakeReply replaced) {
    allegro_fake_.server().set_reply_filter([=](const fakes::RecordedRequest& request, FakeReply reply) {
      return request.method == method && request.path == path ? replaced : reply;
    });
  };
  struct Case {
    const char* name;
    std::function<void()> script;
    // An entry that starts with "<prefix>" is compared only up to its own length, for a message
    // whose end comes from the connection error and is not fixed. That case lists no log entry,
    // which means none is checked.
    std::vector<std::string> warnings;
    std::vector<std::string> logged;  // messages of the ERROR entries, with "{}" for the shipment id
  } cases[] = {
      {"waybill refused",
       [&] { replace_reply("POST", waybill_path, FakeReply::json(422, R"({"errors":[]})")); },
       {"Przesyłka utworzona, ale Allegro nie przyjęło numeru nadania: checkout-forms shipments 422 Unprocessable "
        "Entity : {\"errors\":[]}"},
       {"waybill_not_registered order=form/1:a shipment={} detail=checkout-forms shipments 422 Unprocessable "
        "Entity : {\"errors\":[]}"}},
      {"sent mark dropped",
       [&] { replace_reply("PUT", sent_path, FakeReply::dropped()); },
       {"<prefix>Przesyłka utworzona, ale nie udało się oznaczyć zamówienia jako wysłanego w Allegro: Błąd zmiany "
        "statusu realizacji: "},
       {}},
      {"no Allegro token",
       [&] { allegro_token_fails_ = true; },
       {"Przesyłka utworzona, ale Allegro nie przyjęło numeru nadania: err_marketplace_token_unavailable",
        "Przesyłka utworzona, ale nie udało się oznaczyć zamówienia jako wysłanego w Allegro: "
        "err_marketplace_token_unavailable"},
       {"waybill_not_registered order=form/1:a shipment={} detail=err_marketplace_token_unavailable",
        "sent_mark_failed order=form/1:a shipment={} detail=err_marketplace_token_unavailable"}},
  };
  std::size_t runs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dev_log_clear();
    allegro_token_fails_ = false;
    allegro_fake_.server().set_reply_filter({});
    c.script();
    // The same order is shipped in every case and succeeds each time: a recorded shipment does not
    // block a new one, only a pending one does.
    auto reply = create(request_for(1, "form/1:a"));
    ASSERT_TRUE(reply) << reply.error().debug();
    ++runs;
    // A refused waybill gives one warning, so the sent mark was still tried and taken. Without a
    // token both steps fail and each gives its own. The sizes have to match before the entries are
    // compared by index.
    ASSERT_EQ(reply->warnings.size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      // 8 is the length of "<prefix>", so the comparison uses only the text after it.
      if (c.warnings[i].starts_with("<prefix>"))
        EXPECT_TRUE(reply->warnings[i].starts_with(c.warnings[i].substr(8))) << reply->warnings[i];
      else
        EXPECT_EQ(reply->warnings[i], c.warnings[i]);
    }
    // A copy, because the cases are const here and the shipment id that replaces "{}" is known
    // only after the run.
    for (auto message : c.logged) {
      message.replace(message.find("{}"), 2, reply->shipment_id);
      EXPECT_TRUE(logged("ERROR", "inpost_shipx.shipments", message)) << message;
    }
    // The label is saved and recorded even though Allegro did not take everything.
    EXPECT_EQ(scalar("SELECT label_path IS NOT NULL FROM shipments WHERE external_shipment_id = '" +
                     reply->shipment_id + "'"),
              "1");
  }
  // One ShipX shipment per run, each recorded, nothing left pending.
  EXPECT_EQ(shipx().shipments().size(), runs);
  EXPECT_EQ(scalar("SELECT count(*) FROM shipments WHERE provider = 'inpost_shipx'"), std::to_string(runs));
  EXPECT_EQ(scalar("SELECT count(*) FROM carrier_pending_shipments"), "0");
}

// The command as the interface calls it, on the router's runtime.
class InpostShipmentCommand : public AllegroShipment {
 protected:
  void SetUp() override {
    AllegroShipment::SetUp();
    context_.database = database_;
    context_.clock_source = &clock_;
    context_.runtime = &runtime_;
    context_.data_dir = folder_.path();
    context_.settings.account_server_url = server_.base_url();
    context_.settings.shipx_api_url = shipx().base_url();
    context_.settings.allegro_api_url = allegro_fake_.base_url();
    register_shipx_commands(router_);
  }
  CommandReply call(Json payload) {
    std::promise<CommandReply> reply;
    auto arrived = reply.get_future();
    router_.dispatch(CommandMessage{"create_inpost_shipment", std::move(payload)},
                     ReplyChannel([&](CommandReply r) { reply.set_value(std::move(r)); }));
    if (arrived.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return CommandReply::failure("<none>");
    return arrived.get();
  }

  // Members are built in this order and destroyed in reverse: the router, which is given the
  // context, goes first, then the runtime, and the context last.
  AppContext context_;
  Runtime runtime_{2, 1};
  Router router_{context_};
};

TEST_F(InpostShipmentCommand, IsRoutedAndAnswersABadArgumentWithTheReadersMessage) {
  struct Case {
    Json payload;
    const char* reply;
  } cases[] = {
      {{{"request", {{"login", "sklep"}, {"orderId", "form-2"}}}},
       "invalid args `request` for command `create_inpost_shipment`: missing field `orderDbId`"},
      {{{"request", {{"login", "sklep"}, {"orderId", "form-2"}, {"orderDbId", "2"}}}},
       "invalid args `request` for command `create_inpost_shipment`: invalid type: string \"2\", expected i64"},
  };
  ASSERT_TRUE(router_.has("create_inpost_shipment"));
  // A bad argument is answered with the name of the field or the type found. The text "2" is not
  // converted to a number.
  for (const auto& c : cases) EXPECT_EQ(call(c.payload), CommandReply::failure(c.reply)) << c.payload.dump();
  EXPECT_TRUE(shipx().server().requests().empty());

  shipx().set_assign_tracking(false);
  // The unknown field is ignored, so a caller may send more than the command reads.
  auto reply = call({{"request", {{"login", "sklep"}, {"orderId", "form-2"}, {"orderDbId", 2}, {"unknown", 1}}}});
  ASSERT_TRUE(reply.ok) << reply.body;
  EXPECT_EQ(Json::parse(reply.body),
            Json({{"shipmentId", "700001"},
                  {"trackingNumber", ""},
                  {"labelPath", (folder_.path() / "labels" / "inpost_form-2_700001.pdf").string()},
                  {"service", "inpost_locker_allegro"},
                  {"warnings", Json::array()}}));
  // Position 1 is right after the opening brace, so shipmentId is written first. The comparison
  // above cannot see this, since parsed objects are equal whatever the order of their fields.
  EXPECT_EQ(reply.body.find("\"shipmentId\""), 1u);
  EXPECT_EQ(allegro_fake_.fulfillment_of("form-2"), std::vector<std::string>{"SENT"});
}

}  // namespace
}  // namespace kx::shipx
