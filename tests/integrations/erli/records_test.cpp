// Erli order lines read from the owned generic value of a reply.
#include "integrations/erli/records.h"

#include <gtest/gtest.h>

#include "support/json/json.h"

namespace kx::erli {
namespace {

using Json = nlohmann::json;

// Eleven keys go in and seven match declared fields, some under another spelling such as unitPrice
// for unit_price. The remaining four must land in other under their original names, so nothing
// sent in a reply is lost.
TEST(ErliRecordsTest, LineKeepsItsUndeclaredKeys) {
  auto items = json::from_owned<std::vector<ErliItem>>(Json::parse(R"([
    {"id": 11, "sku": "K-1", "ean": "5900000000001", "name": "Kubek", "quantity": 2, "unitPrice": 2999,
     "externalId": "ext-1", "productUrl": "https://erli.pl/produkt/kubek", "slug": "kubek",
     "meta": {"color": "red", "tags": [1, 2]}, "discount": null},
    {}])"));
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2u);
  const ErliItem& line = (*items)[0];
  EXPECT_EQ(line.id, 11);
  EXPECT_EQ(line.unit_price, 2999);
  EXPECT_EQ(line.external_id, "ext-1");
  ASSERT_EQ(line.other.size(), 4u);
  EXPECT_EQ(line.other.at("productUrl"), "https://erli.pl/produkt/kubek");
  EXPECT_EQ(line.other.at("slug"), "kubek");
  EXPECT_EQ(line.other.at("meta"), Json::parse(R"({"color": "red", "tags": [1, 2]})"));
  // An explicit null is kept as an entry of its own, so a key sent as null stays distinguishable
  // from a key that was absent.
  EXPECT_TRUE(line.other.at("discount").is_null());
  EXPECT_EQ((*items)[1], ErliItem{});  // no key is required
}

TEST(ErliRecordsTest, Failures) {
  // The messages are compared whole, so their wording is part of what is pinned. The first case
  // shows that a number in quotes is not converted for quantity.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"quantity": "2"}])", "invalid type: string \"2\", expected i64"},
      {R"([[11, "K-1"]])", "invalid type: sequence, expected struct ErliItem"},
      {R"([null])", "invalid type: null, expected struct ErliItem"},
      {R"({"id": 1})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [input, message] : cases) {
    auto result = json::from_owned<std::vector<ErliItem>>(Json::parse(input));
    // An input that parses yields "ok", which matches no message here and so fails the case.
    EXPECT_EQ(result ? "ok" : result.error(), message) << input;
  }
}

}  // namespace
}  // namespace kx::erli
