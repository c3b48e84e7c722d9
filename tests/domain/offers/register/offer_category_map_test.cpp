// The category memory of offer copies: lookups and writes per owner and
// platform pair, trimmed ids, blank ids neither looked up nor stored.
#include "domain/offers/offer_category_map.h"

#include "offers_fixture.h"

namespace kx::offers::testing {
namespace {

// Each helper takes the database lock for its single call and releases it on return, so a test can
// mix writes, lookups and plain SQL without holding the lock across them. Times are passed in, so
// the stored stamps can be checked exactly.
class OfferCategoryMap : public OfferRegisterFixture {
 protected:
  // The remembered category, or "<none>"; a failure fails the test.
  std::string found(std::string_view owner, std::string_view source_platform, std::string_view category,
                    std::string_view target_platform) {
    // Two layers come back: the outer result says whether the read worked, the inner optional
    // whether a row was there. The outer one must be tested before the inner one is opened.
    auto result = lookup(owner, source_platform, category, target_platform);
    EXPECT_TRUE(result) << result.error().debug();
    return result && *result ? **result : "<none>";
  }
  Result<std::optional<std::string>> lookup(std::string_view owner, std::string_view source_platform,
                                            std::string_view category, std::string_view target_platform) {
    auto locked = database->lock();
    return offer_category_map_lookup(locked.connection, owner, source_platform, category, target_platform);
  }
  Status upsert(std::string_view owner, std::string_view source_platform, std::string_view category,
                std::string_view target_platform, std::string_view target_category, WallTime at) {
    auto locked = database->lock();
    return offer_category_map_upsert(locked.connection, owner, source_platform, category, target_platform,
                                     target_category, at);
  }
};

TEST_F(OfferCategoryMap, StoredTrimmedPerOwnerAndPairAndReplaced) {
  // Both ids arrive padded and both are trimmed on the write: " 257 " is then found as "257", and
  // "  C-9 " reads back as "C-9".
  ASSERT_TRUE(upsert(kOwner, "allegro", " 257 ", "inpost_merchant", "  C-9 ", now));
  EXPECT_EQ(found(kOwner, "allegro", "257", "inpost_merchant"), "C-9");
  // The lookup trims its argument as well, tabs included, so callers need not agree on whitespace.
  EXPECT_EQ(found(kOwner, "allegro", "  257\t", "inpost_merchant"), "C-9");
  EXPECT_EQ(found(kOtherOwner, "allegro", "257", "inpost_merchant"), "<none>");
  EXPECT_EQ(found(kOwner, "allegro", "257", "allegro"), "<none>");
  EXPECT_EQ(found(kOwner, "Allegro", "257", "inpost_merchant"), "<none>");  // exact platforms
  EXPECT_EQ(text("SELECT updated_at FROM offer_category_map"), "2026-03-01T10:00:00+00:00");

  // The same pair again: one row, the new category and time.
  ASSERT_TRUE(upsert(kOwner, "allegro", "257", "inpost_merchant", "C-10", now + std::chrono::hours(1)));
  EXPECT_EQ(found(kOwner, "allegro", "257", "inpost_merchant"), "C-10");
  // The first write used " 257 " and the second "257". Without trimming they would be two keys and
  // the count would be 2.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offer_category_map"), 1);
  EXPECT_EQ(text("SELECT updated_at FROM offer_category_map"), "2026-03-01T11:00:00+00:00");
}

TEST_F(OfferCategoryMap, BlankIdsAreNeitherStoredNorLookedUp) {
  // A blank id is not an error: the write reports success and simply leaves no row, whether the
  // source or the target category is the blank one.
  ASSERT_TRUE(upsert(kOwner, "allegro", "   ", "erli", "5", now));
  ASSERT_TRUE(upsert(kOwner, "allegro", "5", "erli", " ", now));
  EXPECT_EQ(count("SELECT COUNT(*) FROM offer_category_map"), 0);
  // A blank source category answers none without touching the table.
  exec(*database, "DROP TABLE offer_category_map");
  EXPECT_EQ(found(kOwner, "allegro", "  ", "erli"), "<none>");
  // The same call with a real id does reach the dropped table and fails, which proves that the
  // blank lookup above returned before any SQL.
  auto broken = lookup(kOwner, "allegro", "5", "erli");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().key, AppErrorKey::Database);
  EXPECT_EQ(broken.error().event, "offer.category_map.read");
  auto refused = upsert(kOwner, "allegro", "5", "erli", "6", now);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().event, "offer.category_map.upsert");
}

}  // namespace
}  // namespace kx::offers::testing
