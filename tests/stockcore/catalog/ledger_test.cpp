// The shared ledger pieces: a product found by a scanned code, an order line
// or an offer matched to a product, unit values filled from order prices,
// and the journal row.
#include "stockcore/catalog/ledger.h"

#include "stockcore/catalog/catalog_fixture.h"

namespace kx::stockcore {
namespace {

using testing::kOtherOwner;
using testing::kOwner;

class Ledger : public testing::StockFixture {};

// A hit must belong to the owner and be active, and the code is compared with both the SKU and the
// EAN. No match is a successful result holding an empty optional; an error is kept for database
// failures. That is why each case first asserts the result and only then looks for a product.
TEST_F(Ledger, FindsAnActiveProductBySkuOrEanIgnoringAsciiCase) {
  std::int64_t mug = product("KUBEK-1", 4, std::string("59ABC"));
  product("STARY", 1, std::string("OLD-EAN"), kOwner, /*archived=*/true);
  product("OBCY", 1, std::string("59XYZ"), kOtherOwner);
  auto locked = database->lock();
  struct Case {
    const char* code;
    std::optional<std::int64_t> id;
  };
  for (const Case& entry : {Case{"kubek-1", mug}, Case{"59abc", mug}, Case{"stary", std::nullopt},
                            Case{"old-ean", std::nullopt}, Case{"59xyz", std::nullopt}, Case{"", std::nullopt}}) {
    SCOPED_TRACE(entry.code);
    auto hit = stock_product_find_by_code(locked.connection, kOwner, entry.code);
    ASSERT_TRUE(hit) << hit.error().text;
    // Whether there is a hit must be settled before the next line reads through both the result
    // and the optional, since a miss leaves nothing to read.
    ASSERT_EQ(hit->has_value(), entry.id.has_value());
    if (entry.id) EXPECT_EQ(**hit, (StockProductHit{mug, "KUBEK-1", "Produkt KUBEK-1", 4}));
  }
}

// The message joins a fixed Polish prefix to SQLite's own error text, and it must not turn into an
// empty hit, which would look like an unknown code.
TEST_F(Ledger, FindByCodeReportsADatabaseFailureAsTheScanShowsIt) {
  sql("DROP TABLE stock_history; DROP TABLE return_stock_receipts; DROP TABLE stock_product_locations; "
      "DROP TABLE stock_product_offers; DROP TABLE stock_products");
  auto locked = database->lock();
  auto hit = stock_product_find_by_code(locked.connection, kOwner, "X");
  ASSERT_FALSE(hit);
  EXPECT_EQ(hit.error().text, "Odczyt produktu: no such table: stock_products");
}

// The steps are tried in a fixed order: SKU, EAN, marketplace link, offer id as SKU, offer id as
// EAN. The first one that finds a product decides.
TEST_F(Ledger, MatchesAnOfferInItsOrder) {
  std::int64_t by_sku = product("SKU-1");
  std::int64_t by_ean = product("SKU-2", 0, std::string("EAN-2"));
  std::int64_t archived = product("ARCH", 0, std::string("ARCH-EAN"), kOwner, true);
  std::int64_t linked = product("SKU-3");
  std::int64_t offer_named = product("OFFER-9");
  std::int64_t ean_named = product("SKU-4", 0, std::string("OFFER-8"));
  // Offer 777 is linked on one marketplace only, so the same id asked for under the other must
  // find nothing.
  link(linked, "allegro", "777");
  link(archived, "erli", "E-1", std::nullopt);
  auto locked = database->lock();
  using V = std::optional<std::string_view>;
  struct Case {
    const char* name;
    const char* marketplace;
    V sku;
    const char* offer;
    V ean;
    std::optional<std::int64_t> product;
  };
  // In the first row the SKU, the EAN and the link each point to a different product, so the
  // answer proves the order and not just that something matched. Later rows take the stronger keys
  // away one at a time. ARCH finds nothing as an offer id, while the link E-1 does return that
  // same archived product: only the link step accepts archived ones. Unlike the scanned code,
  // these comparisons are case-sensitive.
  const Case cases[] = {
      {"the SKU first", "allegro", V("SKU-1"), "777", V("EAN-2"), by_sku},
      {"then the EAN", "allegro", V("nope"), "777", V("EAN-2"), by_ean},
      {"an empty SKU and EAN are passed over", "allegro", V(""), "777", V(""), linked},
      {"the link of the marketplace", "allegro", std::nullopt, "777", std::nullopt, linked},
      {"a link of another marketplace does not count", "erli", std::nullopt, "777", std::nullopt, std::nullopt},
      {"a linked archived product is returned", "erli", std::nullopt, "E-1", std::nullopt, archived},
      {"the offer id as SKU", "allegro", std::nullopt, "OFFER-9", std::nullopt, offer_named},
      {"the offer id as EAN", "allegro", std::nullopt, "OFFER-8", std::nullopt, ean_named},
      {"an archived SKU is not found", "allegro", std::nullopt, "ARCH", std::nullopt, std::nullopt},
      {"case matters", "allegro", V("sku-1"), "offer-9", std::nullopt, std::nullopt},
      {"an empty offer id without SKU or EAN", "allegro", std::nullopt, "", std::nullopt, std::nullopt},
  };
  for (const Case& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(
        stock_product_match_offer(locked.connection, kOwner, entry.marketplace, entry.sku, entry.offer, entry.ean),
        entry.product);
  }
  // The link of 777 belongs to the first owner, so asking as another owner finds nothing.
  EXPECT_EQ(stock_product_match_offer(locked.connection, kOtherOwner, "allegro", std::nullopt, "777", std::nullopt),
            std::nullopt);
}

// The function returns a plain optional with no error to carry, so a step that cannot run counts
// as no match. The second call shows that the later steps still run after it: SKU-1 is found by
// its offer id although the link lookup has no table.
TEST_F(Ledger, MatchingNeverFailsWhenATableIsMissing) {
  product("SKU-1");
  sql("DROP TABLE stock_product_offers");
  auto locked = database->lock();
  EXPECT_EQ(stock_product_match_offer(locked.connection, kOwner, "allegro", std::nullopt, "777", std::nullopt),
            std::nullopt);
  EXPECT_TRUE(stock_product_match_offer(locked.connection, kOwner, "allegro", std::nullopt, "SKU-1", std::nullopt));
}

// A product qualifies when it is active and its unit value is missing or zero. The price comes
// from the owner's own order lines, matched by SKU or by a linked offer id.
TEST_F(Ledger, FillsMissingUnitValuesFromTheLatestMatchingLine) {
  std::int64_t priced = product("P-12");
  std::int64_t comma_zero = product("P-0");
  std::int64_t linked = product("P-L");
  std::int64_t archived = product("P-A", 0, std::nullopt, kOwner, true);
  std::int64_t unmatched = product("P-N");
  // A value above zero is kept, even though a line offers 99.00 for this product.
  sql("UPDATE stock_products SET unit_value = '12.00' WHERE id = " + std::to_string(priced));
  // Zero written with a decimal comma must also count as missing.
  sql("UPDATE stock_products SET unit_value = '0,00' WHERE id = " + std::to_string(comma_zero));
  link(linked, "allegro", "A-77");
  std::int64_t first = order("O-1", "UNFULFILLED");
  line(first, "P-12", 1, "99.00");
  line(first, "P-0", 1, "5.00", "2026-02-01T00:00:00+00:00");
  line(first, "P-0", 1, "7.50", "2026-02-03T00:00:00+00:00");
  // The newest line has a zero price and is passed over, so the 7.50 of 3 February wins over the
  // older 5.00.
  line(first, "P-0", 1, "0.00", "2026-02-05T00:00:00+00:00");
  // This line names the product by its linked offer id. The price text is copied as it stands,
  // comma included.
  line(first, "A-77", 1, "3,20");
  line(first, "P-A", 1, "8.00");
  std::int64_t foreign = order("O-2", "UNFULFILLED", std::nullopt, "allegro", kOtherOwner);
  line(foreign, "P-N", 1, "4.00");
  auto locked = database->lock();
  auto changed = stock_fill_unit_values_from_orders(locked.connection, kOwner);
  ASSERT_TRUE(changed) << changed.error().text;
  // Only P-0 and P-L change. P-12 has a value, P-A is archived and P-N is sold only in another
  // owner's order.
  EXPECT_EQ(*changed, 2);
  locked.guard.release();
  auto value = [&](std::int64_t id) {
    return text("SELECT unit_value FROM stock_products WHERE id = " + std::to_string(id));
  };
  EXPECT_EQ(value(priced), "12.00");
  EXPECT_EQ(value(comma_zero), "7.50");
  EXPECT_EQ(value(linked), "3,20");
  EXPECT_EQ(value(archived), "NULL");
  EXPECT_EQ(value(unmatched), "NULL");
}

TEST_F(Ledger, WritesAJournalRowStampedNow) {
  std::int64_t id = product("J-1");
  auto locked = database->lock();
  ASSERT_TRUE(stock_history_insert(locked.connection, kOwner, id, -3, kReasonSale, std::nullopt,
                                   std::string_view("ZAM-1"), system_clock_source().now_utc()));
  // An empty note is stored as empty text, while an absent one becomes NULL; the two must stay
  // distinct.
  ASSERT_TRUE(stock_history_insert(locked.connection, kOwner, id, 5, "własny", std::string_view(""), std::nullopt,
                                   system_clock_source().now_utc()));
  locked.guard.release();
  // COALESCE is needed because joining a NULL with || makes the whole row NULL, and group_concat
  // would then drop it silently.
  EXPECT_EQ(text("SELECT group_concat(delta || '|' || reason || '|' || COALESCE(note, 'NULL') || '|' || "
                 "COALESCE(ref_id, 'NULL'), ';') FROM stock_history ORDER BY id"),
            "-3|sale|NULL|ZAM-1;5|własny||NULL");
  // Only the shape of the stamp is checked: each underscore stands for one character, and the
  // percent sign leaves room for fractions of a second before the UTC offset.
  EXPECT_EQ(number("SELECT COUNT(*) FROM stock_history WHERE created_at LIKE '20__-__-__T__:__:__%+00:00'"), 2);
}

}  // namespace
}  // namespace kx::stockcore
