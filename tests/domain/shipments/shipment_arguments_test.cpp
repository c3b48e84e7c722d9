// The shipments page's query read from the argument value, and the
// shipment status texts.
#include "domain/shipments/shipment_arguments.h"

#include <gtest/gtest.h>

#include "domain/shipments/shipment_status.h"
#include "support/json/json.h"

namespace kx::shipments {
namespace {

using Json = nlohmann::json;

// Parses a JSON text into the page's query and gives "ok" or the error text, so that failures can
// be compared as plain strings. The tests around it check that the object and array forms yield
// the same query, and that status texts convert back to the status they came from.
std::string outcome(std::string_view argument) {
  auto result = json::from_argument<ShipmentsQuery>(Json::parse(argument));
  return result ? "ok" : result.error();
}

TEST(ShipmentsQueryTest, ObjectAndArrayForms) {
  ShipmentsQuery everything{
      .page = 1, .page_size = 0, .status = "IN_TRANSIT", .channels = {{}}, .search = "6200", .carriers = {{"inpost"}}};
  // "carrierMethod" belongs to the orders page only: here it is an unknown key.
  EXPECT_EQ(json::from_argument<ShipmentsQuery>(Json::parse(
                R"({"page":1,"pageSize":0,"status":"IN_TRANSIT","channels":[],"search":"6200","carriers":["inpost"],
                    "carrierMethod":42})")),
            everything);
  // The array form goes by position: page, pageSize, status, channels, search, carriers.
  EXPECT_EQ(json::from_argument<ShipmentsQuery>(Json::parse(R"([1,0,"IN_TRANSIT",[],"6200",["inpost"]])")), everything);
  EXPECT_EQ(json::from_argument<ShipmentsQuery>(Json::object()), ShipmentsQuery{});
  // A null in each place means the same as a missing key: the default stays.
  EXPECT_EQ(json::from_argument<ShipmentsQuery>(Json::parse("[null,null,null,null,null,null]")), ShipmentsQuery{});
}

TEST(ShipmentsQueryTest, Failures) {
  // The array form needs exactly six elements. Five and seven are both refused, with different
  // messages; trailing fields cannot be left off as keys can.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"pageSize":2.5})", "invalid type: floating point `2.5`, expected u32"},
      {R"({"search":["a"]})", "invalid type: sequence, expected a string"},
      {R"({"channels":{}})", "invalid type: map, expected a sequence"},
      {"[1,20,null,null,null]", "invalid length 5, expected struct ShipmentsQuery with 6 elements"},
      {"[1,20,null,null,null,null,\"Paczkomat\"]", "invalid length 7, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct ShipmentsQuery"},
  };
  for (const auto& [argument, message] : cases) EXPECT_EQ(outcome(argument), message) << argument;
}

TEST(ShipmentStatusTest, TextsReadBackExactly) {
  for (auto status : {ShipmentStatus::Created, ShipmentStatus::InTransit, ShipmentStatus::ReadyForPickup,
                      ShipmentStatus::Delivered, ShipmentStatus::Canceled, ShipmentStatus::Failed}) {
    EXPECT_EQ(shipment_status_from_text(shipment_status_text(status)), status);
  }
  EXPECT_EQ(shipment_status_text(ShipmentStatus::ReadyForPickup), "READY_FOR_PICKUP");
  // Matching is case-sensitive, and an unknown text gives no status instead of a default.
  EXPECT_EQ(shipment_status_from_text("delivered"), std::nullopt);
  EXPECT_FALSE(shipment_status_active(ShipmentStatus::Failed));
  // Active and final are separate questions: Delivered is both, Canceled is final, and Failed is
  // neither, so a failed shipment may still move on.
  EXPECT_TRUE(shipment_status_active(ShipmentStatus::Delivered));
  EXPECT_TRUE(shipment_status_final(ShipmentStatus::Canceled));
  EXPECT_FALSE(shipment_status_final(ShipmentStatus::Failed));
}

}  // namespace
}  // namespace kx::shipments
