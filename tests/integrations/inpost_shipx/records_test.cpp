// ShipX organisations and shipments read from the reply bytes.
#include "integrations/inpost_shipx/records.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::shipx {
namespace {

// Checks how ShipX organisation lists and shipments are parsed from JSON text, including the exact
// error wording and position. Good input is compared field by field, while bad input goes through
// outcome(), which turns a parse into "ok" or its error message.
template <class T>
std::string outcome(std::string_view text) {
  auto result = json::from_bytes<T>(text);
  return result ? "ok" : result.error();
}

TEST(ShipxRecordsTest, Organisations) {
  // The second item is an array, read by position as id and then name. Unknown keys such as tax_id
  // are ignored.
  auto list = json::from_bytes<ShipxOrgList>(
      R"({"href":"x","count":2,"items":[{"id":1234,"name":"Sklep Kartonik","tax_id":"1"},[77,null]]})");
  ASSERT_TRUE(list) << list.error();
  EXPECT_EQ(list->items, (std::vector<ShipxOrg>{{1234, "Sklep Kartonik"}, {77, std::nullopt}}));
  // Columns count from 1 and point at the last character read. A missing field is noticed at the
  // closing brace, here column 22; the bad number 1.5 fills columns 17 to 19 and is reported at
  // 19. The third id is one above the largest i64.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"items":[{"name":"x"}]})", "missing field `id` at line 1 column 22"},
      {R"({"items":[{"id":1.5}]})", "invalid type: floating point `1.5`, expected i64 at line 1 column 19"},
      {R"({"items":[{"id":9223372036854775808}]})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 35"},
      {R"({"count":0})", "missing field `items` at line 1 column 11"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(outcome<ShipxOrgList>(input), message) << input;
}

TEST(ShipxRecordsTest, Shipment) {
  auto shipment = json::from_bytes<ShipxShipment>(R"({"href":"h","id":5001,"status":"confirmed",
    "tracking_number":"620123456789012345678901","service":"inpost_locker_standard",
    "parcels":[{"id":1,"dimensions":{"length":80}}],"custom_attributes":{"target_point":"KRA01M"},"tracking_url":null})");
  ASSERT_TRUE(shipment) << shipment.error();
  EXPECT_EQ(*shipment, (ShipxShipment{5001, "confirmed", "620123456789012345678901", "inpost_locker_standard"}));
  // Only id is required: status and service are left out here, and a null tracking number reads as
  // absent.
  EXPECT_EQ(json::from_bytes<ShipxShipment>(R"({"id":1,"tracking_number":null})")->tracking_number, std::nullopt);
  EXPECT_EQ(outcome<ShipxShipment>(R"({"status":"created"})"), "missing field `id` at line 1 column 20");
  // A quoted number is refused, not converted.
  EXPECT_EQ(outcome<ShipxShipment>(R"({"id":"5001"})"),
            "invalid type: string \"5001\", expected i64 at line 1 column 12");
}

}  // namespace
}  // namespace kx::shipx
