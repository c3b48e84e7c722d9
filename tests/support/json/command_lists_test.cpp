// The list arguments of the invoicing, stock and returns commands, read from
// the parsed argument value.
#include "support/json/command_lists.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx {
namespace {

using json::from_argument;
using Json = nlohmann::json;

// Reduces a parse to one string, "ok" or the error text, so that a table can list accepted and
// refused inputs side by side.
template <class T>
std::string outcome(const char* text) {
  auto result = from_argument<T>(Json::parse(text));
  return result ? "ok" : result.error();
}

TEST(CommandListsTest, InvoiceItems) {
  // Covers the lenient side of the object form: an integer is accepted for a fractional quantity,
  // a null optional counts as absent, and an unknown key is skipped whatever its value.
  auto items = from_argument<std::vector<InvoiceItemInput>>(Json::parse(R"([
    {"name": "Kubek", "quantity": 2, "unit": "szt", "unitNet": 10.5, "taxRate": "23", "discount": null,
     "gtu": "GTU_06", "unknown": {"x": 1}}])"));
  // Checked with ASSERT because the lines below dereference the result.
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 1u);
  // Fields not named here keep their defaults, so the comparison also shows that the null discount
  // and the keys left out ended up unset.
  InvoiceItemInput expected{.name = "Kubek", .quantity = 2.0, .unit = "szt", .unit_net = 10.5, .tax_rate = "23"};
  expected.gtu = "GTU_06";
  EXPECT_EQ((*items)[0], expected);

  // An item may also be an array with its fields by position. Then all 12 places must be present,
  // with null for an unset optional, so 6 elements are refused although the required ones are
  // there. In the object form optional keys may be left out, and for an empty object the first
  // required field is the one reported. The tax rate must be text: the number 23 is not converted.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"name":"a","quantity":1,"unit":"u","unitNet":1,"taxRate":23}])",
       "invalid type: integer `23`, expected a string"},
      {R"([{"name":"a","quantity":1,"unit":"u","taxRate":"23"}])", "missing field `unitNet`"},
      {R"([{}])", "missing field `name`"},
      {R"([["a",null,1,"u",1,"23",null,null,null,null,null,null]])", "ok"},
      {R"([["a",null,1,"u",1,"23"]])", "invalid length 6, expected struct InvoiceItemInput with 12 elements"},
      {R"({"name":"a"})", "invalid type: map, expected a sequence"},
      {"[]", "ok"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(outcome<std::vector<InvoiceItemInput>>(input), message) << input;
}

TEST(CommandListsTest, ImportAndBulkItems) {
  // The quantity is optional here and null is accepted, but a fraction is refused rather than
  // rounded. The unit value is text, so a bare number fails even though it looks like an amount.
  const std::pair<const char*, const char*> imports[] = {
      {R"([{"offerId":"1","marketplace":"allegro","qty":null}])", "ok"},
      {R"([{"offerId":"1","marketplace":"allegro","qty":3.5}])", "invalid type: floating point `3.5`, expected i64"},
      {R"([{"offerId":"1","marketplace":"allegro","unitValue":12.5}])",
       "invalid type: floating point `12.5`, expected a string"},
      {R"([{"marketplace":"allegro"}])", "missing field `offerId`"},
      {R"([{"offerId":"1"}])", "missing field `marketplace`"},
  };
  for (const auto& [input, message] : imports) EXPECT_EQ(outcome<std::vector<ImportItem>>(input), message) << input;

  // Both forms can be mixed within one list, since each element is read on its own. The object
  // leaves out its last field, which becomes nullopt; the array gives all three.
  auto bulk = from_argument<std::vector<BulkItem>>(Json::parse(R"([{"sku":"A-1","qty":4},["B",2,"R1"]])"));
  ASSERT_TRUE(bulk) << bulk.error();
  EXPECT_EQ((*bulk)[0], (BulkItem{"A-1", 4, std::nullopt}));
  EXPECT_EQ((*bulk)[1], (BulkItem{"B", 2, "R1"}));
  // Unlike in an import item, the quantity is required here.
  EXPECT_EQ(outcome<std::vector<BulkItem>>(R"([{"sku":"A"}])"), "missing field `qty`");
}

TEST(CommandListsTest, ReturnItemsAndTheirResolution) {
  // The resolution can be written as a plain string or as a map whose single key is the variant
  // and whose value is null. Both spellings must give equal items.
  auto object_form = from_argument<std::vector<ReturnItemInput>>(Json::parse(
      R"([{"name":"n","quantity":1,"itemCondition":"ok","resolution":"REFUND"},
          {"name":"n","quantity":1,"itemCondition":"ok","resolution":{"REFUND":null}}])"));
  ASSERT_TRUE(object_form) << object_form.error();
  EXPECT_EQ((*object_form)[0], (*object_form)[1]);
  EXPECT_EQ((*object_form)[0].resolution, ReturnResolution::Refund);

  // By position the two optional fields come first, so the null in second place leaves that field
  // unset and "Buty" is the name.
  auto array_form =
      from_argument<std::vector<ReturnItemInput>>(Json::parse(R"([["line-7", null, "Buty", 1, "damaged", "REPAIR"]])"));
  ASSERT_TRUE(array_form) << array_form.error();
  EXPECT_EQ((*array_form)[0],
            (ReturnItemInput{"line-7", std::nullopt, "Buty", 1, "damaged", ReturnResolution::Repair}));

  // An array that is too long gets another message than one that is too short. Variant names are
  // matched with their exact case, so "refund" is unknown. A map with no key and a map with two
  // keys fail alike, because exactly one key must name the variant.
  const std::pair<const char*, const char*> cases[] = {
      {R"([["line-7", null, "Buty", 1, "damaged", "REPAIR", 1]])",
       "invalid length 7, expected fewer elements in array"},
      {R"([{"name":"n","quantity":1,"itemCondition":"ok","resolution":"refund"}])",
       "unknown variant `refund`, expected one of `PENDING`, `REFUND`, `PARTIAL_REFUND`, `REPLACEMENT`, "
       "`REPAIR`, `STORE_CREDIT`"},
      {R"([{"name":"n","quantity":1,"itemCondition":"ok","resolution":{}}])",
       "invalid value: map, expected map with a single key"},
      {R"([{"name":"n","quantity":1,"itemCondition":"ok","resolution":{"REFUND":null,"REPAIR":null}}])",
       "invalid value: map, expected map with a single key"},
      {R"([{"name":"n","quantity":1,"itemCondition":"ok","resolution":5}])",
       "invalid type: integer `5`, expected string or map"},
      {R"([{"name":"n","quantity":1,"itemCondition":"ok"}])", "missing field `resolution`"},
      {R"([{"quantity":1}])", "missing field `name`"},
  };
  for (const auto& [input, message] : cases) EXPECT_EQ(outcome<std::vector<ReturnItemInput>>(input), message) << input;
}

TEST(CommandListsTest, PlainTextAndByteLists) {
  // A null element is an error and not an empty string, and a lone string is not wrapped into a
  // list.
  const std::pair<const char*, const char*> texts[] = {
      {R"(["a","b"])", "ok"},
      {R"(["a",null])", "invalid type: null, expected a string"},
      {R"([1])", "invalid type: integer `1`, expected a string"},
      {R"("a")", "invalid type: string \"a\", expected a sequence"},
  };
  for (const auto& [input, message] : texts) EXPECT_EQ(outcome<std::vector<std::string>>(input), message) << input;

  // 0 and 255 are the two ends of the accepted range.
  EXPECT_EQ(*from_argument<std::vector<std::uint8_t>>(Json::parse("[0,255]")), (std::vector<std::uint8_t>{0, 255}));
  // The wording separates two faults: 256 and -1 are integers outside the range, so the value is
  // invalid, while 1.5 is not an integer, so its type is. An empty map is refused too, not read as
  // an empty list.
  const std::pair<const char*, const char*> bytes[] = {
      {"[256]", "invalid value: integer `256`, expected u8"},
      {"[-1]", "invalid value: integer `-1`, expected u8"},
      {"[1.5]", "invalid type: floating point `1.5`, expected u8"},
      {"{}", "invalid type: map, expected a sequence"},
  };
  for (const auto& [input, message] : bytes) EXPECT_EQ(outcome<std::vector<std::uint8_t>>(input), message) << input;
}

}  // namespace
}  // namespace kx
