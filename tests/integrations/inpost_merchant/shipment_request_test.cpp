// The InPost merchant shipment request read from the argument value.
#include "integrations/inpost_merchant/shipment_request.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::inpost_merchant {
namespace {

using Json = nlohmann::json;

// Reads a shipment request from an already parsed JSON value and checks the record or the error
// text. Requests come as an object with named members or as an array in field order, and both
// forms must give the same record. As the reader sees a value and not text, its messages carry no
// line or column.
std::string outcome(std::string_view argument) {
  auto result = json::from_argument<CreateInpostMerchantShipmentRequest>(Json::parse(argument));
  return result ? "ok" : result.error();
}

TEST(InpostMerchantShipmentRequestTest, Forms) {
  auto minimal = json::from_argument<CreateInpostMerchantShipmentRequest>(
      Json::parse(R"({"account":"org-1","orderId":"IM-7","orderDbId":42})"));
  ASSERT_TRUE(minimal) << minimal.error();
  // The three members given here are the required ones; the other fields stay unset when the
  // object leaves them out.
  EXPECT_EQ(*minimal, (CreateInpostMerchantShipmentRequest{.account = "org-1", .order_id = "IM-7", .order_db_id = 42}));
  CreateInpostMerchantShipmentRequest full{
      "org-1", "IM-7",          42, "B", 38.0, 64.0, 19.5, 5.0, "parcel_locker", "inpost_locker_standard", 120.5,
      500.0,   "Ostro\u017cnie"};
  EXPECT_EQ(json::from_argument<CreateInpostMerchantShipmentRequest>(Json::parse(
                R"({"account":"org-1","orderId":"IM-7","orderDbId":42,"template":"B","lengthCm":38,"widthCm":64,
                    "heightCm":19.5,"weightKg":5,"sendingMethod":"parcel_locker",
                    "serviceOverride":"inpost_locker_standard","codAmount":120.5,"insuranceAmount":500,
                    "comments":"Ostro\u017cnie"})")),
            full);
  // The array has to follow the order of the record's fields, so moving a field in the record
  // changes what this form means.
  EXPECT_EQ(
      json::from_argument<CreateInpostMerchantShipmentRequest>(Json::parse(
          R"(["org-1","IM-7",42,"B",38,64,19.5,5,"parcel_locker","inpost_locker_standard",120.5,500,"Ostro\u017cnie"])")),
      full);
}

TEST(InpostMerchantShipmentRequestTest, Failures) {
  // Numbers in quotes are not converted, neither for the row id nor for the cash amount. The array
  // of three holds the required values, yet it fails: the array form needs the optional places
  // filled too, unlike the object form.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"orderId":"IM-7","orderDbId":42})", "missing field `account`"},
      {R"({"account":"a","orderDbId":42})", "missing field `orderId`"},
      {R"({"account":"a","orderId":"IM-7"})", "missing field `orderDbId`"},
      {R"({"account":"a","orderId":"IM-7","orderDbId":"42"})", "invalid type: string \"42\", expected i64"},
      {R"({"account":"a","orderId":"IM-7","orderDbId":42,"codAmount":"12.00"})",
       "invalid type: string \"12.00\", expected f64"},
      {R"({"account":"a","orderId":7,"orderDbId":42})", "invalid type: integer `7`, expected a string"},
      {R"(["a","IM-7",42])", "invalid length 3, expected struct CreateInpostMerchantShipmentRequest with 13 elements"},
      {"null", "invalid type: null, expected struct CreateInpostMerchantShipmentRequest"},
  };
  for (const auto& [argument, message] : cases) EXPECT_EQ(outcome(argument), message) << argument;
}

}  // namespace
}  // namespace kx::inpost_merchant
