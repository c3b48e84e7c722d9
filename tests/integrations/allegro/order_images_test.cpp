// Order-line pictures: local offers, the register's cache, then Allegro's
// offer document, each offer asked for at most once a day.

#include "integrations/allegro/order_images.h"

#include <nlohmann/json.hpp>

#include "allegro_fixture.h"

namespace kx::allegro {
namespace {

// Checks how a picture is chosen for an order line, first in the JSON reader alone, then in
// allegro_resolve_order_line_images with a database, a clock and a fake Allegro. The resolver
// takes the offer ids of a form's lines, looks in the offers table, then in cache rows that are
// still fresh, and asks the fake only for the rest. Its answers are kept, so a repeated call sends
// nothing until the clock has moved on by more than a day. Request counts therefore matter as much
// as the returned map.
TEST(JsonFirstImageUrl, Shapes) {
  // Entries are tried in order and unusable ones passed over: {"size":1} is skipped and 1.jpg
  // wins. A string is parsed once more as an array, while a bare object yields nothing even with a
  // url.
  struct Case {
    const char* images;  // JSON, or nullptr for absent
    std::optional<std::string> expected;
  } cases[] = {
      {nullptr, std::nullopt},
      {R"([{"size":1},{"url":"https://a/1.jpg"},"https://a/2.jpg"])", "https://a/1.jpg"},
      {R"([7, "https://a/2.jpg"])", "https://a/2.jpg"},
      {R"("[\"https://a/3.jpg\",\"x\"]")", "https://a/3.jpg"},
      {R"("[]")", std::nullopt},
      {R"("not json")", std::nullopt},
      {R"("[1]")", std::nullopt},
      {R"([])", std::nullopt},
      {R"(12)", std::nullopt},
      {R"({"url":"https://a/4.jpg"})", std::nullopt},
  };
  for (const auto& c : cases) {
    // An absent field is a null pointer, which cannot be parsed as text, so it goes to the reader
    // directly.
    if (!c.images) {
      EXPECT_EQ(json_first_image_url(nullptr), c.expected);
      continue;
    }
    const auto value = nlohmann::json::parse(c.images);
    EXPECT_EQ(json_first_image_url(&value), c.expected) << c.images;
  }
}

class OrderImagesTest : public kx::testing::AllegroFixture {
 protected:
  // A form whose lines sell these offers, in order.
  OrderForm form_selling(const std::vector<std::string>& offers) {
    auto form = form_json("form-1", "NEW", nullptr);
    // This is a copy, so it survives the emptying of lineItems below and serves as the template
    // for each new line.
    auto line = form["lineItems"][0];
    form["lineItems"] = nlohmann::json::array();
    for (const auto& offer : offers) {
      line["offer"]["id"] = offer;
      form["lineItems"].push_back(line);
    }
    return parsed(form);
  }
  std::size_t asked(const std::string& offer) {
    return allegro.server().requests_to("GET", "/sale/product-offers/" + offer).size();
  }
};

TEST_F(OrderImagesTest, LocalOffersThenFreshCacheThenAllegroOncePerDay) {
  kx::testing::exec(*database,
                    "INSERT INTO offers (owner, title, sku, status, price_amount, currency, available_quantity, "
                    "tax_rate, condition_code, created_at, updated_at, external_offer_id, primary_image_url) VALUES "
                    "('owner-a', 'Kubek', 'SKU-1', 'ACTIVE', 10, 'PLN', 1, '23', 'NEW', 'x', 'x', 'local', "
                    "'https://local/kubek.jpg')");
  // The clock starts at 10:00 on 1 March 2026, so the 09:00 rows are one hour old and the stale
  // one 49 hours. The NULL row is a remembered "no picture" and must also prevent a request.
  kx::testing::exec(*database,
                    "INSERT INTO offer_image_cache (owner, offer_id, image_url, fetched_at) VALUES "
                    "('owner-a', 'local', 'https://cache/old.jpg', '2026-03-01T09:00:00+00:00'),"
                    "('owner-a', 'cached-none', NULL, '2026-03-01T09:00:00+00:00'),"
                    "('owner-a', 'stale', 'https://cache/stale.jpg', '2026-02-27T09:00:00+00:00')");
  // The number 5 under images gives no picture, so the reader has to go on to location.images.
  allegro.set_offer("nested", {{"images", 5}, {"location", {{"images", nlohmann::json::array({"https://al/n.jpg"})}}}});
  allegro.set_offer("stale", {{"images", nlohmann::json::array({{{"url", "https://al/s.jpg"}}})}});

  // "nested" is sold twice but asked for once; "missing" is unknown to the fake and stays out of
  // the map.
  auto images = allegro_resolve_order_line_images(
      context(), form_selling({"nested", "local", "nested", "cached-none", "stale", "missing"}));
  EXPECT_EQ(images,
            (OrderLineImageMap{
                {"local", "https://local/kubek.jpg"}, {"nested", "https://al/n.jpg"}, {"stale", "https://al/s.jpg"}}));
  EXPECT_EQ(asked("nested"), 1u);
  EXPECT_EQ(asked("local"), 0u);
  EXPECT_EQ(asked("cached-none"), 0u);
  EXPECT_EQ(asked("stale"), 1u);
  EXPECT_EQ(asked("missing"), 1u);
  EXPECT_EQ(allegro.server().requests_to("GET", "/sale/product-offers/nested")[0].header("Authorization"),
            "Bearer token-a");

  // Every answer, the 404 included, is kept for a day.
  allegro.server().clear_requests();
  auto again = allegro_resolve_order_line_images(context(), form_selling({"nested", "stale", "missing"}));
  EXPECT_EQ(again.size(), 2u);
  EXPECT_TRUE(allegro.server().requests().empty());
  // After 25 hours the kept answers have expired, so both offers are asked for again, the missing
  // one too.
  clock.advance(std::chrono::hours(25));
  (void)allegro_resolve_order_line_images(context(), form_selling({"nested", "missing"}));
  EXPECT_EQ(allegro.server().requests().size(), 2u);
}

TEST_F(OrderImagesTest, PoisonedLockAsksAllegroForEveryOfferAndCachesNothing) {
  allegro.set_offer("a", {{"images", nlohmann::json::array({"https://al/a.jpg"})}});
  // With the lock poisoned the register cannot be consulted, so both ids go to Allegro; "b" has no
  // document there and gets no entry.
  database->mutex().mark_poisoned();
  auto images = allegro_resolve_order_line_images(context(), form_selling({"a", "b"}));
  EXPECT_EQ(images, (OrderLineImageMap{{"a", "https://al/a.jpg"}}));
  EXPECT_EQ(allegro.server().requests().size(), 2u);
}

}  // namespace
}  // namespace kx::allegro
