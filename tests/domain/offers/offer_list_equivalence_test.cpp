// The offer list page holds to the straightforward form: on generated
// registers (two owners, four platforms, named, empty and missing accounts,
// every status, two currencies, titles with wildcards and Polish capitals)
// every figure of generated queries equals what one plain statement per
// offer and per filter gives, each figure leaving out exactly its own
// filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "db/row.h"
#include "domain/offers/offer_list_fixture.h"
#include "support/json/record_writer.h"
#include "support/unicode.h"

namespace kx::offers {
namespace {

using testing::kOtherOwner;
using testing::kOwner;
using testing::StoredOffer;

// Turns the stored text into the enum by comparing it with the JSON name of each status, so no
// second table of names is kept here. An unknown text fails the test but still returns Draft,
// since ADD_FAILURE does not stop the run.
OfferStatus variant_name_to_status(const std::string& text) {
  for (auto status : {OfferStatus::Draft, OfferStatus::Ready, OfferStatus::Active, OfferStatus::Paused,
                      OfferStatus::Ended, OfferStatus::Error}) {
    if (json::variant_name(status) == text) return status;
  }
  ADD_FAILURE() << text;
  return OfferStatus::Draft;
}

// One offer as the expected side sees it. plain_offers fills it by position, so the order of the
// members must match its initialiser.
struct PlainOffer {
  std::int64_t id = 0;
  std::string platform, account_key, label, status, currency, updated_at;
  double price = 0;
  std::int64_t quantity = 0;
  std::string own_status;  // the offer's own; `status` is the listed one
};

// Supplies the expected side: simple reads of the same database that the page under test is loaded
// from. The filtering, counting and sorting are then done in plain C++ in the test.
class OfferListEquivalence : public testing::OfferListFixture {
 protected:
  // The owner's offers, each with its account's label found by a statement of its own.
  std::vector<PlainOffer> plain_offers() {
    // The lock is held for the whole read, because the label statements run on the same connection
    // while the outer statement is still being stepped.
    auto locked = database->lock();
    auto statement = Statement::prepare(locked.connection,
                                        "SELECT id, source_platform, account_name, status, currency, updated_at, "
                                        "price_amount, available_quantity, sync_status FROM offers WHERE owner = ?1");
    EXPECT_TRUE(statement && statement->bind_all(kOwner));
    std::vector<PlainOffer> offers;
    // A failed step ends the loop just as the last row does, so it would show as too few offers in
    // the comparisons.
    while (statement->step().value_or(false)) {
      Row row = statement->row();
      // A NULL account name becomes "", so offers with a missing and with an empty account fall
      // under one key.
      PlainOffer offer{*row_get_i64(row, 0),
                       *row_get_string(row, 1),
                       row_get_opt_string(row, 2)->value_or(""),
                       "",
                       *row_get_string(row, 3),
                       *row_get_string(row, 4),
                       *row_get_string(row, 5),
                       *row_get_f64(row, 6),
                       *row_get_i64(row, 7)};
      // A refused change lists the offer as ERROR.
      offer.own_status = offer.status;
      // An offer stored as ACTIVE with a sync status of ERROR is listed and counted as ERROR,
      // while own_status stays ACTIVE for the stock value.
      if (*row_get_string(row, 8) == "ERROR") offer.status = "ERROR";
      // The account text may match an integration's login, display name or id, within the same
      // owner and platform. An empty display name is left out, so such an account falls back to
      // its own key as the label.
      auto label =
          Statement::prepare(locked.connection,
                             "SELECT display_name FROM integrations WHERE owner = ?1 AND platform = ?2 AND "
                             "(login = ?3 OR display_name = ?3 OR integration_id = ?3) AND display_name <> ''");
      EXPECT_TRUE(label && label->bind_all(kOwner, offer.platform, offer.account_key));
      offer.label = label->step().value_or(false) ? *row_get_string(label->row(), 0) : offer.account_key;
      offers.push_back(std::move(offer));
    }
    return offers;
  }

  // The ids the search finds, by the plain LIKE over the four texts.
  std::set<std::int64_t> searched(const std::string& pattern) {
    // The pattern must arrive in lower case with its outer % signs. A % or _ typed by the user is
    // not escaped and keeps its wildcard meaning.
    auto locked = database->lock();
    auto statement = Statement::prepare(locked.connection,
                                        "SELECT id FROM offers WHERE owner = ?1 AND (LOWER(title) LIKE ?2 OR "
                                        "LOWER(sku) LIKE ?2 OR LOWER(COALESCE(ean, '')) LIKE ?2 OR "
                                        "LOWER(COALESCE(brand, '')) LIKE ?2)");
    EXPECT_TRUE(statement && statement->bind_all(kOwner, pattern));
    std::set<std::int64_t> ids;
    while (statement->step().value_or(false)) ids.insert(*row_get_i64(statement->row(), 0));
    return ids;
  }
};

TEST_F(OfferListEquivalence, GeneratedRegistersAndQueries) {
  // The fixed seed makes every execution draw the same values, so a failing run number can be
  // looked at again. Adding or moving a draw changes all later data.
  std::mt19937 random(27107);
  // The list must not be empty: size() - 1 would wrap round to a huge index.
  auto pick = [&](const auto& values) {
    return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(random)];
  };
  const std::vector<std::string> platforms = {"allegro", "erli", "inpost_merchant", "manual"};
  const std::vector<std::optional<std::string>> accounts = {"sklep", "hurt", "Outlet", "", std::nullopt, "druga"};
  const std::vector<std::string> statuses = {"DRAFT", "READY", "ACTIVE", "PAUSED", "ENDED", "ERROR"};
  const std::vector<std::string> titles = {"Kubek ABC",     "kubek duży", "Łyżka",    "łyżka 100%",
                                           "Talerz_płaski", "TALERZ",     "Miska abc"};
  integration("allegro", "sklep", "Sklep Anny");
  integration("erli", "hurt", "Hurtownia");
  integration("allegro", "hurt", "");
  integration("erli", "sklep", "Sklep Anny", kOtherOwner);
  for (int i = 0; i < 400; ++i) {
    StoredOffer offer;
    // Every seventh offer belongs to the other owner, 58 of the 400. None of them may reach any
    // figure of the page.
    offer.owner = i % 7 == 0 ? kOtherOwner : kOwner;
    offer.platform = pick(platforms);
    offer.account = pick(accounts);
    offer.title = pick(titles);
    offer.sku = "SKU-" + std::to_string(i % 37);
    if (i % 3 == 0) offer.ean = "590" + std::to_string(i);
    if (i % 4 == 0) offer.brand = i % 8 == 0 ? "Abc Home" : "Kuchnia";
    offer.status = pick(statuses);
    offer.sync_status = i % 6 == 0 ? "ERROR" : i % 6 == 1 ? "PENDING" : "SYNCED";
    offer.price = std::uniform_int_distribution<int>(0, 20000)(random) / 100.0;
    offer.currency = i % 5 == 0 ? "EUR" : "PLN";
    offer.quantity = std::uniform_int_distribution<int>(0, 9)(random);
    // Only nine dates are used, so i = 0 and i = 9 share one. These ties make the order by id
    // matter.
    offer.updated_at = "2026-03-0" + std::to_string(1 + i % 9) + "T10:00:00+00:00";
    store(offer);
  }
  // Taken once, after the last offer is stored; all 150 queries are compared with this list.
  const auto offers = plain_offers();

  // Covers no search, blanks only, bare wildcards, Polish letters and a text meant to find
  // nothing.
  const std::vector<std::optional<std::string>> searches = {
      std::nullopt, "  ", " ABC ", "kubek", "%", "_a", "Łyżka", "sku-1", "590", "home", "nic", "sku-36", "SKU-3_"};
  for (int run = 0; run < 150; ++run) {
    OfferListQuery query;
    query.search = pick(searches);
    if (run % 2) query.status = variant_name_to_status(pick(statuses));
    // Zero picks leave the filter off. Two picks may name the same platform, which must not count
    // an offer twice.
    int platform_count = std::uniform_int_distribution<int>(0, 2)(random);
    for (int i = 0; i < platform_count; ++i) query.platforms.push_back(pick(platforms));
    int account_count = std::uniform_int_distribution<int>(0, 2)(random);
    // A missing account is asked for as "", the key under which plain_offers keeps it.
    for (int i = 0; i < account_count; ++i) query.accounts.push_back(pick(accounts).value_or(""));
    // Page 0 is drawn on purpose: it must be answered as page 1.
    query.page = std::uniform_int_distribution<std::uint32_t>(0, 3)(random);
    query.page_size = run % 3 == 0 ? std::optional<std::uint32_t>(50) : std::nullopt;

    auto page = load(query);
    ASSERT_TRUE(page) << page.error().debug();

    // No set means that no search applies, while an empty set means that the search found nothing.
    // Mixing them up would list all offers for a text without hits.
    std::optional<std::set<std::int64_t>> found;
    if (query.search) {
      // " ABC " becomes "%abc%". A search of blanks alone trims to nothing and must not filter.
      std::string trimmed = std::string(utf8_trim(*query.search));
      if (!trimmed.empty()) found = searched("%" + utf8_to_lower(trimmed) + "%");
    }
    auto search_ok = [&](const PlainOffer& o) { return !found || found->contains(o.id); };
    // Compares the listed status, so a query for ERROR also finds offers whose change was refused,
    // and one for ACTIVE does not.
    auto status_ok = [&](const PlainOffer& o) { return !query.status || o.status == offer_status_text(*query.status); };
    auto platform_ok = [&](const PlainOffer& o) {
      return query.platforms.empty() || std::ranges::count(query.platforms, o.platform) > 0;
    };
    auto account_ok = [&](const PlainOffer& o) {
      return query.accounts.empty() || std::ranges::count(query.accounts, o.account_key) > 0;
    };

    std::vector<const PlainOffer*> matching;
    std::map<std::string, std::int64_t> platform_counts, status_counts, account_totals, account_counts;
    std::map<std::string, double> stock;
    std::map<std::pair<std::string, std::string>, std::set<std::string>> account_platforms;
    for (const auto& o : offers) {
      // Each figure below joins all the filters but its own: the platform counts leave out p, the
      // status counts st, and the account counts a.
      bool s = search_ok(o), st = status_ok(o), p = platform_ok(o), a = account_ok(o);
      if (s && st && p && a) matching.push_back(&o);
      if (s && st && a) ++platform_counts[o.platform];
      if (s && p && a) ++status_counts[o.status];
      // The stock value ignores the status filter and goes by own_status, so it stays the same
      // whichever status is asked for. An offer with quantity 0 adds nothing to the sum but still
      // creates an entry for its currency.
      if (s && p && a && o.own_status == "ACTIVE") stock[o.currency] += o.price * static_cast<double>(o.quantity);
      if (s && st && p) ++account_counts[o.account_key];
      // Totals use no filter at all. The separator keeps key and label apart, so that "a" with
      // "bc" and "ab" with "c" do not become the same entry.
      ++account_totals[o.account_key + '\x1f' + o.label];
      account_platforms[{o.account_key, o.label}].insert(o.platform);
    }
    // Newest first, and the higher id first among equal times. Comparing the times as text works
    // because they are all written in one format.
    std::ranges::sort(matching, [](const PlainOffer* x, const PlainOffer* y) {
      return x->updated_at != y->updated_at ? x->updated_at > y->updated_at : x->id > y->id;
    });
    const std::uint32_t size = query.page_size.value_or(20);
    // Must be at least 1, because number - 1 is unsigned and would wrap below.
    const std::uint32_t number = std::max<std::uint32_t>(query.page.value_or(1), 1);

    SCOPED_TRACE(::testing::Message() << "run " << run);
    EXPECT_EQ(page->total, static_cast<std::int64_t>(matching.size()));
    EXPECT_EQ(page->page, number);
    EXPECT_EQ(page->page_size, size);
    std::vector<std::int64_t> expected_ids, ids;
    // With size 20, page 2 covers the indexes 20 to 39. A page past the end leaves the expected
    // list empty, but the total above still counts all matches.
    for (std::size_t i = (number - 1) * size; i < matching.size() && i < number * size; ++i) {
      expected_ids.push_back(matching[i]->id);
    }
    for (const auto& offer : page->offers) ids.push_back(offer.id);
    EXPECT_EQ(ids, expected_ids);

    std::map<std::string, std::int64_t> platform_facets;
    for (const auto& facet : page->platform_facets) {
      EXPECT_EQ(facet.label, std::nullopt);
      EXPECT_TRUE(facet.platforms.empty());
      platform_facets[facet.key] = facet.count;
    }
    // The expected map holds only platforms with at least one offer, so a facet with a count of 0
    // would fail here.
    EXPECT_EQ(platform_facets, platform_counts);
    // Only the falling order of the counts is required; platforms with equal counts may come in
    // either order.
    EXPECT_TRUE(
        std::ranges::is_sorted(page->platform_facets, std::greater<>(), [](const OfferFacet& f) { return f.count; }));
    EXPECT_EQ(page->status_counts, status_counts);

    // Stops the test on a different size, since the loop below moves the iterator once per
    // expected currency and would run past the end of a shorter list.
    ASSERT_EQ(page->active_stock_values.size(), stock.size());
    auto value = page->active_stock_values.begin();
    // The map is walked in order of its keys, so the page must list EUR before PLN.
    for (const auto& [currency, amount] : stock) {
      EXPECT_EQ(value->currency, currency);
      // Floating-point sums depend on the order of addition, so a small difference is allowed.
      EXPECT_NEAR(value->amount, amount, 1e-6);
      ++value;
    }

    // Every account of the owner, by its total, with the filtered count.
    std::map<std::string, std::int64_t> facet_totals;
    // Starts at the largest value, so that the first facet passes whatever its total.
    std::int64_t previous_total = INT64_MAX;
    for (const auto& facet : page->account_facets) {
      std::string label = facet.label.value_or("");
      std::int64_t total = account_totals[facet.key + '\x1f' + label];
      EXPECT_LE(total, previous_total) << facet.key;
      previous_total = total;
      facet_totals[facet.key + '\x1f' + label] = total;
      // The filtered count goes by the key alone, while the total goes by key and label. Two
      // labels under one key therefore show the same count. An account with no offer left by the
      // filters gives 0 here.
      EXPECT_EQ(facet.count, account_counts[facet.key]) << facet.key;
      EXPECT_EQ(facet.label == std::nullopt, label.empty());
      // Compared as a set, so the order of the platforms within a facet does not matter.
      std::set<std::string> facet_platforms(facet.platforms.begin(), facet.platforms.end());
      EXPECT_EQ(facet_platforms, (account_platforms[{facet.key, label}])) << facet.key;
    }
    // Every pair of key and label must be listed, including accounts whose filtered count is 0.
    EXPECT_EQ(facet_totals, account_totals);
  }
}

}  // namespace
}  // namespace kx::offers
