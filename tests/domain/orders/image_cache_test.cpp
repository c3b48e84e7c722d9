// Pictures of order lines: local offers' primary images and the 24-hour cache.
#include "domain/orders/image_cache.h"

#include <gtest/gtest.h>

#include "domain/orders/orders_fixture.h"

namespace kx::orders {
namespace {

using testing::exec;

// Helpers over the register's database for the two sources of pictures. The three of them work for
// one owner, and the cache is read and written at times that a test chooses, through now or the
// when argument.
class ImageCache : public testing::RegisterFixture {
 protected:
  // Adds an offer of owner-a. The values are joined into the SQL text as they are, so they must
  // not hold a single quote.
  void offer(const std::string& external_id, const std::string& sku, const std::string& ean, const std::string& image) {
    exec(*database,
         "INSERT INTO offers (owner, external_offer_id, sku, ean, primary_image_url, title, status, price_amount, "
         "currency, available_quantity, tax_rate, condition_code, created_at, updated_at) VALUES ('owner-a', '" +
             external_id + "', '" + sku + "', '" + ean + "', '" + image +
             "', 'T', 'ACTIVE', 1, 'PLN', 1, '23', 'NEW', "
             "'x', 'x')");
  }
  // Reads the entries that count as fresh at the fixture's now. A test ages them by moving now
  // forward.
  std::map<std::string, std::optional<std::string>> fresh(std::vector<std::string> ids) {
    auto locked = database->lock();
    return offer_image_cache_get_fresh(locked.connection, testing::kOwner, ids, now);
  }
  void put(const std::string& id, std::optional<std::string> url, WallTime when) {
    auto locked = database->lock();
    offer_image_cache_put(locked.connection, testing::kOwner, id, url, when);
  }
};

TEST_F(ImageCache, PrimaryImagesByOfferIdSkuOrEan) {
  offer("100", "SKU-1", "590", "https://img/a.jpg");
  offer("200", "SKU-2", "591", "");  // no picture: never returned
  offer("300", "SKU-1", "592", "https://img/c.jpg");
  // The lock is held from here to the end of the test, so the offers are added above it.
  auto locked = database->lock();
  EXPECT_TRUE(offer_primary_images_lookup(locked.connection, testing::kOwner, {}).empty());
  std::vector<std::string> keys{"100", "590", "200", "591", "SKU-1", "sku-1"};
  auto images = offer_primary_images_lookup(locked.connection, testing::kOwner, keys);
  EXPECT_EQ(images.at("100"), "https://img/a.jpg");
  EXPECT_EQ(images.at("590"), "https://img/a.jpg");  // one row fills two keys
  // Two offers share this sku, and the test leaves open which of their pictures is returned.
  EXPECT_TRUE(images.at("SKU-1") == "https://img/a.jpg" || images.at("SKU-1") == "https://img/c.jpg");
  EXPECT_FALSE(images.contains("200"));
  EXPECT_FALSE(images.contains("sku-1"));  // exact comparison
  // The three are 100, 590 and SKU-1.
  EXPECT_EQ(images.size(), 3u);
}

TEST_F(ImageCache, EntriesAreFreshForADay) {
  put("23h", "https://img/23.jpg", now - std::chrono::hours(23));
  put("25h", "https://img/25.jpg", now - std::chrono::hours(25));
  // An offer known to have no picture is cached too: it comes back as a key with an empty value,
  // while an unknown or expired offer has no key.
  put("none", std::nullopt, now - std::chrono::hours(1));
  EXPECT_TRUE(fresh({}).empty());
  auto entries = fresh({"23h", "25h", "none", "unknown"});
  EXPECT_EQ(entries,
            (std::map<std::string, std::optional<std::string>>{{"23h", "https://img/23.jpg"}, {"none", std::nullopt}}));
  EXPECT_EQ(rows("SELECT image_url FROM offer_image_cache WHERE offer_id = 'none'"), "");
  put("25h", "https://img/new.jpg", now);  // writing again replaces the entry and its time
  EXPECT_EQ(fresh({"25h"}).at("25h"), "https://img/new.jpg");
  // The entry without a picture was written an hour before the old now, so it is 26 hours old here
  // and expires like the others.
  now += std::chrono::hours(25);
  EXPECT_FALSE(fresh({"none"}).contains("none"));
}

}  // namespace
}  // namespace kx::orders
