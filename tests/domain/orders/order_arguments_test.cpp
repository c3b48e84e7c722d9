// The orders page's query read from the interface's argument value.
#include "domain/orders/order_arguments.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::orders {
namespace {

using Json = nlohmann::json;

// Folds success and failure into one string so the table below needs a single comparison: an
// argument that is wrongly accepted shows up as "ok" against the expected message. Json::parse
// throws on malformed text, so every argument must itself be valid JSON.
std::string outcome(std::string_view argument) {
  auto result = json::from_argument<OrdersQuery>(Json::parse(argument));
  return result ? "ok" : result.error();
}

TEST(OrdersQueryTest, ObjectAndArrayForms) {
  OrdersQuery everything{.page = 2,
                         .page_size = 50,
                         .status = "do_wyslania",
                         .channels = {{"allegro:sklep"}},
                         .search = "Kowalski",
                         .carriers = {{"inpost", "dpd"}},
                         .carrier_method = "Paczkomat"};
  // The keys outside the struct, including the capitalised "Page", must neither fail the read nor
  // change a field, so the result still equals the seven values above.
  EXPECT_EQ(json::from_argument<OrdersQuery>(Json::parse(R"({
    "page": 2, "pageSize": 50, "status": "do_wyslania", "channels": ["allegro:sklep"], "search": "Kowalski",
    "carriers": ["inpost", "dpd"], "carrierMethod": "Paczkomat",
    "unknown": {"nested": [1, {"x": null}]}, "Page": "ignored: keys are case-sensitive"})")),
            everything);
  // The array form carries no names: each value is matched by position, page first and
  // carrierMethod last. Reordering the fields of the query would break callers that send arrays.
  EXPECT_EQ(json::from_argument<OrdersQuery>(Json::parse(
                R"([2, 50, "do_wyslania", ["allegro:sklep"], "Kowalski", ["inpost", "dpd"], "Paczkomat"])")),
            everything);
  // Nothing is required: empty, all null, or an array of nulls.
  EXPECT_EQ(json::from_argument<OrdersQuery>(Json::object()), OrdersQuery{});
  EXPECT_EQ(
      json::from_argument<OrdersQuery>(Json::parse(
          R"({"page":null,"pageSize":null,"status":null,"channels":null,"search":null,"carriers":null,"carrierMethod":null})")),
      OrdersQuery{});
  EXPECT_EQ(json::from_argument<OrdersQuery>(Json::parse("[null,null,null,null,null,null,null]")), OrdersQuery{});
}

TEST(OrdersQueryTest, Failures) {
  // Messages are compared whole, so their wording is part of what is pinned. 4294967296 is one
  // above the largest u32, 4294967295, and is refused instead of wrapping to 0. An empty object is
  // accepted in the test above, but an empty array is refused, since the array form needs exactly
  // seven elements, nulls included.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"page":1.0})", "invalid type: floating point `1.0`, expected u32"},  // a fraction is no integer
      {R"({"page":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"page":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"page":"2"})", "invalid type: string \"2\", expected u32"},
      {R"({"pageSize":true})", "invalid type: boolean `true`, expected u32"},
      {R"({"status":5})", "invalid type: integer `5`, expected a string"},
      {R"({"channels":"allegro"})", "invalid type: string \"allegro\", expected a sequence"},
      {R"({"carriers":["inpost",null]})", "invalid type: null, expected a string"},
      // Argument objects are visited in ascending key order: "page" before "status".
      {R"({"status":1,"page":"x"})", "invalid type: string \"x\", expected u32"},
      {"[1,20]", "invalid length 2, expected struct OrdersQuery with 7 elements"},
      {"[]", "invalid length 0, expected struct OrdersQuery with 7 elements"},
      {"[1,20,null,null,null,null,null,null]", "invalid length 8, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct OrdersQuery"},
      {R"("page=1")", "invalid type: string \"page=1\", expected struct OrdersQuery"},
      {"7", "invalid type: integer `7`, expected struct OrdersQuery"},
  };
  for (const auto& [argument, message] : cases) EXPECT_EQ(outcome(argument), message) << argument;
}

}  // namespace
}  // namespace kx::orders
