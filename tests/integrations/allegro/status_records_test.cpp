// Allegro's event statistics, account and command-status replies, and the
// delivery-services short view, read whole from bytes or text.
#include <gtest/gtest.h>

#include "integrations/allegro/readers.h"

namespace kx::allegro {
namespace {

using Json = nlohmann::json;

// Puts a read result into one string, "ok" or the reader's error, so that a table can list
// accepted and refused inputs side by side. The tests hand literal JSON to the readers, compare
// what is accepted with a whole expected record, and compare what is refused with the full error
// text, including line and column. Records may come as objects or as arrays with the fields by
// position, and the readers differ in how short such an array may be and whether null is allowed.
template <class T>
std::string message(const json::JsonResult<T>& result) {
  return result ? "ok" : result.error();
}

TEST(EventStatsReplyTest, LatestEvent) {
  EXPECT_EQ(read_order_event_stats_bytes("{}"), OrderEventStats{});
  EXPECT_EQ(read_order_event_stats_bytes(R"({"latestEvent":null})"), OrderEventStats{});
  EXPECT_EQ(read_order_event_stats_bytes(R"({"latestEvent":{"id":"E-9","occurredAt":"2024-05-01T10:00:00Z"}})"),
            OrderEventStats{LatestEvent{"E-9"}});
  // A record may also be an array of its fields in order, here the event's id alone; the next
  // check does the same to the outer record, with white space around it.
  EXPECT_EQ(read_order_event_stats_bytes(R"({"latestEvent":["E-9"]})"), OrderEventStats{LatestEvent{"E-9"}});
  EXPECT_EQ(read_order_event_stats_bytes(" [ {\"id\":\"E-9\"} ] \n"), OrderEventStats{LatestEvent{"E-9"}});
  // The column shows where reading stopped. In the first case `{"latestEvent":` takes 15
  // characters, so the inner closing brace, where the missing id is noticed, is column 17. A
  // repeated key is refused at the end of its second name, column 33, even though the first value
  // was null.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"latestEvent":{}})", "missing field `id` at line 1 column 17"},
      {R"({"latestEvent":[]})", "invalid length 0, expected struct LatestEvent with 1 element at line 1 column 17"},
      {R"({"latestEvent":{"id":null}})", "invalid type: null, expected a string at line 1 column 25"},
      {R"({"latestEvent":{"id":5}})", "invalid type: integer `5`, expected a string at line 1 column 22"},
      {R"({"latestEvent":null,"latestEvent":{"id":"E"}})", "duplicate field `latestEvent` at line 1 column 33"},
      {R"({"LatestEvent":{}})", "ok"},  // keys are case-sensitive: an unknown key
      {"[]", "invalid length 0, expected struct OrderEventStats with 1 element at line 1 column 2"},
      {"\"stats\"", "invalid type: string \"stats\", expected struct OrderEventStats at line 1 column 7"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"latestEvent\":{\"id\":\"E\xC3\"}}", "invalid UTF-8 in string at line 1 column 25"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(message(read_order_event_stats_bytes(body)), expected) << body;
}

TEST(AllegroMeReplyTest, AccountNames) {
  // The keys id and taxId are not part of the record and are skipped.
  EXPECT_EQ(read_allegro_me_bytes(
                R"({"id":"1","login":"sklep","companyName":null,"company":{"name":"Firma SA","taxId":"x"}})"),
            (AllegroMe{"sklep", std::nullopt, AllegroMeCompany{"Firma SA"}}));
  EXPECT_EQ(read_allegro_me_bytes(R"({"company":null})"), AllegroMe{});
  // The inner [null] gives a company without a name, which is not the same as the missing company
  // of the check above.
  EXPECT_EQ(read_allegro_me_bytes(R"(["sklep","Firma",[null]])"), (AllegroMe{"sklep", "Firma", AllegroMeCompany{}}));
  // In array form all three elements are required, though an object may leave fields out. A fourth
  // is refused where it starts, at column 20.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"company":{"name":5}})", "invalid type: integer `5`, expected a string at line 1 column 20"},
      {R"({"company":"Firma"})",
       "invalid type: string \"Firma\", expected struct AllegroMeCompany at line 1 column 18"},
      {R"({"company":[]})", "invalid length 0, expected struct AllegroMeCompany with 1 element at line 1 column 13"},
      {R"(["sklep"])", "invalid length 1, expected struct AllegroMe with 3 elements at line 1 column 9"},
      {R"(["sklep",null,null,null])", "trailing characters at line 1 column 20"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(message(read_allegro_me_bytes(body)), expected) << body;
}

TEST(DeliveryServicesShortViewTest, ServicesAreRequired) {
  EXPECT_EQ(read_ds_resp_bytes(R"({"services":[]})"), DsResp{});
  // The list is required but an entry's carrierId is not: an empty object still gives an entry.
  EXPECT_EQ(read_ds_resp_bytes(R"({"services":[{"carrierId":"DPD"},{}]})"), (DsResp{{DsEntry{"DPD"}, DsEntry{}}}));
  EXPECT_EQ(message(read_ds_resp_bytes("{}")), "missing field `services` at line 1 column 2");
  EXPECT_EQ(message(read_ds_resp_bytes(R"({"services":null})")),
            "invalid type: null, expected a sequence at line 1 column 16");
  EXPECT_EQ(message(read_ds_resp_bytes("")), "EOF while parsing a value at line 1 column 0");
}

TEST(CommandStatusReplyTest, ShipmentCommands) {
  auto success = read_create_shipment_command_status_text(R"({"commandId":"c","status":"SUCCESS","shipmentId":"S-1"})");
  ASSERT_TRUE(success) << success.error();
  EXPECT_EQ(success->status, "SUCCESS");
  EXPECT_EQ(success->shipment_id, "S-1");
  EXPECT_EQ(success->errors, std::nullopt);
  auto failed = read_create_shipment_command_status_text(
      R"({"status":"ERROR","errors":[{"code":"VALIDATION","details":"Zbyt du\u017ca paczka"},"x",5]})");
  ASSERT_TRUE(failed) << failed.error();
  ASSERT_TRUE(failed->errors);
  // The elements are kept whatever their JSON type, here an object, a string and a number.
  ASSERT_EQ(failed->errors->size(), 3u);
  EXPECT_EQ((*failed->errors)[0].at("details"), "Zbyt du\u017ca paczka");
  // Null and a missing key both read as no list at all.
  EXPECT_EQ(read_create_shipment_command_status_text(R"({"errors":null})")->errors, std::nullopt);
  // Every field may be left out of the array form.
  EXPECT_EQ(read_create_shipment_command_status_text("[]"), CreateShipmentCommandStatus{});
  EXPECT_EQ(read_create_shipment_command_status_text(R"(["IN_PROGRESS"])"),
            CreateShipmentCommandStatus{.status = "IN_PROGRESS"});
  const std::pair<const char*, const char*> cases[] = {
      {R"({"errors":"none"})", "invalid type: string \"none\", expected a sequence at line 1 column 16"},
      {R"({"status":"ERROR","status":"SUCCESS"})", "duplicate field `status` at line 1 column 26"},
      {R"([null,null,null,null])", "trailing characters at line 1 column 17"},
      {R"([null,null,[],])", "trailing comma at line 1 column 15"},
      {"{\"status\":\n\"SUCCESS\"", "EOF while parsing an object at line 2 column 9"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(message(read_create_shipment_command_status_text(text)), expected) << text;
  }
}

// Here errors is a plain list: a missing key gives an empty one and null is an error, while the
// shipment reader takes null as no list.
TEST(CommandStatusReplyTest, PickupCommandsRefuseNullErrors) {
  EXPECT_EQ(read_pickup_command_status_text(R"({"status":"SUCCESS","pickupId":"P-1"})"),
            (PickupCommandStatus{"SUCCESS", "P-1", {}}));
  EXPECT_EQ(read_pickup_command_status_text("[]"), PickupCommandStatus{});
  auto failed = read_pickup_command_status_text(R"({"status":"ERROR","errors":[{"code":"X","details":"d"}]})");
  ASSERT_TRUE(failed) << failed.error();
  ASSERT_EQ(failed->errors.size(), 1u);
  EXPECT_EQ(failed->errors[0].at("code"), "X");
  EXPECT_EQ(message(read_pickup_command_status_text(R"({"errors":null})")),
            "invalid type: null, expected a sequence at line 1 column 14");
  // The three fields and their commas fill 20 characters, so the extra element is at column 21.
  EXPECT_EQ(message(read_pickup_command_status_text(R"(["SUCCESS","P-1",[],1])")),
            "trailing characters at line 1 column 21");
}

}  // namespace
}  // namespace kx::allegro
