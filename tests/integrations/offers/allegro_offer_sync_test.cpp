// The Allegro offer sync against the stand-in's offer list and offer
// events: the schedule between a full listing and the events, the columns
// it keeps, the page ends and caps of both, the changed offers fetched once
// and skipped when gone, a refused poll, and an offer the seller is editing
// kept as it is.
#include "integrations/allegro/offer_sync.h"

#include <gtest/gtest.h>

#include "integrations/offers/offer_sync_fixture.h"

namespace kx::testing {
namespace {

using std::chrono::seconds;

class AllegroOfferSyncTest : public OfferSyncFixture {
 protected:
  void SetUp() override {
    OfferSyncFixture::SetUp();
    add_account("allegro", "seller-a");
  }
  // A NULL column is returned as "<null>", so a test can tell a value that was never set or was
  // cleared from an empty text.
  std::string column(const std::string& name, const std::string& login = "seller-a") {
    return text("SELECT COALESCE(" + name + ", '<null>') FROM integrations WHERE platform = 'allegro' AND login = '" +
                login + "'");
  }
  // The value goes in between quotes, so this sets texts and cannot put a column back to NULL. The
  // row is matched by login alone, whatever its platform.
  void set_column(const std::string& name, const std::string& value, const std::string& login = "seller-a") {
    exec(*database, "UPDATE integrations SET " + name + " = '" + value + "' WHERE login = '" + login + "'");
  }
  // Gives a time relative to the test clock, not the real one; a negative offset lies in the past.
  std::string at(seconds offset) { return format_rfc3339_utc(clock.now_utc() + offset); }
  // Polled and listed a minute ago: the next run reads events only.
  void steady(const std::string& login = "seller-a") {
    // Both times are needed: if either were still NULL, a full listing would be due and the run
    // would not be limited to events.
    set_column("last_offer_full_sync_at", at(seconds(-60)), login);
    set_column("last_offer_event_polled_at", at(seconds(-60)), login);
  }
  // Requests are picked by path but returned with their query, so a test can check the offsets and
  // cursors asked for as well as the number of calls.
  std::vector<std::string> targets(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& request : allegro.server().requests_to("GET", path)) out.push_back(request.target);
    return out;
  }
  // Builds one events page of the given size. The fillers share one date and the last event is a
  // day later, which makes newest_id the newest of the page. A count of 1000 gives e-0 to e-998
  // and then newest_id, a full page for the limit the sync asks with. The events name no offer.
  static nlohmann::json events_of(std::size_t count, const std::string& type, const std::string& newest_id) {
    nlohmann::json events = nlohmann::json::array();
    for (std::size_t i = 0; i + 1 < count; ++i)
      events.push_back({{"id", "e-" + std::to_string(i)}, {"type", type}, {"occurredAt", "2026-02-01T00:00:00Z"}});
    events.push_back({{"id", newest_id}, {"type", type}, {"occurredAt", "2026-02-02T00:00:00Z"}});
    return nlohmann::json{{"offerEvents", events}};
  }
};

// A new account has neither a listing time nor a poll time, so the first run does both steps:
// three listing pages, the last with only 50 rows, and then the events.
TEST_F(AllegroOfferSyncTest, AFirstRunListsEverythingThenReadsTheEventsAndKeepsTheColumns) {
  allegro_offers.seed_offers("token-seller-a", 250);
  allegro_offers.add_event("token-seller-a", "OFFER_PRICE_CHANGED", "al-7");
  const std::string last = allegro_offers.add_event("token-seller-a", "OFFER_STOCK_CHANGED", "al-8");
  auto summary = run_allegro();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(targets("/sale/offers"),
            (std::vector<std::string>{"/sale/offers?limit=100&offset=0", "/sale/offers?limit=100&offset=100",
                                      "/sale/offers?limit=100&offset=200"}));
  // There is no "from" in the request, because no cursor has been stored yet.
  EXPECT_EQ(targets("/sale/offer-events"), std::vector<std::string>{"/sale/offer-events?limit=1000"});
  // The 252 is the 250 listed offers plus the two fetched again because of their events. The
  // second save of al-7 and al-8 updates existing rows, so the table still holds 250.
  EXPECT_EQ(reply_of(*summary), R"({"accountsSynced":1,"fetched":252,"saved":252,"conflicts":0,"failedPlatforms":[]})");
  EXPECT_EQ(offers_of("allegro"), 250);
  EXPECT_EQ(column("last_offer_full_sync_at"), "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(column("last_offer_event_polled_at"), "2026-03-01T10:00:00+00:00");
  EXPECT_EQ(column("last_offer_event_id"), last);
  // Changed offers are stored with their documents; the listing's rows without.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers WHERE source_payload_json IS NOT NULL"), 2);
  EXPECT_EQ(text("SELECT tax_rate FROM offers WHERE external_offer_id = 'al-7'"), "23");

  // Five minutes later: the events from the cursor only.
  clock.advance(std::chrono::minutes(5));
  // Forgets the first run's requests, so that the checks below see those of the second run alone.
  allegro.server().clear_requests();
  const std::string newer = allegro_offers.add_event("token-seller-a", "OFFER_CHANGED", "al-9");
  summary = run_allegro();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_TRUE(targets("/sale/offers").empty());
  EXPECT_EQ(targets("/sale/offer-events"), std::vector<std::string>{"/sale/offer-events?limit=1000&from=" + last});
  EXPECT_EQ(reply_of(*summary), R"({"accountsSynced":1,"fetched":1,"saved":1,"conflicts":0,"failedPlatforms":[]})");
  EXPECT_EQ(column("last_offer_event_id"), newer);
  EXPECT_EQ(column("last_offer_event_polled_at"), "2026-03-01T10:05:00+00:00");
  // An events-only run moves the poll time but not the listing time. If it moved both, the 48-hour
  // limit on the listing's age would never be reached.
  EXPECT_EQ(column("last_offer_full_sync_at"), "2026-03-01T10:00:00+00:00");
}

// Both limits are inclusive: a poll 72000 s old (20 hours) or a listing 172800 s old (48 hours)
// makes a listing due, and one second less does not. A time that is missing or cannot be read
// counts as due.
TEST_F(AllegroOfferSyncTest, TheScheduleAsksForAFullListingAtEitherAge) {
  // The time is read once and used for both the table and the calls, so the ages are exact to the
  // second.
  const WallTime now = clock.now_utc();
  auto ago = [&](int s) { return std::optional(format_rfc3339_utc(now - seconds(s))); };
  // The row flag tells whether the account has a stored row at all; full and polled are the column
  // texts as stored, empty when NULL.
  struct Case {
    const char* name;
    bool row;
    std::optional<std::string> full, polled;
    bool due;
  };
  const Case cases[] = {
      {"steady", true, ago(60), ago(60), false},
      {"poll exactly 20 h old", true, ago(60), ago(72000), true},
      {"poll a second younger", true, ago(60), ago(71999), false},
      {"listing exactly 48 h old", true, ago(172800), ago(60), true},
      {"listing a second younger", true, ago(172799), ago(60), false},
      {"listing never", true, std::nullopt, ago(60), true},
      {"poll never", true, ago(60), std::nullopt, true},
      {"listing time unreadable", true, std::string("wczoraj"), ago(60), true},
      {"no row", false, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(allegro::allegro_offer_full_listing_due(c.row, c.full, c.polled, now), c.due);
  }
  // And in a run: an unreadable listing time lists again and clears the cursor.
  steady();
  set_column("last_offer_full_sync_at", "not a time");
  set_column("last_offer_event_id", "old-cursor");
  ASSERT_TRUE(run_allegro());
  // No offers are seeded, so the first page comes back empty and ends the listing.
  EXPECT_EQ(targets("/sale/offers").size(), 1u);
  EXPECT_EQ(targets("/sale/offer-events"), std::vector<std::string>{"/sale/offer-events?limit=1000"});
  // The old cursor is dropped before the events are read, and as no events come back nothing takes
  // its place.
  EXPECT_EQ(column("last_offer_event_id"), "<null>");
}

// 100 pages of 100 rows reach offset 9900 and 10,000 rows. The remaining 50 offers are not asked
// for, even though the last page was full.
TEST_F(AllegroOfferSyncTest, AFullPageAtOffset9900EndsTheListing) {
  // Rows without a name page on without being stored.
  for (int i = 0; i < 10'050; ++i) allegro_offers.put_offer("", {{"id", "n-" + std::to_string(i)}});
  auto summary = run_allegro();
  ASSERT_TRUE(summary) << summary.error().debug();
  const auto pages = targets("/sale/offers");
  // The size must hold before back() is called on the list below.
  ASSERT_EQ(pages.size(), 100u);
  EXPECT_EQ(pages.back(), "/sale/offers?limit=100&offset=9900");
  // Rows without a name still count as fetched, so fetched and saved may differ without any error.
  EXPECT_EQ(summary->fetched, 10'000u);
  EXPECT_EQ(summary->saved, 0u);
}

// A full page normally means that more events follow. When its newest event is the cursor itself,
// asking again from it would bring no progress, so the run must stop after one request. The poll
// still counts as done and its time moves.
TEST_F(AllegroOfferSyncTest, AFullEventsPageWhoseNewestIsTheCursorStopsWithoutStoringIt) {
  steady();
  set_column("last_offer_event_id", "held");
  allegro.server().enqueue("GET", "/sale/offer-events",
                           fakes::FakeReply::json(200, events_of(1000, "OFFER_BID_PLACED", "held").dump()));
  ASSERT_TRUE(run_allegro());
  EXPECT_EQ(targets("/sale/offer-events").size(), 1u);
  EXPECT_EQ(column("last_offer_event_id"), "held");
  EXPECT_EQ(column("last_offer_event_polled_at"), "2026-03-01T10:00:00+00:00");

  // A full page with a newer event: stored, and the next page asked for from it.
  allegro.server().clear_requests();
  allegro.server().enqueue("GET", "/sale/offer-events",
                           fakes::FakeReply::json(200, events_of(1000, "OFFER_BID_PLACED", "newer").dump()));
  // The empty page ends the reading, so the cursor stays at the newest event of the page before
  // it.
  allegro.server().enqueue("GET", "/sale/offer-events", fakes::FakeReply::json(200, R"({"offerEvents":[]})"));
  ASSERT_TRUE(run_allegro());
  EXPECT_EQ(targets("/sale/offer-events"), (std::vector<std::string>{"/sale/offer-events?limit=1000&from=held",
                                                                     "/sale/offer-events?limit=1000&from=newer"}));
  EXPECT_EQ(column("last_offer_event_id"), "newer");
}

// 25 full pages are queued, each with a newest event of its own, so that only the page cap can end
// the reading. Pages count from 0, which makes p19 the newest event of the twentieth, and the
// cursor kept there lets a later run go on from that point.
TEST_F(AllegroOfferSyncTest, TheEventsStepReadsAtMostTwentyPages) {
  steady();
  for (int page = 0; page < 25; ++page)
    allegro.server().enqueue(
        "GET", "/sale/offer-events",
        fakes::FakeReply::json(200, events_of(1000, "OFFER_BID_PLACED", "p" + std::to_string(page)).dump()));
  ASSERT_TRUE(run_allegro());
  EXPECT_EQ(targets("/sale/offer-events").size(), 20u);
  EXPECT_EQ(column("last_offer_event_id"), "p19");
}

// Changes are gathered by offer id before the fetching, so two events for al-1 cause one request.
// A 404 for a changed offer is skipped and does not fail the run.
TEST_F(AllegroOfferSyncTest, AnOfferChangedTwiceIsFetchedOnceAndAGoneOneIsSkipped) {
  steady();
  allegro_offers.seed_offers("token-seller-a", 1);
  allegro_offers.add_event("token-seller-a", "OFFER_CHANGED", "al-1");
  allegro_offers.add_event("token-seller-a", "OFFER_PRICE_CHANGED", "al-1");
  allegro_offers.add_event("token-seller-a", "OFFER_ENDED", "gone-1");
  allegro.server().reply(
      "GET", "/sale/product-offers/gone-1",
      fakes::FakeReply::json(404, R"({"errors":[{"code":"NOT_FOUND","message":"Offer not found"}]})"));
  allegro_offers.add_event("token-seller-a", "OFFER_BID_PLACED", "al-2");  // not a change
  // Three malformed events follow: an offer id that is a number, an offer that is not an object,
  // and an event that is an array. None of them may stop the run or cause a fetch.
  allegro_offers.add_raw_event("token-seller-a", {{"id", "odd"}, {"type", "OFFER_CHANGED"}, {"offer", {{"id", 5}}}});
  allegro_offers.add_raw_event("token-seller-a", {{"id", "odder"}, {"type", "OFFER_CHANGED"}, {"offer", {"al-1"}}});
  allegro_offers.add_raw_event("token-seller-a", nlohmann::json::array({"not", "an", "event"}));
  auto summary = run_allegro();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(targets("/sale/product-offers/al-1").size(), 1u);
  EXPECT_EQ(targets("/sale/product-offers/gone-1").size(), 1u);
  EXPECT_TRUE(targets("/sale/product-offers/al-2").empty());
  // Fetched counts the two distinct changed offers, al-1 and gone-1; only al-1 could be saved.
  EXPECT_EQ(reply_of(*summary), R"({"accountsSynced":1,"fetched":2,"saved":1,"conflicts":0,"failedPlatforms":[]})");
  // The odd events have no time: the newest of the page is the last event with one.
  EXPECT_EQ(column("last_offer_event_id"), "oev-000004");
}

// A 401 from the events request ends the run with an authentication error. The poll time must stay
// as it was, because moving it would record a poll that never succeeded.
TEST_F(AllegroOfferSyncTest, ARefusedPollFailsTheRunAndLeavesThePollTime) {
  steady();
  const std::string polled = column("last_offer_event_polled_at");
  allegro.server().enqueue("GET", "/sale/offer-events",
                           fakes::FakeReply::json(401, R"({"errors":[{"message":"token expired"}]})"));
  auto summary = run_allegro();
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().key, AppErrorKey::MarketplaceAuthentication);
  EXPECT_EQ(summary.error().event, "allegro.offer_events.response");
  EXPECT_EQ(column("last_offer_event_polled_at"), polled);
}

// A login that matches no account is a success with zero counts, and no token is asked for.
TEST_F(AllegroOfferSyncTest, NoAccountGivesTheZeroSummary) {
  auto summary = run_allegro(std::string("nobody"));
  ASSERT_TRUE(summary);
  EXPECT_EQ(reply_of(*summary), R"({"accountsSynced":0,"fetched":0,"saved":0,"conflicts":0,"failedPlatforms":[]})");
  EXPECT_TRUE(token_requests.empty());
}

// Accounts are handled one after the other, and what was stored before a failure stays stored. The
// run as a whole still reports the error.
TEST_F(AllegroOfferSyncTest, AFailureInTheSecondAccountFailsTheRunAndKeepsTheFirstAccountsOffers) {
  add_account("allegro", "seller-b");
  allegro_offers.seed_offers("token-seller-a", 5, "a-");
  allegro_offers.seed_offers("token-seller-b", 5, "b-");
  allegro.server().set_reply_filter([](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
    // Both accounts call the same path, so the bearer token is what tells them apart. Other
    // replies pass through unchanged.
    if (request.path == "/sale/offer-events" && request.header("Authorization") == "Bearer token-seller-b")
      return fakes::FakeReply::json(503, R"({"errors":[{"message":"maintenance"}]})");
    return reply;
  });
  auto summary = run_allegro();
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().key, AppErrorKey::MarketplaceUnavailable);
  // All ten offers are there because the second account's listing was stored before its events
  // request failed.
  EXPECT_EQ(offers_of("allegro"), 10);
  EXPECT_NE(column("last_offer_event_polled_at", "seller-a"), "<null>");
  // The second account's poll time stays NULL, so its next run does a full listing again.
  EXPECT_EQ(column("last_offer_event_polled_at", "seller-b"), "<null>");
  EXPECT_EQ(token_requests, (std::vector<std::string>{"allegro:seller-a", "allegro:seller-b"}));
}

// The seller's unsent edit must win over what the sync brings in. What Allegro reports decides
// only the status: an unchanged change time leaves the offer PENDING, a new one turns it into a
// CONFLICT.
TEST_F(AllegroOfferSyncTest, APendingOffersLocalTitleIsKeptThroughASync) {
  allegro_offers.seed_offers("token-seller-a", 2);
  ASSERT_TRUE(run_allegro());
  exec(*database,
       "UPDATE offers SET title = 'Mój kubek', price_amount = 55, sync_status = 'PENDING', "
       "pending_payload_json = '{\"name\":\"Mój kubek\"}' WHERE external_offer_id IN ('al-1', 'al-2')");
  // Allegro reports a change of al-1 with the same change time, and of al-2 with a new one.
  allegro.account("token-seller-a")
      .set_offer("al-2", fakes::make_allegro_offer_document("al-2", "Nazwa z Allegro", 9, "2026-12-05T08:00:00.000Z"));
  // The document of al-1 is the same as in the first run, so this event alone must not be taken
  // for a conflict.
  allegro_offers.add_event("token-seller-a", "OFFER_CHANGED", "al-1");
  allegro_offers.add_event("token-seller-a", "OFFER_CHANGED", "al-2");
  auto summary = run_allegro();
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(summary->saved, 1u);
  EXPECT_EQ(summary->conflicts, 1u);
  EXPECT_EQ(text("SELECT title || '|' || price_amount || '|' || sync_status FROM offers WHERE external_offer_id = "
                 "'al-1'"),
            "Mój kubek|55.0|PENDING");
  EXPECT_EQ(text("SELECT title || '|' || sync_status FROM offers WHERE external_offer_id = 'al-2'"),
            "Mój kubek|CONFLICT");
  // The pending payload survives in both rows, the conflicting one included, so the edit is still
  // there to be sent or settled.
  EXPECT_EQ(count("SELECT COUNT(*) FROM offers WHERE pending_payload_json = '{\"name\":\"Mój kubek\"}'"), 2);
  // A full listing later leaves the conflict as it is.
  set_column("last_offer_full_sync_at", "not a time");
  summary = run_allegro();
  ASSERT_TRUE(summary);
  EXPECT_EQ(text("SELECT title || '|' || sync_status FROM offers WHERE external_offer_id = 'al-2'"),
            "Mój kubek|CONFLICT");
}

}  // namespace
}  // namespace kx::testing
