// The Allegro return helpers: the error of a reply, the refund lines and
// their shares, the rejection argument and the readers of return items.
#include "integrations/allegro/returns_helpers.h"

#include <gtest/gtest.h>

#include <numeric>

#include "support/json/json.h"
#include "support/money.h"

namespace kx::allegro {
namespace {

using Json = nlohmann::json;

// The detail is the first error's userMessage, then its message, and the status number when
// neither gives a text. The kind follows from the status alone: 500 and 503 count as unavailable,
// while 418 and 302, which have no kind of their own, fall back to Integration.
TEST(AllegroReturnsApiError, KindAndDetail) {
  struct Case {
    std::uint16_t status;
    const char* body;
    AppErrorKey kind;
    const char* detail;
  };
  // The message is used only when userMessage is absent. With a null userMessage the 404 row gives
  // "404" and not "hidden". Bodies of another shape, such as an array, null or a text among the
  // errors, must give the status number too instead of failing.
  const Case cases[] = {
      {422, R"({"errors":[{"userMessage":"Zły kod","message":"bad code"}]})", AppErrorKey::MarketplaceValidation,
       "Zły kod"},
      {400, R"({"errors":[{"message":"only message"}]})", AppErrorKey::MarketplaceValidation, "only message"},
      {404, R"({"errors":[{"userMessage":null,"message":"hidden"}]})", AppErrorKey::MarketplaceValidation, "404"},
      {406, R"({"errors":[{"userMessage":5}]})", AppErrorKey::MarketplaceValidation, "406"},
      {401, R"({"errors":[]})", AppErrorKey::MarketplaceAuthentication, "401"},
      {403, R"(["errors"])", AppErrorKey::MarketplacePermission, "403"},
      {409, R"({"errors":["text"]})", AppErrorKey::MarketplaceConflict, "409"},
      {429, R"({})", AppErrorKey::MarketplaceRateLimit, "429"},
      {500, R"(null)", AppErrorKey::MarketplaceUnavailable, "500"},
      {503, R"({"errors":[{"message":"down"}]})", AppErrorKey::MarketplaceUnavailable, "down"},
      {418, R"({})", AppErrorKey::Integration, "418"},
      {302, R"({})", AppErrorKey::Integration, "302"},
  };
  for (const Case& c : cases) {
    AppError error = allegro_returns_api_error("allegro.return.reject.response", c.status, Json::parse(c.body));
    EXPECT_EQ(error.key, c.kind) << c.status;
    EXPECT_EQ(error.event, "allegro.return.reject.response");
    EXPECT_EQ(error.detail, c.detail) << c.body;
  }
}

// Amounts are compared in whole grosze, as doubles such as 3.33 are not exact.
std::vector<std::int64_t> minor_shares(const std::vector<RefundLine>& lines) {
  std::vector<std::int64_t> out;
  for (const RefundLine& line : lines) out.push_back(money_to_minor_units(line.amount));
  return out;
}

TEST(RefundLineShares, SharesAreNeverNegativeAndSumToTheRefund) {
  struct Case {
    std::vector<double> values;
    // In grosze, while the values above are in złoty.
    std::int64_t refund;
    std::vector<std::int64_t> expected;
  };
  // Each line but the last gets its proportional share, rounded and capped by what is left; the
  // last takes the rest. For 1000 over three equal lines that is 333, 333 and 1000 - 666 = 334.
  // For 1 grosz over three lines, 0.33 rounds to 0 twice and the last line gets the 1.
  const Case cases[] = {
      {{10, 10, 10}, 1000, {333, 333, 334}},
      // Proportional rounding gives 1 grosz to each of the first three lines;
      // the refund of 2 grosze is used up after two and nothing goes below 0.
      {{1, 1, 1, 0.01}, 2, {1, 1, 0, 0}},
      {{10, 20}, 0, {0, 0}},
      {{5}, 499, {499}},
      {{0.01, 0.01, 0.01}, 1, {0, 0, 1}},
      {{99.99, 0.01}, 10000, {9999, 1}},
  };
  for (const Case& c : cases) {
    std::vector<RefundLineValue> lines;
    double total = 0;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      lines.push_back(RefundLineValue{"line-" + std::to_string(i), c.values[i]});
      total += c.values[i];
    }
    std::vector<RefundLine> shares = refund_line_shares(lines, c.refund, total);
    std::vector<std::int64_t> got = minor_shares(shares);
    EXPECT_EQ(got, c.expected) << c.refund;
    // Checked apart from the table, so a row whose expected shares do not add up fails as well.
    EXPECT_EQ(std::accumulate(got.begin(), got.end(), std::int64_t{0}), c.refund);
    for (std::size_t i = 0; i < shares.size(); ++i) {
      EXPECT_GE(shares[i].amount, 0.0);
      // Shares come back in the order of the lines, one for each, including those of 0.
      EXPECT_EQ(shares[i].line_id, "line-" + std::to_string(i));
    }
  }
}

returns::ReturnCase refund_case(double amount, std::vector<returns::ReturnItem> items) {
  returns::ReturnCase value;
  value.refund_amount = amount;
  value.items = std::move(items);
  return value;
}

// The order item id is matched against the offer id in the order, not against the id of the order
// line: "offer-1" finds "li-1".
returns::ReturnItem line(std::optional<std::string> order_item_id, std::optional<std::string> sku,
                         std::int64_t quantity = 1) {
  returns::ReturnItem item;
  item.order_item_id = std::move(order_item_id);
  item.sku = std::move(sku);
  item.name = "Kubek";
  item.quantity = quantity;
  return item;
}

// The line with SKU-1 is the only one worth 99.00, so a refund of 99 passes only if the SKU found
// it. The price "10" without decimals is valid. The last two lines are broken on purpose: one has
// no id, the other a comma in its price.
const Json kOrder = Json::parse(R"({"lineItems":[
  {"id":"li-sku","offer":{"id":"SKU-1"},"price":{"amount":"99.00"}},
  {"id":"li-1","offer":{"id":"offer-1"},"price":{"amount":"10.00"}},
  {"id":"li-2","offer":{"id":"offer-2"},"price":{"amount":"20.00"}},
  {"id":"li-3","offer":{"id":"offer-3"},"price":{"amount":"10"}},
  {"id":"li-4","offer":{"id":"offer-4"},"price":{"amount":"1.00"}},
  {"id":"li-5","offer":{"id":"offer-5"},"price":{"amount":"0.01"}},
  {"offer":{"id":"no-id"},"price":{"amount":"1.00"}},
  {"id":"li-np","offer":{"id":"no-price"},"price":{"amount":"1,00"}}
]})");

TEST(AllegroRefundLineItems, TheIssueCases) {
  // Three items of 10.00 share 1000 grosze as 333, 333 and 334. Two items of the same offer stay
  // two entries with the same line id; they are not merged.
  auto even = allegro_refund_line_items(
      refund_case(10, {line("offer-1", std::nullopt), line("offer-1", "x"), line("offer-3", std::nullopt)}), kOrder);
  ASSERT_TRUE(even) << even.error().debug();
  EXPECT_EQ(*even, (std::vector<RefundLine>{{"li-1", 3.33}, {"li-1", 3.33}, {"li-3", 3.34}}));

  // The lines are worth 3.01 together, so each 1.00 line is due 2 / 3.01 = 0.66 grosz, rounded to
  // 1. Two lines use up the refund and the other two stay in the list with 0.
  auto small =
      allegro_refund_line_items(refund_case(0.02, {line("offer-4", std::nullopt), line("offer-4", std::nullopt),
                                                   line("offer-4", std::nullopt), line("offer-5", std::nullopt)}),
                                kOrder);
  ASSERT_TRUE(small) << small.error().debug();
  EXPECT_EQ(*small, (std::vector<RefundLine>{{"li-4", 0.01}, {"li-4", 0.01}, {"li-4", 0.0}, {"li-5", 0.0}}));
}

TEST(AllegroRefundLineItems, MatchingAndLimits) {
  struct Case {
    const char* name;
    returns::ReturnCase value;
    Json order;
    const char* error;  // nullptr: passes
  };
  // An order item id that matches nothing is an error even when the SKU would match, as "unknown
  // offer" shows. The refund may pass the value of the lines by up to a grosz: 30.005 against
  // 30.00 is accepted, 30.02 is not. Lines worth nothing in total are refused even for a refund of
  // 0, which covers both the empty list and the zero quantity.
  const Case cases[] = {
      {"order item id wins over SKU", refund_case(10, {line("offer-1", "SKU-1")}), kOrder, nullptr},
      {"SKU when no order item id", refund_case(99, {line(std::nullopt, "SKU-1")}), kOrder, nullptr},
      {"neither", refund_case(1, {line(std::nullopt, std::nullopt)}), kOrder, "order line for offer  was not found"},
      {"unknown offer", refund_case(1, {line("offer-9", "SKU-1")}), kOrder,
       "order line for offer offer-9 was not found"},
      {"line without id", refund_case(1, {line("no-id", std::nullopt)}), kOrder, "order line has no id"},
      {"price with a comma", refund_case(1, {line("no-price", std::nullopt)}), kOrder, "order line has no price"},
      {"within a grosz", refund_case(30.005, {line("offer-1", std::nullopt), line("offer-2", std::nullopt)}), kOrder,
       nullptr},
      {"above the lines", refund_case(30.02, {line("offer-1", std::nullopt), line("offer-2", std::nullopt)}), kOrder,
       "refund exceeds the value of returned order lines"},
      {"quantity counts", refund_case(20, {line("offer-1", std::nullopt, 2)}), kOrder, nullptr},
      {"no lines", refund_case(0, {}), kOrder, "refund exceeds the value of returned order lines"},
      {"zero quantity", refund_case(0, {line("offer-1", std::nullopt, 0)}), kOrder,
       "refund exceeds the value of returned order lines"},
      {"no lineItems", refund_case(1, {line("offer-1", std::nullopt)}), Json::object(), "order has no line items"},
      {"order not an object", refund_case(1, {line("offer-1", std::nullopt)}), Json::array(),
       "order has no line items"},
  };
  for (const Case& c : cases) {
    auto lines = allegro_refund_line_items(c.value, c.order);
    // Passing cases leave here, because a result that holds a value has no error to read.
    if (!c.error) {
      EXPECT_TRUE(lines) << c.name << ": " << lines.error().debug();
      continue;
    }
    ASSERT_FALSE(lines) << c.name;
    // All refusals share one key and one event; only the detail tells them apart.
    EXPECT_EQ(lines.error().key, AppErrorKey::Return) << c.name;
    EXPECT_EQ(lines.error().event, "allegro.return.invalid") << c.name;
    EXPECT_EQ(lines.error().detail, c.error) << c.name;
  }
  // A refund of 0 is accepted when the lines have a value, and each line is still listed with 0.
  auto zero =
      allegro_refund_line_items(refund_case(0, {line("offer-1", std::nullopt), line("offer-2", std::nullopt)}), kOrder);
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, (std::vector<RefundLine>{{"li-1", 0.0}, {"li-2", 0.0}}));
}

TEST(AllegroReturnItems, ReadersOfTheItems) {
  // Nine entries give six inputs: the one without a name, the one with the name 42 and the plain
  // text are dropped. The large quantity is 2^64 - 1, which does not fit a signed 64-bit integer.
  Json items = Json::parse(R"([
    {"name":"Kubek","offerId":"o-1","quantity":2,"reason":{"userComment":"Pęknięty"}},
    {"offerId":"o-2","quantity":1,"reason":{"userComment":"bez nazwy"}},
    {"name":"Talerz","offerId":7,"quantity":2.5,"reason":{"userComment":""}},
    {"name":"Miska","quantity":"2","reason":{"userComment":5}},
    {"name":"Zero","quantity":0},
    {"name":"Minus","quantity":-3},
    {"name":"Ogromna","quantity":18446744073709551615},
    "not an object",
    {"name":42}
  ])");
  std::vector<Json> list(items.begin(), items.end());
  std::vector<ReturnItemInput> inputs = allegro_return_items_to_inputs(list);
  ASSERT_EQ(inputs.size(), 6u);
  // The customer's comment does not become the reason: the input carries "UNKNOWN" and a refund as
  // the resolution.
  EXPECT_EQ(inputs[0], (ReturnItemInput{"o-1", std::nullopt, "Kubek", 2, "UNKNOWN", ReturnResolution::Refund}));
  // The offer id 7 is a number, not a text, so it is left out instead of converted.
  EXPECT_EQ(inputs[1].order_item_id, std::nullopt);
  EXPECT_EQ(inputs[1].quantity, 1);
  // A quantity that is not a whole number in range, here 2.5, "2" and 2^64 - 1, becomes 1. Whole
  // numbers are kept as they are, even 0 and -3, so the reader does not guard against them.
  EXPECT_EQ(inputs[2].quantity, 1);
  EXPECT_EQ(inputs[3].quantity, 0);
  EXPECT_EQ(inputs[4].quantity, -3);
  EXPECT_EQ(inputs[5].quantity, 1);
  // Comments are read independently of the inputs: the item without a name gives no input, but its
  // comment is kept. Empty comments and those that are not text are skipped.
  EXPECT_EQ(allegro_return_user_comments(list), (std::vector<std::string>{"Pęknięty", "bez nazwy"}));
  // A missing text becomes JSON null, not an empty string.
  EXPECT_EQ(json_opt_text_value(std::nullopt), Json(nullptr));
  EXPECT_EQ(json_opt_text_value(std::string("a")), Json("a"));
}

// The id and the code are required, the reason may be null and unknown fields are ignored.
TEST(RejectMarketplaceReturnInput, Reading) {
  struct Case {
    const char* argument;
    const char* outcome;
  };
  const Case cases[] = {
      {R"({"id":5,"code":"REFUND_DENIED","reason":"Zniszczony","extra":1})", "ok"},
      {R"({"id":5,"code":"REFUND_DENIED","reason":null})", "ok"},
      {R"({"code":"REFUND_DENIED"})", "missing field `id`"},
      {R"({"id":5})", "missing field `code`"},
  };
  for (const Case& c : cases) {
    auto read = json::from_argument<RejectMarketplaceReturnInput>(Json::parse(c.argument));
    EXPECT_EQ(read ? std::string("ok") : read.error(), c.outcome) << c.argument;
  }
  // Read from text, because a parsed Json object holds each key once and the repeated code would
  // already be lost.
  auto twice = json::from_text<RejectMarketplaceReturnInput>(R"({"id":5,"code":"A","code":"B"})");
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().find("duplicate field `code`"), std::string::npos) << twice.error();
}

}  // namespace
}  // namespace kx::allegro
