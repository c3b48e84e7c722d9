// Kind-aware equality of JSON values and the nested-object builder.
#include "support/json/values.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kx::json {
namespace {

using Json = nlohmann::json;

TEST(SameJsonValueTest, TellsIntegersFromFloatingNumbers) {
  struct Case {
    Json left;
    Json right;
    bool same;
  };
  // Numbers of one kind compare by value whatever their storage or spelling. -1 and
  // 18446744073709551615 share the same 64 bits, so a plain cast would call them equal. Member
  // order is ignored, element order is not.
  const Case cases[] = {
      {Json::parse("5"), Json::parse("5.0"), false},  // nlohmann's == says equal
      {Json(5), Json(std::uint64_t{5}), true},        // signed and unsigned storage
      {Json(-1), Json(std::uint64_t{18446744073709551615u}), false},
      {Json::parse("0.0"), Json::parse("-0.0"), true},
      {Json::parse("1.5"), Json::parse("1.50"), true},
      {Json::parse(R"("1")"), Json::parse("1"), false},
      {Json(nullptr), Json(false), false},
      {Json::parse(R"({"a":[1,{"b":2.5}],"c":null})"), Json::parse(R"({"c":null,"a":[1,{"b":2.5}]})"), true},
      {Json::parse(R"({"a":[1,{"b":2.5}]})"), Json::parse(R"({"a":[1,{"b":2}]})"), false},
      {Json::parse(R"({"a":[1,{"b":2}]})"), Json::parse(R"({"a":[1,{"b":2.0}]})"), false},
      {Json::parse(R"({"a":1})"), Json::parse(R"({"b":1})"), false},
      {Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":1})"), false},
      {Json::parse("[1,2]"), Json::parse("[2,1]"), false},
      {Json::parse("[]"), Json::parse("{}"), false},
  };
  for (const auto& c : cases) {
    // Both directions are checked because a one-sided walk would miss extra members: each member
    // of {"a":1} is found in {"a":1,"b":1}.
    EXPECT_EQ(same_json_value(c.left, c.right), c.same) << c.left << " / " << c.right;
    EXPECT_EQ(same_json_value(c.right, c.left), c.same) << c.right << " / " << c.left;
  }
}

// At this depth one call per level could exhaust the stack.
TEST(SameJsonValueTest, ComparesDeepDocumentsWithoutRecursion) {
  Json left = Json::array();
  Json right = Json::array();
  for (int i = 0; i < 200000; ++i) {
    // The move keeps each round cheap; a copy would duplicate the whole tree so far. Json::array
    // always wraps, where plain braces around one value may copy it instead.
    left = Json::array({std::move(left)});
    right = Json::array({std::move(right)});
  }
  EXPECT_TRUE(same_json_value(left, right));
}

TEST(JsonObjectEntryTest, ReturnsTheStoredValueOrStoresAnEmptyObject) {
  // Starts as null: the first call has to turn it into an object. The second must find the stored
  // entry, or "point" would be lost.
  Json request = nullptr;
  json_object_entry_or_insert_object(request, "receiver")["point"] = "KRA01M";
  json_object_entry_or_insert_object(request, "receiver")["name"] = "Jan";
  request["sender"] = "kept";
  // An entry that isn't an object is returned as it is, not replaced by an empty one.
  EXPECT_EQ(json_object_entry_or_insert_object(request, "sender"), "kept");
  EXPECT_TRUE(same_json_value(request, Json::parse(R"({"receiver":{"name":"Jan","point":"KRA01M"},"sender":"kept"})")));
}

TEST(JsonObjectRetainKeysTest, RetainKeysKeepsOnlyTheListed) {
  constexpr std::string_view keys[] = {"a", "c"};
  // The inner "b" survives because only top-level members are filtered.
  Json object = Json::parse(R"({"a": 1, "b": 2, "c": {"b": 3}})");
  json_object_retain_keys(object, keys);
  EXPECT_EQ(object, Json::parse(R"({"a": 1, "c": {"b": 3}})"));
  Json array = Json::parse(R"([{"b": 1}])");
  // A value that isn't an object is left unchanged, and its elements aren't entered.
  json_object_retain_keys(array, keys);
  EXPECT_EQ(array, Json::parse(R"([{"b": 1}])"));
}

}  // namespace
}  // namespace kx::json
