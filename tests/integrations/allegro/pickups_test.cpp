// Courier pickups against the loopback stand-in with a manual clock: the
// carrier names, the candidates and their groups, the pickup windows, the
// booking with its split, what is checked before a booking is sent (the
// window, the shipments, what is stored already, a booking under way), and
// a booking that timed out or was refused by the store being followed by
// the retry instead of booked again.
#include "integrations/allegro/pickups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <variant>

#include "fakes/allegro_pickup_fake.h"
#include "integrations/allegro/allegro_fixture.h"
#include "integrations/allegro/pickup_commands.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "support/json/reply_writer.h"
#include "support/paid_create.h"
#include "support/runtime.h"

namespace kx::allegro {
namespace {

using fakes::FakeReply;
using kx::testing::exec;
using kx::testing::query_i64;

// Shipment ids of the UUID form Allegro uses (the split reads only those).
const std::string kA1 = "aaaaaaaa-0000-4000-8000-000000000001";
// The letters follow the groups used in the split tests: kA1 and kA2 share one pickup, kB and kC
// each need their own.
const std::string kA2 = "aaaaaaaa-0000-4000-8000-000000000002";
const std::string kB = "bbbbbbbb-0000-4000-8000-000000000003";
const std::string kC = "cccccccc-0000-4000-8000-000000000004";
// Used for the shipment that a split leaves out of all its groups.
const std::string kX = "dddddddd-0000-4000-8000-000000000005";

// Runs one of the reply writers and returns the text it produced. The tests compare that text as a
// string, so key order and explicit nulls count as well as the values.
template <class Record, class Write>
std::string written(const Record& record, Write write) {
  json::ReplyWriter out;
  write(record, out);
  return out.take();
}

// Covers the name shown for a delivery service id, the splitting of unknown codes into words, and
// the test for InPost. Known names are found regardless of case and separators; an unknown code is
// split at "_" and "-" and each word is capitalised.
TEST(PickupCarrierNames, DeliveryServiceNamesAndWords) {
  // The order in which names are tried matters, because ids can hold more than one of them:
  // "allegro-one-box" also contains ALLEGRO, yet has to give "Allegro One" and not "Allegro
  // Delivery".
  const std::pair<const char*, const char*> names[] = {
      {"INPOST_ALLEGRO", "InPost"},  // INPOST is tried first
      {"allegro-one-box", "Allegro One"},
      {"ALLEGRO", "Allegro Delivery"},
      {"ORLEN_PACZKA", "ORLEN Paczka"},
      {"RUCH", "ORLEN Paczka"},
      {"we do", "WeDo"},
      {"ZASILKOVNA", "Packeta"},
      {"dhl-parcel", "DHL"},
      {"SOME_new-carrier", "Some New Carrier"},
      {"łódź_ekspres", "Łódź Ekspres"},  // words keep their letters, cased
      {"", ""},
  };
  for (const auto& [id, name] : names) EXPECT_EQ(delivery_service_carrier_name(id), name) << id;
  // A double or trailing separator gives no empty word, so three separators here still leave two
  // words.
  EXPECT_EQ(carrier_code_words("poczta__polska-"), (std::vector<std::string>{"Poczta", "Polska"}));
  EXPECT_EQ(carrier_code_words("ßig"), (std::vector<std::string>{"SSig"}));  // full upper-case mapping
  // Separators inside the word do not matter: "inpo_st" still matches.
  for (const char* text : {"INPOST", "in post", "Paczkomat-24", "inpo_st"})
    EXPECT_TRUE(is_inpost_carrier(text)) << text;
  // "IN-PO" without its separator is only INPO, too short to match, and an empty code is not
  // InPost.
  for (const char* text : {"DPD", "IN-PO", ""}) EXPECT_FALSE(is_inpost_carrier(text)) << text;
}

TEST(PickupSeparateGroups, ReadAfterTheLastSeparator) {
  // Reading starts after the last " : ", so "first" and "noise" are dropped. The rest is cut at
  // "||" into groups and at commas into ids. "short" is too short, the next word is long enough
  // but has no dash, and "x" leaves its group without an id.
  const std::string text =
      "first : noise : " + kA1 + ", " + kA2 + "||" + kB + ",short,no_dash_but_longer_than_29_bytes||x";
  // The third group held nothing but "x", so it disappears instead of staying as an empty group,
  // which would otherwise ask for a booking without shipments.
  EXPECT_EQ(allegro_separate_pickup_groups(text), (std::vector<std::vector<std::string>>{{kA1, kA2}, {kB}}));
  EXPECT_TRUE(allegro_separate_pickup_groups("ends with : ").empty());
  // Without a separator the whole text is read as the list.
  EXPECT_EQ(allegro_separate_pickup_groups(kC), (std::vector<std::vector<std::string>>{{kC}}));
}

class AllegroPickups : public kx::testing::AllegroFixture {
 protected:
  void SetUp() override {
    // The base is set up first, before its endpoints, clock and database are used below.
    AllegroFixture::SetUp();
    services.endpoints = endpoints;
    services.clock = &clock;
    services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
    // The ids are predictable, so tests can name them: the first command is
    // 00000001-0000-4000-8000-000000000000. The first part has its eight digits only up to the
    // ninth command of a test; a tenth would make it nine digits long.
    services.new_command_id = [this] {
      return "0000000" + std::to_string(++commands) + "-0000-4000-8000-000000000000";
    };
    // Orders 1 and 2 belong to the account "sklep", order 3 to "drugi". A shipment has no account
    // of its own here and gets it through its order.
    exec(*database,
         "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
         "(1, 'sklep', 'F1', 'allegro', 'owner-a'), (2, 'sklep', 'F2', 'allegro', 'owner-a'),"
         " (3, 'drugi', 'F3', 'allegro', 'owner-a')");
  }
  // Stores a shipment under one of the orders made in SetUp. The id and status are pasted into the
  // SQL text, so they must not contain a single quote.
  void shipment(const std::string& id, int order = 1, const char* status = "CREATED") {
    exec(*database,
         "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, status) "
         "VALUES ('owner-a', " +
             std::to_string(order) + ", 'allegro', 'allegro_wza', '" + id + "', '" + status + "')");
  }
  // A booking for "sklep" on 2026-03-02 from 10:00. max_time stays unset, so the window has no
  // end; tests of other windows change the returned value before booking.
  CreatePickupRequest request(std::vector<std::string> ids) {
    CreatePickupRequest value;
    value.login = "sklep";
    value.shipment_ids = std::move(ids);
    value.date = "2026-03-02";
    value.min_time = "10:00";
    value.address = {{"name", "Magazyn"}};
    return value;
  }
  // Books with the default window. Calling it twice with the same ids is how the tests play a
  // seller who tries again.
  Result<PickupBooking> create(std::vector<std::string> ids) {
    return allegro_create_pickup(*database, services, request(std::move(ids)));
  }
  // Counts the commands recorded as still unsettled. It is 0 once a final answer has been dealt
  // with, and stays 1 while the outcome at Allegro is unknown or the confirmed pickup could not be
  // stored.
  std::size_t open_commands() {
    return static_cast<std::size_t>(query_i64(*database, "SELECT COUNT(*) FROM pickup_commands"));
  }
  // Looks for the detail in the logged error, which shows that a failure was written to the log as
  // well as returned.
  bool logged_detail(std::string_view detail) {
    return logged("ERROR", "application.error.propagated",
                  "key=err_integration_operation detail=" + std::string(detail));
  }

  // Attaches to the server of the base fixture, which exists by then because a base class is
  // constructed before the members of a derived one.
  fakes::AllegroPickupFake pickups{allegro.server()};
  AllegroPickupServices services;
  // Raised by new_command_id before use, so the first id ends its first part in 1.
  int commands = 0;
};

// Each shipment id names its condition. A shipment can appear in the "created" list and still be
// missing from the groups offered for booking, and the expected text shows both lists together.
TEST_F(AllegroPickups, CourierDataListsGroupsCarriersAndTheAddress) {
  for (const char* id : {"S1-ALLEGRO", "S2-INPOST", "S3-CANCELED", "S4-MISSING", "S5-PLAIN", "S6-PICKED", "S7-BARE"})
    shipment(id);
  shipment("S8-OTHER-ACCOUNT", 3);
  // Belongs to the right account through order 2, so only its status keeps it out.
  shipment("S9-FAILED", 2, "FAILED");
  // The carrier ALLEGRO is only the programme; the transport names who really comes, so this
  // shipment is shown as DPD with the program "Allegro Delivery". The first package has no
  // waybill, and W1 is found in the second.
  pickups.set_shipment("S1-ALLEGRO", {{"carrier", "ALLEGRO"},
                                      {"transport", {"DPD"}},
                                      {"pickupAvailable", true},
                                      {"createdDate", "2026-03-01T09:00:00Z"},
                                      {"packages", {{{"weight", 1}}, {{"waybill", "W1"}}}}});
  // Not available for pickup, yet it gets a group. S5-PLAIN is not available either and gets none:
  // the difference is the InPost carrier.
  pickups.set_shipment("S2-INPOST", {{"carrier", "INPOST"}, {"pickupAvailable", false}});
  // The cancel date outweighs pickupAvailable: the shipment is listed as cancelled and joins no
  // group.
  pickups.set_shipment("S3-CANCELED", {{"carrier", "DPD"}, {"pickupAvailable", true}, {"canceledDate", "2026-03-01"}});
  // A missing pickupAvailable reads as false.
  pickups.set_shipment("S5-PLAIN", {{"carrier", "DPD"}});
  pickups.set_shipment("S6-PICKED", {{"carrier", "DPD"}, {"pickupAvailable", true}});
  // Without a carrier the names are empty strings, not null, and the shipment still forms a group
  // of its own.
  pickups.set_shipment("S7-BARE", {{"pickupAvailable", true}});
  // Puts S6-PICKED into a stored pickup, which removes it from the groups although Allegro still
  // calls it available. The second statement relies on last_insert_rowid(), so it has to follow
  // the first directly on the same connection.
  exec(*database,
       "INSERT INTO pickups (login, owner, provider, pickup_id) VALUES ('sklep', 'owner-a', 'allegro_wza', 'OLD');"
       "INSERT INTO pickup_shipments VALUES (last_insert_rowid(), 'allegro_wza', 'S6-PICKED')");
  // The sender suggested for order F1 becomes the address offered for the pickup.
  pickups.set_delivery_proposal("F1", {{"suggestedInput", {{"sender", {{"name", "Sklep"}, {"city", "Kraków"}}}}}});
  // Five entries give two carriers: "dpd" repeats DPD, the empty and the missing carrierId are
  // skipped, and INPOST_ALLEGRO is shown as InPost.
  pickups.set_delivery_services({{{"carrierId", "DPD"}},
                                 {{"carrierId", "dpd"}},
                                 {{"carrierId", ""}},
                                 {{"name", "x"}},
                                 {{"carrierId", "INPOST_ALLEGRO"}}});

  auto data = allegro_courier_data(*database, services, "sklep");
  ASSERT_TRUE(data) << data.error().debug();
  EXPECT_EQ(
      written(*data, write_courier_data_json),
      R"({"created":[)"
      R"({"orderId":"F1","shipmentId":"S1-ALLEGRO","carrier":"DPD","program":"Allegro Delivery","waybill":"W1",)"
      R"("createdDate":"2026-03-01T09:00:00Z","canceled":false,"pickupAvailable":true,)"
      R"~("status":"Zarejestrowana u kuriera (Allegro Delivery, DPD)"},)~"
      R"({"orderId":"F1","shipmentId":"S2-INPOST","carrier":"InPost","program":"InPost","waybill":null,)"
      R"~("createdDate":null,"canceled":false,"pickupAvailable":false,"status":"Przesyłka utworzona (InPost)"},)~"
      R"({"orderId":"F1","shipmentId":"S3-CANCELED","carrier":"DPD","program":"DPD","waybill":null,)"
      R"~("createdDate":null,"canceled":true,"pickupAvailable":true,"status":"Anulowana (DPD)"},)~"
      R"({"orderId":"F1","shipmentId":"S5-PLAIN","carrier":"DPD","program":"DPD","waybill":null,)"
      R"~("createdDate":null,"canceled":false,"pickupAvailable":false,"status":"Przesyłka utworzona (DPD)"},)~"
      R"({"orderId":"F1","shipmentId":"S6-PICKED","carrier":"DPD","program":"DPD","waybill":null,)"
      R"~("createdDate":null,"canceled":false,"pickupAvailable":true,"status":"Przesyłka utworzona (DPD)"},)~"
      R"({"orderId":"F1","shipmentId":"S7-BARE","carrier":"","program":"","waybill":null,)"
      R"~("createdDate":null,"canceled":false,"pickupAvailable":true,"status":"Przesyłka utworzona ()"}],)~"
      R"("prep":{"groups":[)"
      R"({"carrier":"","program":"","label":"","shipmentIds":["S7-BARE"],"count":1},)"
      R"({"carrier":"DPD","program":"Allegro Delivery","label":"DPD · Allegro Delivery","shipmentIds":["S1-ALLEGRO"],"count":1},)"
      R"({"carrier":"InPost","program":"InPost","label":"InPost","shipmentIds":["S2-INPOST"],"count":1}],)"
      R"("carriers":["DPD","InPost"],"address":{"city":"Kraków","name":"Sklep"}}})");
  // Nothing of another account or of a failed shipment is asked for.
  EXPECT_TRUE(allegro.server().requests_to("GET", "/shipment-management/shipments/S8-OTHER-ACCOUNT").empty());
  // Both are sorted out from the local tables, before a request is made for them.
  EXPECT_TRUE(allegro.server().requests_to("GET", "/shipment-management/shipments/S9-FAILED").empty());
}

TEST_F(AllegroPickups, CourierDataOfAnAccountWithoutShipments) {
  // A failure of the delivery services only empties the carrier list; the call as a whole still
  // succeeds.
  allegro.server().reply("GET", "/shipment-management/delivery-services", FakeReply::json(500, "{}"));
  auto data = allegro_courier_data(*database, services, "sklep");
  ASSERT_TRUE(data);
  EXPECT_EQ(written(*data, write_courier_data_json),
            R"({"created":[],"prep":{"groups":[],"carriers":[],"address":{}}})");
  // With no shipment there is no order to ask a delivery proposal for, so the address stays an
  // empty object.
  ASSERT_EQ(allegro.server().requests().size(), 1u);  // the delivery services only
  EXPECT_EQ(allegro.server().requests()[0].path, "/shipment-management/delivery-services");
}

TEST_F(AllegroPickups, PickupTimesWithoutRepeatsAndTheirFailures) {
  // Five windows become three. The second 10:00-14:00 is a repeat, and the last one has an empty
  // minTime, which counts as none and so repeats the window that only ends at 16:00. The first
  // occurrence sets the order, across proposals, and entries without proposals or times are passed
  // over.
  pickups.set_pickup_proposals(nlohmann::json::parse(R"([
    {"proposals":[{"pickupTimes":[{"date":"2026-03-02","minTime":"10:00","maxTime":"14:00"},
                                  {"date":"2026-03-02","maxTime":"16:00"}]},
                  {"pickupTimes":[{"date":"2026-03-02","minTime":"10:00","maxTime":"14:00"},
                                  {"date":"2026-03-02","minTime":"10:00","maxTime":"15:00"},
                                  {"date":"2026-03-02","minTime":"","maxTime":"16:00"}]},
                  {}]},
    {}])"));
  const nlohmann::json address = nullptr;
  // The repeated id and the null address are sent on exactly as given, as the request body checked
  // below shows; only the answer is freed of repeats.
  auto times = allegro_pickup_times(services, "sklep", {"S1", "S1"}, address);
  ASSERT_TRUE(times) << times.error().debug();
  EXPECT_EQ(written(*times, write_pickup_times_json), R"([{"date":"2026-03-02","minTime":"10:00","maxTime":"14:00"},)"
                                                      R"({"date":"2026-03-02","minTime":null,"maxTime":"16:00"},)"
                                                      R"({"date":"2026-03-02","minTime":"10:00","maxTime":"15:00"}])");
  auto sent = allegro.server().requests_to("POST", "/shipment-management/pickup-proposals");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(sent[0].body),
            nlohmann::json::parse(R"({"shipmentIds":["S1","S1"],"address":null})"));

  // A refusal by status keeps the body in its detail. The other two are answers with status 200
  // that cannot be read: an object where a list is expected, and a window without a date. A
  // missing date is an error, whereas a missing start time is not.
  const std::pair<FakeReply, const char*> failures[] = {
      {FakeReply::json(422, "bad address"), "pickup-proposals 422 Unprocessable Entity : bad address"},
      {FakeReply::json(200, R"({"proposals":[]})"), "parse proposals: "},
      {FakeReply::json(200, R"([{"proposals":[{"pickupTimes":[{"minTime":"10:00"}]}]}])"), "parse proposals: "},
  };
  for (const auto& [reply, detail] : failures) {
    SCOPED_TRACE(detail);
    // The queued reply has to be used in place of the proposals set at the top of the test.
    allegro.server().enqueue("POST", "/shipment-management/pickup-proposals", reply);
    dev_log_clear();
    auto failed = allegro_pickup_times(services, "sklep", {"S1"}, address);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().key, AppErrorKey::Integration);
    // Only the beginning is compared, because a parse failure goes on with text from the parser.
    EXPECT_TRUE(failed.error().detail.starts_with(detail)) << failed.error().detail;
  }
}

// Follows one booking from the request through the polling to the stored rows, after showing that
// an empty list is refused before a command is sent.
TEST_F(AllegroPickups, OneBookingIsStoredWithItsWindow) {
  shipment("S1");
  shipment("S2");
  auto empty = create({});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().detail, "Brak przesyłek do odbioru");
  EXPECT_EQ(pickups.accepted_commands(), 0u);

  auto booked = create({"S1", "S2"});
  ASSERT_TRUE(booked) << booked.error().debug();
  EXPECT_EQ(written(*booked, write_pickup_booking_json), R"({"pickupId":"PICKUP-1","pickups":1})");
  ASSERT_EQ(pickups.accepted_bodies().size(), 1u);
  // The window sent has no maxTime key at all, since the request left it unset.
  EXPECT_EQ(pickups.accepted_bodies()[0],
            nlohmann::json::parse(R"({"commandId":"00000001-0000-4000-8000-000000000000","input":{)"
                                  R"("shipmentIds":["S1","S2"],"pickupTime":{"date":"2026-03-02","minTime":"10:00"},)"
                                  R"("address":{"name":"Magazyn"}}})"));
  // IN_PROGRESS, then SUCCESS: two status requests, 1.5 s before each.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{kPickupPollWait, kPickupPollWait}));
  // COALESCE is needed because joining text with NULL gives NULL in SQL: the missing max_time
  // would otherwise wipe out the whole line.
  EXPECT_EQ(scalar("SELECT login || '|' || pickup_id || '|' || pickup_date || '|' || min_time || '|' || "
                   "COALESCE(max_time, 'NULL') || '|' || shipment_count || '|' || shipment_ids FROM pickups"),
            R"(sklep|PICKUP-1|2026-03-02|10:00|NULL|2|["S1","S2"])");
  // The shipments are stored twice, as a JSON list in the pickup and as one row each here. The
  // rows are what marks a shipment as already picked up, as the courier data test uses them.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM pickup_shipments"), 2);
  EXPECT_EQ(open_commands(), 0u);
}

// The window is checked before anything else, also when every shipment is
// in a stored pickup already; a stored pickup answers only for its own day
// and window, anything else is refused with nothing sent.
TEST_F(AllegroPickups, WindowsAreCheckedAndAStoredPickupAnswersOnlyItsOwn) {
  for (const char* id : {"S1", "S2", "S3"}) shipment(id);
  // S3 stays unbooked, so the cases below can mix it with the two stored ones.
  ASSERT_TRUE(create({"S1", "S2"}));  // PICKUP-1: 2026-03-02 from 10:00
  ASSERT_EQ(pickups.posted_commands(), 1u);

  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::string date;
    std::optional<std::string> min_time, max_time;
    // The type held tells what is expected: a std::string means success with these pickup ids, a
    // const char* means a refusal with this notice. A plain literal for the ids would be taken as
    // a notice, hence the explicit std::string in the table.
    std::variant<std::string, const char*> answer;  // the pickup ids, or the notice
  };
  // The first two cases ask for stored shipments with an impossible date and must get the window
  // notice, which proves that the window is checked first. 30 February has the right form but is
  // no day. In "with a new one, another day" S3 is free, but S1 is stored for 2 March, so S3 is
  // not booked either. The order of ids does not matter, and asking for S2 alone still finds
  // PICKUP-1.
  const Case cases[] = {
      {"month 13", {"S1", "S2"}, "2026-13-22", "10:00", {}, kPickupInvalidWindowNotice.data()},
      {"30 February", {"S1", "S2"}, "2026-02-30", "10:00", {}, kPickupInvalidWindowNotice.data()},
      {"one-digit month", {"S3"}, "2026-3-02", "10:00", {}, kPickupInvalidWindowNotice.data()},
      {"no date", {"S3"}, "", "10:00", {}, kPickupInvalidWindowNotice.data()},
      {"hour 25", {"S3"}, "2026-03-02", "25:00", {}, kPickupInvalidWindowNotice.data()},
      {"a letter in the end time", {"S3"}, "2026-03-02", "10:00", "1a:00", kPickupInvalidWindowNotice.data()},
      {"another day", {"S1", "S2"}, "2026-03-03", "10:00", {}, kPickupAlreadyBookedNotice.data()},
      {"another start", {"S1", "S2"}, "2026-03-02", "11:00", {}, kPickupAlreadyBookedNotice.data()},
      {"an end added", {"S1", "S2"}, "2026-03-02", "10:00", "14:00", kPickupAlreadyBookedNotice.data()},
      {"one of them, another day", {"S2"}, "2026-03-03", "10:00", {}, kPickupAlreadyBookedNotice.data()},
      {"with a new one, another day", {"S3", "S1"}, "2026-03-03", "10:00", {}, kPickupAlreadyBookedNotice.data()},
      {"the same window", {"S2", "S1"}, "2026-03-02", "10:00", {}, std::string("PICKUP-1")},
      {"one of them, the same window", {"S2"}, "2026-03-02", "10:00", {}, std::string("PICKUP-1")},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    auto asked = request(entry.ids);
    asked.date = entry.date;
    asked.min_time = entry.min_time;
    asked.max_time = entry.max_time;
    auto booked = allegro_create_pickup(*database, services, asked);
    if (const auto* ids = std::get_if<std::string>(&entry.answer)) {
      ASSERT_TRUE(booked) << booked.error().debug();
      EXPECT_EQ(written(*booked, write_pickup_booking_json), R"({"pickupId":")" + *ids + R"(","pickups":1})");
    } else {
      ASSERT_FALSE(booked);
      EXPECT_EQ(booked.error().key, AppErrorKey::Pickup);
      EXPECT_EQ(booked.error().display(), std::string("i18n:") + std::get<const char*>(entry.answer));
    }
    // Stays at the one command sent before the loop, for the refusals as well as for the cases
    // answered from the store.
    EXPECT_EQ(pickups.posted_commands(), 1u);
  }
  // The refusal names the stored pickup and its day.
  auto other_day = request({"S1", "S2"});
  other_day.date = "2026-03-03";
  // A window without an end is written as "10:00-" with nothing after the dash.
  EXPECT_EQ(allegro_create_pickup(*database, services, other_day).error().detail,
            "shipment S1 is in pickup PICKUP-1 for 2026-03-02 10:00-, asked for 2026-03-03 10:00-; nothing booked");
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM pickups"), 1);
  EXPECT_EQ(open_commands(), 0u);
}

// A shipment that is not an active one of the account (cancelled after the
// candidates were read, failed, of another account, unknown) is refused
// before Allegro is asked to book anything.
TEST_F(AllegroPickups, ShipmentsOutsideTheAccountAreRefusedBeforeBooking) {
  shipment("S1");
  shipment("S2");
  shipment("FAILED", 1, "FAILED");
  shipment("ELSEWHERE", 3);  // an order of the account "drugi"
  // S2 was active when it was stored and is cancelled only now, as happens between reading the
  // candidates and booking.
  exec(*database, "UPDATE shipments SET status = 'CANCELED' WHERE external_shipment_id = 'S2'");
  // Each one is asked for together with the valid S1. One bad shipment stops the whole booking,
  // and the detail names only the bad one.
  for (const char* id : {"S2", "FAILED", "ELSEWHERE", "UNKNOWN"}) {
    SCOPED_TRACE(id);
    auto refused = create({"S1", id});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().key, AppErrorKey::Pickup);
    EXPECT_EQ(refused.error().display(), std::string("i18n:") + kPickupShipmentUnavailableNotice.data());
    EXPECT_EQ(refused.error().detail, std::string("shipments not active on this account (cancelled, failed or "
                                                  "another account's): ") +
                                          id + "; nothing booked");
  }
  EXPECT_EQ(pickups.posted_commands(), 0u);
  EXPECT_EQ(open_commands(), 0u);

  // A shipment cancelled while Allegro books it stays in the booked pickup.
  pickups.before_status([this](std::size_t) {
    exec(*database, "UPDATE shipments SET status = 'CANCELED' WHERE external_shipment_id = 'S1'");
  });
  auto booked = create({"S1"});
  ASSERT_TRUE(booked) << booked.error().debug();
  EXPECT_EQ(scalar("SELECT pickup_id || ' ' || shipment_ids FROM pickups"), R"(PICKUP-1 ["S1"])");
  EXPECT_EQ(open_commands(), 0u);
}

// A second booking of the same shipments while the first one waits for
// Allegro fails at once, and so does one of a set sharing a shipment; a
// set of other shipments goes on. Allegro books the first set once.
TEST_F(AllegroPickups, BookingsThatMeetFailAtOnce) {
  // The first booking is held inside a status request on a second thread while this thread tries
  // others. S4 shares no shipment with it and must go through during that time.
  for (const char* id : {"S1", "S2", "S3", "S4"}) shipment(id);
  // "reached" tells the test that the first booking is waiting for Allegro; "release" lets that
  // booking go on.
  std::promise<void> reached, release;
  auto released = release.get_future().share();
  std::atomic<bool> held{false};
  pickups.before_status([&](std::size_t index) {
    // Only one status request is held. The exchange makes later ones pass at once, which also
    // keeps set_value from being called a second time, as that would throw.
    if (index != 0 || held.exchange(true)) return;
    reached.set_value();
    released.wait();
  });
  // launch::async forces a thread of its own. A deferred call would start only at running.get(),
  // and the wait for "reached" below would never end.
  auto running = std::async(std::launch::async, [this] { return create({"S1", "S2"}); });
  reached.get_future().wait();

  // The first set is the same one in another order, the second shares only S2. Both are refused,
  // so the check goes by single shipments and not by the list as a whole.
  for (const auto& ids : {std::vector<std::string>{"S2", "S1"}, std::vector<std::string>{"S2", "S3"}}) {
    auto second = create(ids);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().key, AppErrorKey::Pickup);
    EXPECT_EQ(second.error().display(), "i18n:" + paid::in_progress_code(paid::Good::Pickup));
  }
  EXPECT_EQ(pickups.posted_commands(), 1u);
  auto other = create({"S4"});
  EXPECT_TRUE(other) << other.error().debug();

  // Has to come before running.get(), which would otherwise wait for a booking that is itself
  // waiting for the release.
  release.set_value();
  auto first = running.get();
  ASSERT_TRUE(first) << first.error().debug();
  // One command for S1 and S2, one for S4; the two refused bookings sent none.
  EXPECT_EQ(pickups.posted_commands(), 2u);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM pickups"), 2);
  EXPECT_EQ(open_commands(), 0u);
}

TEST_F(AllegroPickups, SplitBookingWithTwoOfThreeGroupsBooked) {
  for (const auto& id : {kA1, kA2, kB, kC}) shipment(id);
  pickups.require_separate({{kA1, kA2}, {kB}, {kC}});
  // Scripts are used up in the order of the commands. The fourth command, for kC, has none and is
  // booked normally, so a refused group does not stop those after it.
  pickups.script_command({});  // the first command: refused with the split
  pickups.script_command({});  // the first group: booked
  pickups.script_command(
      {.accept = std::nullopt,
       .statuses = {FakeReply::json(200, R"({"status":"ERROR","errors":[{"code":"NO_SLOT","details":"full"}]})")}});
  auto booked = create({kA1, kA2, kB, kC});
  ASSERT_FALSE(booked);
  EXPECT_EQ(booked.error().key, AppErrorKey::Integration);
  // Two of three pickups were ordered; the rest of the text holds the errors Allegro gave for the
  // refused group.
  const std::string detail =
      R"(Zamówiono 2 z 3 odbiorów; reszta: [Object {"code": String("NO_SLOT"), "details": String("full")}])";
  EXPECT_EQ(booked.error().detail, detail);
  EXPECT_TRUE(logged_detail(detail));
  // The first command for all four shipments plus one for each of the three groups.
  EXPECT_EQ(pickups.accepted_commands(), 4u);
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM pickups"), 2);
  // The inner query sorts by id so that the joined text has a fixed order: the group of kA1 and
  // kA2, then kC, with kB missing.
  EXPECT_EQ(scalar("SELECT group_concat(shipment_ids, ' ') FROM (SELECT shipment_ids FROM pickups ORDER BY id)"),
            "[\"" + kA1 + "\",\"" + kA2 + "\"] [\"" + kC + "\"]");
  EXPECT_EQ(open_commands(), 0u);  // every command ended with Allegro's final answer

  // The seller tries again with the same shipments: only the refused group
  // is booked; the two stored pickups are not made twice.
  auto again = create({kA1, kA2, kB, kC});
  ASSERT_TRUE(again) << again.error().debug();
  // The first two ids come from the store and only PICKUP-3 is new, but the seller gets all
  // pickups that cover the request.
  EXPECT_EQ(written(*again, write_pickup_booking_json), R"({"pickupId":"PICKUP-1, PICKUP-2, PICKUP-3","pickups":3})");
  EXPECT_EQ(pickups.accepted_commands(), 5u);
  // Index 4 is the fifth command: the stored shipments were taken out first, so kB goes alone and
  // no new split is needed.
  EXPECT_EQ(pickups.accepted_bodies()[4]["input"]["shipmentIds"], nlohmann::json::array({kB}));
}

TEST_F(AllegroPickups, SplitNamesTheShipmentsNoGroupHolds) {
  for (const auto& id : {kA1, kB, kX}) shipment(id);
  // Allegro's split leaves kX out of every group.
  pickups.script_command(
      {.accept = std::nullopt,
       .statuses = {FakeReply::json(
           200, nlohmann::json{{"status", "ERROR"},
                               {"errors",
                                {{{"code", "REQUIRES_SEPARATE_PICKUPS"}, {"details", "split : " + kA1 + "||" + kB}}}}}
                    .dump())}});
  auto booked = create({kA1, kB, kX});
  ASSERT_FALSE(booked);
  // Both groups of the split were booked, hence 2 of 2, but the call still fails because kX has no
  // pickup. Success here would hide that nobody comes for it.
  EXPECT_EQ(booked.error().detail, "Zamówiono 2 z 2 odbiorów; reszta: przesyłki bez odbioru w podziale Allegro: " + kX);
  // The failure does not undo the two pickups that were made.
  EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM pickups"), 2);
}

TEST_F(AllegroPickups, TimedOutBookingIsFollowedByTheRetry) {
  shipment("S1");
  // This single status answers every later status request too, so the command stays in progress
  // until finish_command changes it.
  pickups.script_command({.accept = std::nullopt, .statuses = {FakeReply::json(200, R"({"status":"IN_PROGRESS"})")}});
  // The message for a booking whose outcome is unknown, as opposed to one that Allegro refused. It
  // is expected again on the retry.
  const std::string unresolved = "i18n:" + paid::unresolved_code(paid::Good::Pickup, paid::Platform::Allegro);
  auto timed_out = create({"S1"});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().display(), unresolved);
  // The detail carries the command id, which is the key to finding the booking at Allegro.
  EXPECT_TRUE(
      timed_out.error().detail.ends_with("command 00000001-0000-4000-8000-000000000000: Przekroczono czas oczekiwania"))
      << timed_out.error().detail;
  EXPECT_EQ(clock.sleeps().size(), 40u);  // 60 s of 1.5 s waits on the manual clock
  // The record is what protects the seller from a second courier: the retry finds it and asks
  // about this command.
  EXPECT_EQ(open_commands(), 1u);

  // Still unknown: the retry asks about the same command and sends none,
  // whatever day it asks for.
  auto later = request({"S1"});
  // Another day makes no difference while the first command is unsettled, because booking it could
  // lead to two pickups.
  later.date = "2026-03-04";
  auto still = allegro_create_pickup(*database, services, later);
  ASSERT_FALSE(still);
  EXPECT_EQ(still.error().display(), unresolved);
  EXPECT_EQ(pickups.posted_commands(), 1u);

  // Allegro completes it; the retry stores it, and a double click after
  // that finds it stored.
  pickups.finish_command(0, FakeReply::json(200, R"({"status":"SUCCESS","pickupId":"P-77"})"));
  // The first click asks about the recorded command and stores P-77; the second finds it in the
  // pickups table. Both give the same answer, and the count of accepted commands stays at one.
  for (int click = 0; click < 2; ++click) {
    auto booked = create({"S1"});
    ASSERT_TRUE(booked) << booked.error().debug();
    EXPECT_EQ(written(*booked, write_pickup_booking_json), R"({"pickupId":"P-77","pickups":1})");
  }
  EXPECT_EQ(pickups.accepted_commands(), 1u);
  EXPECT_EQ(scalar("SELECT pickup_id FROM pickups"), "P-77");
  EXPECT_EQ(open_commands(), 0u);
}

TEST_F(AllegroPickups, BookingRefusedByTheStoreIsKeptForTheRetry) {
  shipment("S1");
  // Confirmed without a pickup id: booked at Allegro, refused locally.
  pickups.script_command({.accept = std::nullopt, .statuses = {FakeReply::json(200, R"({"status":"SUCCESS"})")}});
  // Allegro says SUCCESS but gives no pickup id, and the store does not take a pickup without one.
  // The record must outlive this failure, since a pickup exists at Allegro that is not stored
  // here.
  auto refused = create({"S1"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().key, AppErrorKey::Pickup);
  EXPECT_EQ(refused.error().detail, "invalid pickup field: external_pickup_id");
  EXPECT_EQ(open_commands(), 1u);

  // The same command now answers with its id, so the retry can store the pickup without sending a
  // new command.
  pickups.finish_command(0, FakeReply::json(200, R"({"status":"SUCCESS","pickupId":"P-5"})"));
  auto booked = create({"S1"});
  ASSERT_TRUE(booked) << booked.error().debug();
  EXPECT_EQ(booked->pickup_ids, std::vector<std::string>{"P-5"});
  EXPECT_EQ(pickups.accepted_commands(), 1u);
  EXPECT_EQ(open_commands(), 0u);
}

// Separates answers that settle a command from those that leave it open. A 400 to the POST or the
// status ERROR is final and clears the record; a broken connection or a 503 may hide an accepted
// command, so the record stays.
TEST_F(AllegroPickups, FirstRefusalsAndACommandAllegroNeverTook) {
  shipment("S1");
  services.new_command_id = nullptr;  // the program's own ids: random UUIDs
  // In the second case the first status is unreadable. It is passed over and polling goes on to
  // ERROR, which carries no error list and is therefore shown as [].
  const std::pair<fakes::PickupCommandScript, std::string> cases[] = {
      {{.accept = FakeReply::json(400, "nope"), .statuses = {}},
       "Allegro odrzuciło zamówienie kuriera: create-commands 400 Bad Request : nope"},
      {{.accept = std::nullopt,
        .statuses = {FakeReply::json(200, "not json"), FakeReply::json(200, R"({"status":"ERROR"})")}},
       "Allegro odrzuciło zamówienie kuriera: []"},
  };
  // Both cases use S1, which works only because a final refusal leaves nothing behind that blocks
  // the next booking.
  for (const auto& [script, detail] : cases) {
    SCOPED_TRACE(detail);
    pickups.script_command(script);
    auto refused = create({"S1"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().detail, detail);
    EXPECT_EQ(open_commands(), 0u);  // Allegro's answer was final
  }
  // The POST broke off, or got a 503: unknown, so recorded; the retry's
  // status request answers 404 (never taken), and a new command books the
  // pickup.
  const FakeReply unknown[] = {FakeReply::dropped(), FakeReply::json(503, "busy")};
  // Round 0 books S1, made above; round 1 adds S2, because S1 is in a stored pickup by then and
  // would be answered from the store.
  for (std::size_t i = 0; i < std::size(unknown); ++i) {
    SCOPED_TRACE(i);
    if (i) shipment("S" + std::to_string(i + 1));
    const std::vector<std::string> ids{"S" + std::to_string(i + 1)};
    pickups.script_command({.accept = unknown[i], .statuses = {}});
    auto sent = create(ids);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().display(), "i18n:" + paid::unresolved_code(paid::Good::Pickup, paid::Platform::Allegro));
    EXPECT_EQ(open_commands(), 1u);
    // One call does both steps: it learns that the old command was never taken, drops it and books
    // with a new one. The pickup count then grows by exactly one in each round.
    auto booked = create(ids);
    ASSERT_TRUE(booked) << booked.error().debug();
    EXPECT_EQ(open_commands(), 0u);
    EXPECT_EQ(query_i64(*database, "SELECT COUNT(*) FROM pickups"), static_cast<std::int64_t>(i + 1));
  }
  // The refused ERROR command and the two new ones: random ids, each new.
  const auto bodies = pickups.accepted_bodies();
  // The 400, the dropped and the 503 commands are not among the accepted ones, so three of six
  // remain.
  ASSERT_EQ(bodies.size(), 3u);
  std::set<std::string> ids;
  for (const auto& body : bodies) {
    const auto id = body["commandId"].get<std::string>();
    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << id;
    ids.insert(id);
  }
  // A set drops repeats, so a size of three proves that no id was used twice.
  EXPECT_EQ(ids.size(), 3u);
}

// An open booking of one shipment stops a booking of a set that holds it:
// asked about first; while unknown nothing is sent; once Allegro confirms
// it, it is stored and the call says only part was booked, with nothing
// new sent; the next call books the rest in the same window.
TEST_F(AllegroPickups, AnOpenBookingOfOneShipmentIsResolvedFirst) {
  shipment("S1");
  shipment("S2");
  pickups.script_command({.accept = std::nullopt, .statuses = {FakeReply::json(200, R"({"status":"IN_PROGRESS"})")}});
  // The booking of S1 times out here and leaves its command open for the steps below.
  ASSERT_FALSE(create({"S1"}));
  ASSERT_EQ(open_commands(), 1u);

  // S2 is free, but it is not booked alone either: while S1 is unknown the whole set waits.
  auto unknown = create({"S1", "S2"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "i18n:" + paid::unresolved_code(paid::Good::Pickup, paid::Platform::Allegro));
  EXPECT_EQ(pickups.posted_commands(), 1u);

  pickups.finish_command(0, FakeReply::json(200, R"({"status":"SUCCESS","pickupId":"P-77"})"));
  auto partly = create({"S1", "S2"});
  ASSERT_FALSE(partly);
  EXPECT_EQ(partly.error().display(), std::string("i18n:") + kPickupPartlyBookedNotice.data());
  // The call fails although a pickup was stored, because S2 is still without one; the detail names
  // both the pickup found and what is left.
  EXPECT_EQ(partly.error().detail, "an earlier booking was found and stored (P-77); not booked: S2");
  EXPECT_EQ(pickups.posted_commands(), 1u);
  EXPECT_EQ(open_commands(), 0u);

  auto rest = create({"S1", "S2"});
  ASSERT_TRUE(rest) << rest.error().debug();
  // S1 is answered from the store, with the same window as asked for, and only S2 needs a new
  // command.
  EXPECT_EQ(written(*rest, write_pickup_booking_json), R"({"pickupId":"P-77, PICKUP-1","pickups":2})");
  ASSERT_EQ(pickups.accepted_bodies().size(), 2u);
  EXPECT_EQ(pickups.accepted_bodies()[1]["input"]["shipmentIds"], nlohmann::json::array({"S2"}));
}

// The four commands through the router: registered, a bad argument answered
// with the reader's message, and the stored list.
TEST_F(AllegroPickups, CommandsAreRoutedAndReadTheirArguments) {
  AppContext context;
  context.database = database;
  context.clock_source = &clock;
  Runtime runtime{2, 1};
  context.runtime = &runtime;
  Router router{context};
  register_allegro_pickup_commands(router);
  // The router answers through a channel, possibly from another thread. The promise turns that
  // into a plain call that returns the reply.
  auto call = [&](std::string name, nlohmann::json payload) {
    std::promise<CommandReply> reply;
    auto arrived = reply.get_future();
    router.dispatch(CommandMessage{std::move(name), std::move(payload)},
                    ReplyChannel([&](CommandReply r) { reply.set_value(std::move(r)); }));
    if (arrived.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return CommandReply::failure("<none>");
    return arrived.get();
  };
  // Each payload lacks exactly one key: login, address and date. In create_pickup the address is
  // present as null, and the complaint is about the date, so null is not treated as a missing key
  // there.
  const std::pair<const char*, nlohmann::json> bad[] = {
      {"get_courier_data", nlohmann::json::object()},
      {"get_pickup_times", {{"login", "sklep"}, {"shipmentIds", {"S1"}}}},
      {"create_pickup", {{"request", {{"login", "sklep"}, {"shipmentIds", {"S1"}}, {"address", nullptr}}}}},
  };
  // Paired with the payloads above by position, so both lists must keep the same order and length.
  const char* messages[] = {
      "invalid args `login` for command `get_courier_data`: command get_courier_data missing required key login",
      "invalid args `address` for command `get_pickup_times`: command get_pickup_times missing required key address",
      "invalid args `request` for command `create_pickup`: missing field `date`",
  };
  for (std::size_t i = 0; i < std::size(bad); ++i) {
    EXPECT_TRUE(router.has(bad[i].first));
    EXPECT_EQ(call(bad[i].first, bad[i].second), CommandReply::failure(messages[i])) << bad[i].first;
  }
  // The row is written directly, so the list is tested without a booking. The times left NULL come
  // back as null, and the shipment ids, stored as JSON text, come back as a real list and not as a
  // quoted string.
  exec(*database,
       "INSERT INTO pickups (login, owner, provider, pickup_id, pickup_date, shipment_count, shipment_ids, "
       "created_at) VALUES ('sklep', 'owner-a', 'allegro_wza', 'P1', '2026-03-02', 1, '[\"S1\"]', 'then')");
  EXPECT_EQ(call("get_pickups", nlohmann::json::object()),
            CommandReply::success(R"([{"login":"sklep","pickupId":"P1","date":"2026-03-02","minTime":null,)"
                                  R"("maxTime":null,"count":1,"createdAt":"then","provider":"allegro_wza",)"
                                  R"("shipmentIds":["S1"]}])"));
}

}  // namespace
}  // namespace kx::allegro
