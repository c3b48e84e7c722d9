// Allegro order events, carrier tracking and the shipment-management
// records: golden replies and the rules each record adds.
#include <gtest/gtest.h>

#include "integrations/allegro/records_events.h"
#include "integrations/allegro/records_shipping.h"
#include "support/json/json.h"

namespace kx::allegro {
namespace {

using namespace std::chrono;
using Json = nlohmann::json;

// Folds success and failure into one string, so a table can list "ok" beside error texts. It says
// nothing about the values read; those are checked separately.
template <class T>
std::string outcome_bytes(std::string_view text) {
  auto result = json::from_bytes<T>(text);
  return result ? "ok" : result.error();
}

TEST(EventRecordsTest, OrderEventsReply) {
  // The second event is written as an array, where position stands for the field name: "1002" is
  // the id, and ["cf-2"] is a checkoutForm with its id first. Keys the records do not know, such
  // as buyer and extra, are skipped.
  auto list = json::from_bytes<OrderEventsList>(R"({
    "events": [
      {"id": "1001", "type": "READY_FOR_PROCESSING", "occurredAt": "2024-05-01T10:00:00Z",
       "order": {"checkoutForm": {"id": "cf-1", "revision": "r"}, "buyer": {"id": "b"}}},
      ["1002", {"checkoutForm": ["cf-2"]}]
    ],
    "extra": true})");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->events, (std::vector<OrderEvent>{{"1001", {{"cf-1"}}}, {"1002", {{"cf-2"}}}}));

  // A missing field is reported at the closing brace of the object that lacks it: in
  // {"events":[{}]} the inner brace closes at column 13. Reading stops at the first error, so the
  // integer id at column 18 is reported and the missing checkoutForm after it is not.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"events":[{"order":{"checkoutForm":{"id":"c"}}}]})", "missing field `id` at line 1 column 48"},
      {R"({"events":[{}]})", "missing field `id` at line 1 column 13"},
      {R"({"events":[{"id":"1"}]})", "missing field `order` at line 1 column 21"},
      {R"({"events":[{"id":"1","order":{}}]})", "missing field `checkoutForm` at line 1 column 31"},
      {R"({"events":[{"id":"1","order":{"checkoutForm":{}}}]})", "missing field `id` at line 1 column 47"},
      {R"({"events":[{"id":1,"order":{}}]})", "invalid type: integer `1`, expected a string at line 1 column 18"},
      {R"({})", "missing field `events` at line 1 column 2"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(outcome_bytes<OrderEventsList>(input), message) << input;
}

// Covers the difference between absent and empty details: a missing or null trackingDetails leaves
// the optional unset, while {} and [] both give a present record with no statuses.
TEST(EventRecordsTest, TrackingReply) {
  auto tracking = json::from_bytes<TrackingResp>(R"({"waybills": [
    {"waybill": "A1", "trackingDetails": {"statuses": [
      {"occurredAt": "2024-05-02T10:00:00+02:00", "code": "SENT", "description": "Nadana"},
      {"code": "IN_TRANSIT", "occurredAt": null},
      ["2024-05-03T09:30:00Z", "DELIVERED", null]],
      "createdAt": "x"}},
    {"waybill": "A2"},
    {"waybill": "A3", "trackingDetails": null},
    {"waybill": "A4", "trackingDetails": {}},
    {"waybill": "A5", "trackingDetails": []}]})");
  ASSERT_TRUE(tracking) << tracking.error();
  // Stops the test if the count is off, since the checks below index up to waybills[4].
  ASSERT_EQ(tracking->waybills.size(), 5u);
  const auto& statuses = tracking->waybills[0].tracking_details->statuses;
  ASSERT_EQ(statuses.size(), 3u);
  // Two hours east of UTC: the same instant, two hours earlier on the clock.
  EXPECT_EQ(statuses[0].occurred_at, json::DateTime(sys_days(year(2024) / May / 2).time_since_epoch() + hours(8)));
  EXPECT_EQ(statuses[0].code, "SENT");
  EXPECT_EQ(statuses[0].description, "Nadana");
  // A null time and a missing description both read as unset; only code is required in a status.
  EXPECT_EQ(statuses[1], (TrackingStatus{std::nullopt, "IN_TRANSIT", std::nullopt}));
  EXPECT_EQ(statuses[2].code, "DELIVERED");
  EXPECT_EQ(tracking->waybills[1].tracking_details, std::nullopt);
  EXPECT_EQ(tracking->waybills[2].tracking_details, std::nullopt);
  EXPECT_EQ(tracking->waybills[3].tracking_details, TrackingDetails{});
  EXPECT_EQ(tracking->waybills[4].tracking_details, TrackingDetails{});

  // A list with a default may be left out but not be null: {} reads well, while "statuses":null
  // fails at column 48, where the null ends. A date without a time is refused too, at column 82,
  // the closing quote of the string.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"waybills":[{"trackingDetails":{"statuses":[{"description":"x"}]}}]})",
       "missing field `code` at line 1 column 64"},
      {R"({"waybills":[{"trackingDetails":{"statuses":[{"code":"A","occurredAt":"2024-05-02"}]}}]})",
       "premature end of input at line 1 column 82"},
      {R"({"waybills":[{"trackingDetails":{"statuses":null}}]})",
       "invalid type: null, expected a sequence at line 1 column 48"},
      {R"({})", "ok"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(outcome_bytes<TrackingResp>(input), message) << input;
}

TEST(ShippingRecordsTest, DeliveryServices) {
  auto services = json::from_bytes<DeliveryServicesResp>(R"({"services": [
    {"id": {"deliveryMethodId": "dm-1", "credentialsId": "cr-1"}, "name": "InPost Paczkomaty",
     "carrierId": "INPOST", "owner": "ALLEGRO", "features": ["x"], "marketplaces": []},
    {"id": {}},
    [["dm-3", null], "DPD", null, "CLIENT"]]})");
  ASSERT_TRUE(services) << services.error();
  // The middle entry had an empty id object, which equals a default entry: id has to be there, but
  // neither of its two parts does.
  EXPECT_EQ(services->services,
            (std::vector<DeliveryServiceEntry>{{{"dm-1", "cr-1"}, "InPost Paczkomaty", "INPOST", "ALLEGRO"},
                                               {},
                                               {{"dm-3", std::nullopt}, "DPD", std::nullopt, "CLIENT"}}));

  // The array form of the id is stricter than its object form: {} is accepted above, yet ["a"]
  // fails because both places must be filled, with null where there is no value.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"services":[{"name":"x"}]})", "missing field `id` at line 1 column 25"},
      {R"({"services":[{"id":null}]})", "invalid type: null, expected struct DeliveryServiceIdDto at line 1 column 23"},
      {R"({"services":null})", "invalid type: null, expected a sequence at line 1 column 16"},
      {R"({"services":[{"id":["a"]}]})",
       "invalid length 1, expected struct DeliveryServiceIdDto with 2 elements at line 1 column 24"},
      {R"({})", "missing field `services` at line 1 column 2"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(outcome_bytes<DeliveryServicesResp>(input), message) << input;

  // DsResp reads the same reply but keeps just the carrier. The id is an unknown key to it, so its
  // odd shape does no harm, and an entry without an id is accepted.
  auto short_form = json::from_bytes<DsResp>(R"({"services":[{"carrierId":"DPD","id":{"x":1}},["INPOST"],{}]})");
  ASSERT_TRUE(short_form) << short_form.error();
  EXPECT_EQ(short_form->services, (std::vector<DsEntry>{{"DPD"}, {"INPOST"}, {}}));
}

// A pickup time needs its date; the two times may be null, left out of the object or cut from the
// end of the array.
TEST(ShippingRecordsTest, PickupProposals) {
  auto reply = json::from_bytes<ProposalResp>(R"({"proposals": [
    {"pickupTimes": [{"date": "2024-05-06", "minTime": "09:00", "maxTime": "15:00"},
                     ["2024-05-07"], ["2024-05-08", "10:00"], {"date": "2024-05-09", "minTime": null}]},
    {"pickupTimes": null}, {}]})");
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->proposals->size(), 3u);
  EXPECT_EQ((*reply->proposals)[0].pickup_times,
            (std::vector<PickupTimeDto>{{"2024-05-06", "09:00", "15:00"},
                                        {"2024-05-07", std::nullopt, std::nullopt},
                                        {"2024-05-08", "10:00", std::nullopt},
                                        {"2024-05-09", std::nullopt, std::nullopt}}));
  // A null list stays distinct from an empty one here: the optional is unset.
  EXPECT_EQ((*reply->proposals)[1].pickup_times, std::nullopt);

  // The check accepts an unset list as well as an empty one, so code that uses the proposals has
  // to test for both.
  for (const char* empty : {R"({"proposals":null})", "{}", R"({"proposals":[]})"}) {
    auto none = json::from_bytes<ProposalResp>(empty);
    ASSERT_TRUE(none) << none.error();
    EXPECT_TRUE(!none->proposals || none->proposals->empty()) << empty;
  }
  // The array form takes one to three elements. None fails as invalid length 0, and a fourth fails
  // as trailing characters at column 44, where "3" begins.
  EXPECT_EQ(outcome_bytes<ProposalResp>(R"({"proposals":[{"pickupTimes":[[]]}]})"),
            "invalid length 0, expected struct PickupTimeDto with 3 elements at line 1 column 32");
  EXPECT_EQ(outcome_bytes<ProposalResp>(R"({"proposals":[{"pickupTimes":[{"minTime":"9"}]}]})"),
            "missing field `date` at line 1 column 45");
  EXPECT_EQ(outcome_bytes<ProposalResp>(R"({"proposals":[{"pickupTimes":[["d","1","2","3"]]}]})"),
            "trailing characters at line 1 column 44");
}

// Every field may be absent, as the reply with nothing but "packages":null shows. Null is allowed
// for a whole list but not for an element inside it.
TEST(ShippingRecordsTest, ShipmentPackages) {
  auto detail = json::from_bytes<ShipmentDetail>(R"({"id": "s1", "carrier": "INPOST", "transport": ["A", "B"],
    "createdDate": "2024-05-01T10:00:00.000Z", "canceledDate": null, "pickupAvailable": true,
    "packages": [{"waybill": "W1", "type": "PACKAGE"}, {"waybill": null}, ["W3"]]})");
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->carrier, "INPOST");
  EXPECT_EQ(detail->transport, (std::vector<std::string>{"A", "B"}));
  // This date stays text exactly as received, milliseconds included, unlike occurredAt in the
  // tracking records, which is parsed into an instant.
  EXPECT_EQ(detail->created_date, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(detail->pickup_available, true);
  EXPECT_EQ(detail->packages, (std::vector<ShipmentPkg>{{"W1"}, {}, {"W3"}}));
  EXPECT_EQ(json::from_bytes<ShipmentDetail>(R"({"packages":null})")->packages, std::nullopt);
  EXPECT_EQ(outcome_bytes<ShipmentDetail>(R"({"packages":[null]})"),
            "invalid type: null, expected struct ShipmentPkg at line 1 column 17");
  EXPECT_EQ(outcome_bytes<ShipmentDetail>(R"({"transport":[null]})"),
            "invalid type: null, expected a string at line 1 column 18");

  auto info = json::from_text<ShipmentInfoRaw>(R"({"id":"s1","packages":[{"waybill":"W1"}],"carrier":null})");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->packages, (std::vector<PackageInfoRaw>{{"W1"}}));
  EXPECT_EQ(info->carrier, std::nullopt);
  // Nothing but white space may follow the value: the object ends at column 11, the space is
  // skipped and the x at column 13 is refused.
  EXPECT_EQ(json::from_text<ShipmentInfoRaw>(R"({"id":"s1"} x)").error(), "trailing characters at line 1 column 13");
  // The array form of this record must have all six places, even when they are all null; five fail
  // at the closing bracket, column 26.
  EXPECT_EQ(json::from_text<ShipmentInfoRaw>(R"([null,null,null,null,null])").error(),
            "invalid length 5, expected struct ShipmentInfoRaw with 6 elements at line 1 column 26");
}

// The argument is an already parsed JSON value, so its error texts have no line or column, unlike
// those of the text readers.
TEST(ShippingRecordsTest, BulkOrderReferencesFromTheArgument) {
  auto orders = json::from_argument<std::vector<BulkOrderRef>>(
      Json::parse(R"([{"orderId":"cf-1","orderDbId":17,"note":{"x":1}},["cf-2",18]])"));
  ASSERT_TRUE(orders) << orders.error();
  EXPECT_EQ(*orders, (std::vector<BulkOrderRef>{{"cf-1", 17}, {"cf-2", 18}}));
  // An empty list is a valid argument and not an error.
  EXPECT_TRUE(json::from_argument<std::vector<BulkOrderRef>>(Json::array())->empty());

  // orderDbId is never converted: "1" and 1.5 have the wrong type. 9223372036854775808 is one
  // above the largest signed 64-bit number, so it is called an invalid value, not an invalid type.
  // With both fields missing, orderId is named first.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"orderDbId":1}])", "missing field `orderId`"},
      {R"([{"orderId":"a"}])", "missing field `orderDbId`"},
      {R"([{}])", "missing field `orderId`"},
      {R"([{"orderId":"a","orderDbId":"1"}])", "invalid type: string \"1\", expected i64"},
      {R"([{"orderId":"a","orderDbId":1.5}])", "invalid type: floating point `1.5`, expected i64"},
      {R"([{"orderId":"a","orderDbId":9223372036854775808}])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([{"orderId":5,"orderDbId":1}])", "invalid type: integer `5`, expected a string"},
      {R"({"orderId":"a"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [input, message] : cases) {
    // Parsing to a JSON value keeps one entry for each key, so a repeated key is already gone
    // before from_argument runs and cannot be reported from here.
    auto result = json::from_argument<std::vector<BulkOrderRef>>(Json::parse(input));
    EXPECT_EQ(result ? "ok" : result.error(), message) << input;
  }
  // A repeated key in the interface's text: the bytes reader sees both.
  EXPECT_EQ(outcome_bytes<std::vector<BulkOrderRef>>(R"([{"orderId":"a","orderId":"b","orderDbId":1}])"),
            "duplicate field `orderId` at line 1 column 25");
}

}  // namespace
}  // namespace kx::allegro
