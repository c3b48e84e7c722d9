// Erli parcels: the request bodies, the search reading (only the created
// parcel's element counts), the label name, and the whole call against the
// loopback stand-in: waybill poll on the manual clock, label, record, the
// order's journal row that is settled (by asking Erli when in doubt) before
// any new parcel, whatever the choices, rows of the older key included, the
// key kept to the API's origin, and the stand-in's faults.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "integrations/erli/erli_shipping_fixture.h"
#include "integrations/erli/parcels.h"
#include "support/json/json.h"
#include "support/json/reply_writer.h"
#include "support/paid_create.h"

namespace kx::erli {
namespace {

using Json = nlohmann::json;
using kx::testing::ErliShippingFixture;
using kx::testing::exec;
using kx::testing::query_text;

// Returns the whole file as raw bytes; binary mode keeps line ends unchanged. A file that can't be
// opened gives an empty text, so a check for the PDF header fails in place of an exception.
std::string parcel_file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Centimetres are multiplied by 10 and kilograms by 1000, then rounded to whole units. So 30.04 cm
// gives 300.4 and then 300 mm, and 0.0625 kg gives 62.5 and then 63 g. The minimum applies after
// that: 0.0004 kg is 0.4 g and becomes 10.
TEST(ErliParcelBody, DimensionsInMillimetresAndGrams) {
  struct Case {
    double length, width, height, weight;
    const char* dimensions;
  } cases[] = {
      {30.04, 20, 10, 2.5, R"({"height":100.0,"length":300.0,"weight":2500,"width":200.0})"},
      // zero and negative sizes are 1 mm, a tiny weight 10 g
      {0, -4, 0.04, 0.0004, R"({"height":1.0,"length":1.0,"weight":10,"width":1.0})"},
      // halves away from zero
      {0.05, 0.25, 0.75, 0.0625, R"({"height":8.0,"length":1.0,"weight":63,"width":3.0})"},
      // infinite: null; a weight beyond the range saturates
      {1e308, 1, 1, 1e300, R"({"height":10.0,"length":null,"weight":9223372036854775807,"width":10.0})"},
  };
  for (const auto& c : cases) {
    CreateErliParcelRequest request;
    request.order_id = "E-1";
    request.shipping_type_id = "t";
    request.length_cm = c.length;
    request.width_cm = c.width;
    request.height_cm = c.height;
    request.weight_kg = c.weight;
    // The body is an array holding one parcel, hence the index. Comparing the text also fixes the
    // number kinds, with sizes as floats such as 300.0 and the weight as an integer.
    EXPECT_EQ(erli_parcel_body(request)[0]["dimensions"].dump(), c.dimensions) << c.length;
  }
}

// Without a posting point the member is left out completely and not sent as null. The same request
// object is used again, so the second body shows the effect of that one field.
TEST(ErliParcelBody, PostingPointOnlyWhenGiven) {
  CreateErliParcelRequest request;
  request.order_id = "E-1";
  request.shipping_type_id = "courier";
  EXPECT_EQ(erli_parcel_body(request)[0]["shipping"].dump(), R"({"typeId":"courier"})");
  request.posting_point_id = 77;
  EXPECT_EQ(erli_parcel_body(request)[0]["shipping"].dump(), R"({"postingPointId":77,"typeId":"courier"})");
  EXPECT_EQ(erli_parcel_body(request)[0]["orderId"], "E-1");
  // The search filters by order and not by parcel, so its answer can hold other parcels of the
  // same order. That is why the result has to be matched by parcel id afterwards.
  EXPECT_EQ(erli_parcel_search_body("E-1").dump(), R"({"filter":{"field":"orderId","operator":"=","value":"E-1"}})");
}

// A null posting point reads as none, and the unknown member "extra" is ignored.
TEST(ErliParcelRequest, ReadsTheArgument) {
  auto read = json::from_argument<CreateErliParcelRequest>(Json::parse(
      R"({"account":"shop","orderId":"E-1","orderDbId":7,"shippingTypeId":"t","lengthCm":30,"widthCm":2.5,
          "heightCm":1,"weightKg":1,"postingPointId":null,"extra":true})"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->order_db_id, 7);
  EXPECT_DOUBLE_EQ(read->length_cm, 30.0);  // an integer is a float's value
  EXPECT_FALSE(read->posting_point_id);
  auto missing = json::from_argument<CreateErliParcelRequest>(Json::parse(R"({"account":"shop"})"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("missing field `orderId`"), std::string::npos) << missing.error();
  // The database id must be a whole number. Cutting 7.5 to 7 could attach the parcel to another
  // order, so it is refused.
  auto fractional = json::from_argument<CreateErliParcelRequest>(Json::parse(
      R"({"account":"shop","orderId":"E-1","orderDbId":7.5,"shippingTypeId":"t","lengthCm":1,"widthCm":1,
          "heightCm":1,"weightKg":1})"));
  EXPECT_FALSE(fractional);
}

// The parcel is matched by id before anything is taken from it. Within the element, waybills under
// "shipping" come before the element's own, and the first text in the list is used, so {"x":1} is
// stepped over. A numeric tracking number is not taken.
TEST(ErliParcelSearch, OnlyTheCreatedParcelsElementCounts) {
  struct Case {
    const char* list;
    const char* parcel_id;
    bool found;
    std::optional<std::string> waybill, tracking;
  } cases[] = {
      // the second element is the parcel; the first one's waybill is another parcel's
      {R"([{"id":"p-0","waybills":["https://w/0"],"trackingNumber":"T0"},
           {"id":"p-1","shipping":{"waybills":[{"x":1},"https://w/1"]},"trackingNumber":"T1"}])",
       "p-1", true, "https://w/1", "T1"},
      // only other parcels of the order: nothing yet
      {R"([{"id":"p-0","waybills":["https://w/0"],"trackingNumber":"T0"}])", "p-1", false, {}, {}},
      // a numeric id matches its digits; tracking under "shipping"
      {R"([{"id":123,"shipping":{"trackingNumber":"T9"},"waybills":["https://own"]}])", "123", true, "https://own",
       "T9"},
      // "shipping" without waybills: the element's own; only objects: none
      {R"([{"id":"p-1","shipping":{},"waybills":[{"url":"https://w"}],"trackingNumber":5}])", "p-1", true, {}, {}},
      {R"([{"id":"p-1","shipping":{"typeId":"t"},"waybills":["https://w/e"]}])", "p-1", true, "https://w/e", {}},
      // not an array, not objects, an empty id
      {R"({"id":"p-1"})", "p-1", false, {}, {}},
      {R"(["p-1", 7])", "p-1", false, {}, {}},
      {R"([{"waybills":["https://w"]}])", "", false, {}, {}},
  };
  for (const auto& c : cases) {
    auto find = erli_find_parcel(Json::parse(c.list), c.parcel_id);
    ASSERT_EQ(find.has_value(), c.found) << c.list;
    // The row expected no match and got none, so there is nothing left to compare.
    if (!find) continue;
    EXPECT_EQ(find->waybill, c.waybill) << c.list;
    EXPECT_EQ(find->tracking_number, c.tracking) << c.list;
  }
  // The function takes a pointer so that a missing member can be passed as null, which gives an
  // empty text.
  const Json id = 123;
  EXPECT_EQ(erli_id_text(&id), "123");
  const Json text = "p-\"1";
  EXPECT_EQ(erli_id_text(&text), "p-\\\"1");  // its JSON text, outer quotes removed
  EXPECT_EQ(erli_id_text(nullptr), "");
}

// Order id and parcel id come from outside, so characters that could form a path are replaced by
// "_": slashes of both kinds, the colon and the line break. Dots may stay, since "../x" becomes
// ".._x", which names no parent folder.
TEST(ErliParcelLabelName, BothPartsCleaned) {
  EXPECT_EQ(erli_label_file_name("A/B:C", "123"), "erli_A_B_C_123.pdf");
  EXPECT_EQ(erli_label_file_name("E-1", "../x\\y\n"), "erli_E-1_.._x_y_.pdf");
  // Common file systems allow 255 bytes in one name, so a 400-character order id has to be
  // shortened.
  EXPECT_LE(erli_label_file_name(std::string(400, 'a'), "p").size(), 255u);
}

// Adds nothing to the fixture; it gives these tests their suite name.
class ErliParcels : public ErliShippingFixture {};

// The straight path: create the parcel, wait, search for the waybill, download it, save the label,
// record the shipment and clear the journal row. Later tests break this chain at one step and
// check what is left behind.
TEST_F(ErliParcels, CreatesWaitsRecordsAndSavesTheLabel) {
  auto result = create();
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->parcel_id, "ep-1");
  EXPECT_EQ(result->status, "created");
  EXPECT_EQ(result->tracking_number, "ERLI1");
  // The file name is built from the order id and the parcel id, so two parcels of one order do not
  // overwrite each other's label.
  EXPECT_EQ(result->label_path, (folder.path() / "labels" / "erli_E-100_ep-1.pdf").string());
  EXPECT_TRUE(parcel_file_text(result->label_path).starts_with("%PDF-"));
  // One wait of 1.5 s before the one search that found the waybill.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1500)}));
  ASSERT_EQ(shipping.created_bodies().size(), 1u);
  EXPECT_EQ(shipping.created_bodies()[0].dump(),
            R"([{"dimensions":{"height":100.0,"length":300.0,"weight":1200,"width":200.0},"orderId":"E-100",)"
            R"("shipping":{"postingPointId":101,"typeId":"inpost_locker"}}])");
  // In SQL, joining with || gives NULL as soon as one column is NULL. This single text therefore
  // also shows that each of the columns was filled.
  EXPECT_EQ(query_text(*database,
                       "SELECT provider || '|' || marketplace || '|' || external_shipment_id || '|' || "
                       "tracking_number || '|' || external_status || '|' || status || '|' || label_path "
                       "FROM shipments"),
            "erli|erli|ep-1|ERLI1|created|CREATED|" + result->label_path);
  EXPECT_EQ(order_status(order_db_id), "SHIPPED");
  // The journal row exists only while something remains to be done. With the shipment stored and
  // the label saved, it has to be gone, or the next call would take up this parcel instead of
  // making a new one.
  EXPECT_EQ(journal_rows(), 0);
  // The waybill of the stand-in's own origin needs no key: one plain GET.
  auto waybills = shop.server().requests_to("GET", "/waybills/1.pdf");
  ASSERT_EQ(waybills.size(), 1u);
  EXPECT_FALSE(waybills[0].header("Authorization"));
  json::ReplyWriter out;
  write_create_erli_parcel_result_json(*result, out);
  EXPECT_EQ(out.take(), R"({"parcelId":"ep-1","status":"created","trackingNumber":"ERLI1","labelPath":")" +
                            result->label_path + R"("})");
}

// Erli may send the parcel id as a JSON number, and this id has to work in the search match, in
// the result and in the file name.
TEST_F(ErliParcels, NumericIdAndAuthorisedWaybillOfTheApiOrigin) {
  shipping.set_id_prefix("", true);
  shipping.set_waybill_needs_key(true);
  shipping.set_waybill_after(3);
  auto result = create();
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->parcel_id, "1");
  EXPECT_TRUE(result->label_path.ends_with("_1.pdf"));
  // Each search is preceded by a wait, so a waybill that shows up at the third search costs three
  // waits.
  EXPECT_EQ(clock.sleeps().size(), 3u);
  auto waybills = shop.server().requests_to("GET", "/waybills/1.pdf");
  ASSERT_EQ(waybills.size(), 2u);  // plain (401), then with the key
  EXPECT_FALSE(waybills[0].header("Authorization"));
  // The key is added on the second try because the waybill lies on the same origin as the
  // configured API.
  EXPECT_EQ(waybills[1].header("Authorization"), "Bearer " + shop.key());
}

// An origin includes the host as it is written, so "localhost" and the configured address differ
// even though one server answers both.
TEST_F(ErliParcels, TheKeyNeverGoesToAnotherOrigin) {
  // Same server, another origin ("localhost" is not the configured host).
  shipping.set_waybill_base("http://localhost:" + std::to_string(shop.server().port()) + "/waybills");
  shipping.set_waybill_needs_key(true);
  auto result = create();
  // A label that can't be downloaded does not fail the call. The parcel exists and may have been
  // paid for, so it is reported with an empty label path.
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->label_path, "");
  auto waybills = shop.server().requests_to("GET", "/waybills/1.pdf");
  ASSERT_EQ(waybills.size(), 1u);
  EXPECT_FALSE(waybills[0].header("Authorization"));
  EXPECT_EQ(shipments(), 1);
  // The missing label is stored as NULL and not as an empty text, and the tracking number is kept
  // all the same.
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE label_path IS NULL AND tracking_number = 'ERLI1'"), 1);
}

// The waybill address comes from Erli's answer. A scheme other than HTTP must not lead to a local
// file being copied as the label.
TEST_F(ErliParcels, AWaybillThatIsNotHttpIsNotRead) {
  shipping.set_waybill_base("file:///etc");
  auto result = create();
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->label_path, "");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "labels" / "erli_E-100_ep-1.pdf"));
  EXPECT_EQ(shipments(), 1);
}

// The first round makes the parcel, and the next ones find its journal row and just try the label
// again. So the counts of parcels and shipments stay at one through four calls.
TEST_F(ErliParcels, WaybillFaultsLeaveNoLabelAndTheSameRequestFetchesItLater) {
  std::optional<fakes::FakeReply> fault;
  // The filter and the test both use the fault value, so each takes this mutex before touching it.
  std::mutex fault_mutex;
  shop.server().set_reply_filter([&](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
    std::lock_guard lock(fault_mutex);
    // The fault replaces waybill answers alone. Creating and searching go on as normal, which
    // keeps the failure at the download step.
    return request.path.starts_with("/waybills/") && fault ? *fault : reply;
  });
  for (auto reply : {fakes::FakeReply::json(500, "x"), fakes::FakeReply::dropped(), fakes::FakeReply::json(404, "")}) {
    {
      std::lock_guard lock(fault_mutex);
      fault = reply;  // the plain GET and the one with the key both fail
    }
    auto result = create();
    ASSERT_TRUE(result) << result.error().debug();
    EXPECT_EQ(result->parcel_id, "ep-1");
    EXPECT_EQ(result->label_path, "");
    EXPECT_EQ(shipments(), 1);
    // "recorded" means the shipment is stored and its label is still to come. This row is what
    // sends the next call to the download and not to a new parcel.
    EXPECT_EQ(journal_state(), "recorded");
  }
  {
    std::lock_guard lock(fault_mutex);
    fault.reset();
  }
  auto fetched = create();
  ASSERT_TRUE(fetched) << fetched.error().debug();
  EXPECT_TRUE(parcel_file_text(fetched->label_path).starts_with("%PDF-"));
  // One creation for all the calls together: the retries must never order a second parcel.
  EXPECT_EQ(shipping.created_bodies().size(), 1u);
  EXPECT_EQ(journal_rows(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE label_path IS NOT NULL"), 1);
}

TEST_F(ErliParcels, ASearchListingOnlyOtherParcelsRecordsTheParcelWithoutALabel) {
  // The number is far above the searches one call makes, so the parcel's own waybill never turns
  // up in the first call.
  shipping.set_waybill_after(1000);
  // This parcel belongs to the same order and has a waybill ready. Taking it would give the
  // customer's parcel a wrong label and tracking number.
  shipping.put_parcel(Json::parse(R"({"id": "other-7", "orderId": "E-100", "trackingNumber": "T-OTHER",
                                      "shipping": {"waybills": ["http://127.0.0.1:1/other.pdf"]}})"));
  auto result = create();
  ASSERT_TRUE(result) << result.error().debug();
  EXPECT_EQ(result->parcel_id, "ep-1");
  EXPECT_EQ(result->tracking_number, "");
  EXPECT_EQ(result->label_path, "");
  // Searched every 1.5 s until 30 s had passed.
  EXPECT_EQ(clock.sleeps().size(), 21u);
  EXPECT_EQ(requests_to("POST", "/shipping/parcels/_search"), 21u);
  // No download was tried at all, so the other parcel's address was not used even for an attempt.
  EXPECT_EQ(shipping.waybill_requests(), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE external_shipment_id = 'ep-1' AND tracking_number IS NULL "
                  "AND label_path IS NULL"),
            1);
  // The same request again follows the parcel instead of making another.
  shipping.set_waybill_after(0);
  auto again = create();
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(again->parcel_id, "ep-1");
  EXPECT_NE(again->label_path, "");
  // Still one creation after two calls: the second call went on with the parcel named in the
  // journal.
  EXPECT_EQ(shipping.created_bodies().size(), 1u);
  EXPECT_EQ(shipments(), 1);
  EXPECT_EQ(journal_rows(), 0);
}

// The shipment is stored before the label is written. If saving the label fails, the call reports
// an error, but the parcel stays recorded and can be picked up again.
TEST_F(ErliParcels, ALabelThatCannotBeSavedFailsWhileTheShipmentStays) {
  { std::ofstream blocker(folder.path() / "labels"); }  // a file where the folder should be
  auto request = parcel_request();
  // This weight differs from the fixture's 1.2 kg, so the retry below asks for something else and
  // must still get the first parcel.
  request.weight_kg = 1;
  auto failed = create(request);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().key, AppErrorKey::Shipment);
  EXPECT_EQ(failed.error().notice, kParcelLabelNotSaved);  // it exists; its label is fetched again
  EXPECT_EQ(shipments(), 1);
  EXPECT_EQ(order_status(order_db_id), "SHIPPED");
  // The row has to survive the failed save, since it is all that links the next call to the parcel
  // already made.
  EXPECT_EQ(journal_state(), "recorded");
  // With the blocking file gone, the folder can be created by the next call.
  std::filesystem::remove(folder.path() / "labels");
  // Other choices still fetch the label of the order's parcel.
  auto retried = create();
  ASSERT_TRUE(retried) << retried.error().debug();
  EXPECT_EQ(retried->parcel_id, "ep-1");
  EXPECT_TRUE(parcel_file_text(retried->label_path).starts_with("%PDF-"));
  EXPECT_EQ(shipping.created_bodies().size(), 1u);
  EXPECT_EQ(shipments(), 1);
  EXPECT_EQ(journal_rows(), 0);
  // Once that parcel is done, the order may have another one.
  request.weight_kg = 3;
  auto second = create(request);
  ASSERT_TRUE(second) << second.error().debug();
  // The journal row was cleared with the label, so this call is free to create and the fake's next
  // number is used.
  EXPECT_EQ(second->parcel_id, "ep-2");
  EXPECT_EQ(shipments(), 2);
}

// The local order row must have the right owner and platform and carry the same Erli order id as
// the request. All of this is settled before the key is fetched or a request leaves.
TEST_F(ErliParcels, TheLocalOrderIsCheckedBeforeAnythingIsSent) {
  // These two orders carry the same external number as the fixture's order, so it takes the
  // platform and the owner to tell them apart.
  const std::int64_t allegro = add_order("owner-a", "allegro", "E-100");
  const std::int64_t foreign = add_order("owner-b", "erli", "E-100");
  struct Case {
    std::int64_t order_db_id;
    const char* order_id;
    std::string_view event;
  } cases[] = {
      {allegro, "E-100", "shipment.repository.platform_mismatch"},
      {foreign, "E-100", "shipment.repository.order_scope"},
      {999, "E-100", "shipment.repository.order_scope"},
      {order_db_id, "E-200", "erli.order.order_mismatch"},
  };
  for (const auto& c : cases) {
    auto request = parcel_request();
    request.order_db_id = c.order_db_id;
    request.order_id = c.order_id;
    auto result = create(request);
    ASSERT_FALSE(result) << c.order_db_id;
    EXPECT_EQ(result.error().key, AppErrorKey::Shipment);
    // An order of another owner and an id that does not exist give the same event, so the error
    // does not tell which of the two it was.
    EXPECT_EQ(result.error().event, c.event);
  }
  EXPECT_TRUE(shop.server().requests().empty());
  // Even the account's key was not asked for, and the check below shows that no journal row was
  // opened either.
  EXPECT_TRUE(key_requests.empty());
  EXPECT_EQ(journal_rows(), 0);
}

// The second call starts from inside the first one's wait, so the two overlap without threads. It
// must fail at once; waiting for the first would block forever here.
TEST_F(ErliParcels, ASecondCallForTheOrderWhileOneIsUnderWayFailsAtOnce) {
  std::optional<Result<CreateErliParcelResult>> inner;
  clock.on_sleep([&](std::chrono::milliseconds) {
    auto other = parcel_request();
    other.weight_kg = 5;
    // Just the first wait starts the inner call, and its result is kept outside the callback so
    // that it can be checked afterwards.
    if (!inner) inner = create(other);
  });
  auto outer = create();
  ASSERT_TRUE(outer) << outer.error().debug();
  ASSERT_TRUE(inner);
  ASSERT_FALSE(*inner);
  EXPECT_EQ(inner->error().event, "paid.create.in_progress");
  EXPECT_EQ(inner->error().notice, paid::in_progress_code(paid::Good::Shipment));
  EXPECT_EQ(shipping.created_bodies().size(), 1u);
  // The run is the order's, whichever road holds it.
  paid::SubjectRun other_road(paid::order_subject("owner-a", order_db_id));
  // The run is held under the order's subject until this object goes out of scope. The guard may
  // be taken here because the outer call has finished and given it up.
  ASSERT_TRUE(other_road);
  auto held = create();
  ASSERT_FALSE(held);
  EXPECT_EQ(held.error().notice, paid::in_progress_code(paid::Good::Shipment));
  // The one search belongs to the outer call, so the refused calls sent none.
  EXPECT_EQ(shop.server().requests_to("POST", "/shipping/parcels/_search").size(), 1u);
}

// Erli makes the parcel, the answer never arrives whole.
void lose_create_answers(fakes::ErliFake& shop) {
  // The filter sees the answer after the fake has already made the parcel, so dropping it loses
  // the reply and not the parcel. A test has to clear the filter before it expects a creation to
  // be answered.
  shop.server().set_reply_filter([](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
    // The exact path with its closing slash matches the creation alone; the search beneath it
    // still gets its answer.
    if (request.path == "/shipping/parcels/") return fakes::FakeReply::dropped();
    return reply;
  });
}

// After a lost answer nobody knows whether the parcel exists. The journal row stays, and the retry
// asks Erli for the order's parcels before it sends anything.
TEST_F(ErliParcels, ACreateWhoseAnswerWasLostIsFollowedByARetryWithOtherChoices) {
  // Starting at 4 makes the id "ep-4", so the check further down can't pass by matching a default
  // first id.
  shipping.set_next_number(4);
  lose_create_answers(shop);
  auto request = parcel_request();
  request.weight_kg = 1;
  auto lost = create(request);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().notice, paid::unresolved_code(paid::Good::Shipment, paid::Platform::Erli));
  EXPECT_NE(lost.error().detail.find("ERLI parcels: "), std::string::npos) << lost.error().detail;
  // The row is left in "sending", which means that the request went out and its outcome is
  // unknown. No shipment is stored, because there is no parcel id yet.
  EXPECT_EQ(journal_state(), "sending");
  EXPECT_EQ(shipments(), 0);
  shop.server().set_reply_filter({});
  auto retried = create();  // 1.2 kg
  ASSERT_TRUE(retried) << retried.error().debug();
  EXPECT_EQ(retried->parcel_id, "ep-4");
  EXPECT_NE(retried->label_path, "");
  ASSERT_EQ(shipping.created_bodies().size(), 1u);
  // The parcel has the 1000 g of the lost call and not the 1200 g of the retry. The retry's
  // choices are given up in favour of the parcel that exists.
  EXPECT_EQ(shipping.created_bodies()[0][0]["dimensions"]["weight"], 1000);
  EXPECT_EQ(query_text(*database, "SELECT GROUP_CONCAT(external_shipment_id) FROM shipments"), "ep-4");
  EXPECT_EQ(journal_rows(), 0);
}

// A 5xx answer leaves the same doubt as a lost one, so the row stays. This time the search finds
// no parcel, and that settles the row and lets the retry create one.
TEST_F(ErliParcels, A5xxAfterWhichErliMadeNothingLetsTheRetryCreate) {
  // A queued reply is given in place of the fake's own handling, so no parcel is made. That is why
  // two requests lead to one entry in the created bodies.
  shop.server().enqueue("POST", "/shipping/parcels/", fakes::FakeReply::json(503, "busy"));
  auto request = parcel_request();
  request.weight_kg = 1;
  auto failed = create(request);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().notice, paid::unresolved_code(paid::Good::Shipment, paid::Platform::Erli));
  EXPECT_EQ(journal_state(), "sending");
  auto retried = create();  // Erli lists no parcel of the order: the new choices go
  ASSERT_TRUE(retried) << retried.error().debug();
  EXPECT_EQ(retried->parcel_id, "ep-1");
  ASSERT_EQ(shipping.created_bodies().size(), 1u);
  // Nothing existed from the first call, so here the retry's own weight of 1.2 kg is the one sent.
  EXPECT_EQ(shipping.created_bodies()[0][0]["dimensions"]["weight"], 1200);
  EXPECT_EQ(requests_to("POST", "/shipping/parcels/"), 2u);
  EXPECT_EQ(shipments(), 1);
  EXPECT_EQ(journal_rows(), 0);
}

// An answer that can't be read is not the same as an empty list. Taking it for "no parcel" would
// order a second one, so each of these faults keeps the row in doubt.
TEST_F(ErliParcels, WhenErliCannotBeAskedNothingNewIsSentAndTheNextCallAsksAgain) {
  lose_create_answers(shop);
  // This call leaves the row in "sending", and the cases below all start from that state.
  ASSERT_FALSE(create());
  shop.server().set_reply_filter({});
  struct Case {
    const char* name;
    fakes::FakeReply reply;
  } cases[] = {
      {"500", fakes::FakeReply::json(500, "x")},
      {"dropped", fakes::FakeReply::dropped()},
      {"403", fakes::FakeReply::json(403, "no")},
      {"truncated", fakes::FakeReply::json(200, "[{\"id\"")},
      {"object", fakes::FakeReply::json(200, R"({"id":"ep-1"})")},
  };
  for (auto& c : cases) {
    shop.server().enqueue("POST", "/shipping/parcels/_search", c.reply);
    auto other = parcel_request();
    other.weight_kg = 7;
    auto result = create(other);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().notice, paid::unresolved_code(paid::Good::Shipment, paid::Platform::Erli)) << c.name;
    EXPECT_EQ(journal_state(), "sending") << c.name;
  }
  // The one creation is the first call's. None of the five failed calls sent another, although
  // each asked for a different weight.
  EXPECT_EQ(requests_to("POST", "/shipping/parcels/"), 1u);
  // Of the five faults just the 403 concerns the key, so there is one report for the account.
  EXPECT_EQ(auth_reports, std::vector<std::string>{"shop|403|Erli POST /shipping/parcels/_search zwrocilo 403: no"});
  // The queued replies are used up, so this search gets the fake's real list and the parcel is
  // found.
  auto answered = create();
  ASSERT_TRUE(answered) << answered.error().debug();
  EXPECT_EQ(answered->parcel_id, "ep-1");
  EXPECT_EQ(requests_to("POST", "/shipping/parcels/"), 1u);
  EXPECT_EQ(shipments(), 1);
  EXPECT_EQ(journal_rows(), 0);
}

// Rows written under the older key held a digest of the body, so a lookup by the order alone has
// to find them too. Each case leaves a row in one state, rewrites its key and then retries with
// another weight.
TEST_F(ErliParcels, RowsOfTheOlderKeyAreSettledForTheOrder) {
  struct Case {
    const char* state;
    std::function<void(const CreateErliParcelRequest&)> leave;  // a 1 kg call that leaves the row
    bool made;                                                  // whether Erli made that parcel
  } cases[] = {
      {"sending",
       [&](const CreateErliParcelRequest& request) {
         // The creation is answered with a dropped connection, which leaves the row in "sending"
         // with a parcel behind it.
         lose_create_answers(shop);
         (void)create(request);
       },
       true},
      {"created",
       [&](const CreateErliParcelRequest& request) {
         // The refused search comes after the creation was answered, so the parcel id is known and
         // the row says "created".
         shop.server().enqueue("POST", "/shipping/parcels/_search", fakes::FakeReply::json(403, "no"));
         (void)create(request);
       },
       true},
      {"recorded",
       [&](const CreateErliParcelRequest& request) {
         // Earlier cases have already saved labels here, so the whole folder has to go before a
         // plain file can take its name.
         std::filesystem::remove_all(folder.path() / "labels");
         { std::ofstream blocker(folder.path() / "labels"); }
         (void)create(request);
         // Removed again, or the retry could not save its label either.
         std::filesystem::remove(folder.path() / "labels");
       },
       true},
      {"sending",
       [&](const CreateErliParcelRequest& request) {
         // The same "sending" state as in the first case, but here the creation never happened.
         shop.server().enqueue("POST", "/shipping/parcels/", fakes::FakeReply::json(500, "x"));
         (void)create(request);
       },
       false},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.state) + (c.made ? " made" : " nothing made"));
    auto request = parcel_request();
    // Each case gets an order of its own, from "E-201" on, so the parcels and shipments of earlier
    // cases can't be taken for its own.
    request.order_id = "E-" + std::to_string(200 + ++n);
    request.order_db_id = add_order("owner-a", "erli", request.order_id);
    request.weight_kg = 1;
    c.leave(request);
    // The first case leaves its filter set. Left in place, it would also drop the answers to later
    // creations.
    shop.server().set_reply_filter({});
    // Taken after the first call, so the comparison below counts just what the retry creates.
    const std::size_t creates = shipping.created_bodies().size();
    ASSERT_EQ(journal_state(), c.state);
    // The row as the older key left it: the order and a digest of the body.
    exec(*database, "UPDATE carrier_pending_shipments SET request_key = 'order:" + std::to_string(request.order_db_id) +
                        ":" + std::string(64, 'a') + "'");
    // A different weight gives a different body, so a match by digest would miss the row even if
    // the digest were real.
    request.weight_kg = 1.2;
    auto result = create(request);
    ASSERT_TRUE(result) << result.error().debug();
    EXPECT_EQ(result->parcel_id, shipping.parcels().back()["id"]);
    EXPECT_NE(result->label_path, "");
    ASSERT_EQ(shipping.created_bodies().size(), creates + (c.made ? 0 : 1));
    // The last creation shows who made the parcel: 1000 g when the first call did, 1200 g when the
    // retry had to.
    EXPECT_EQ(shipping.created_bodies().back()[0]["dimensions"]["weight"], c.made ? 1000 : 1200);
    EXPECT_EQ(count("SELECT COUNT(*) FROM shipments WHERE order_db_id = " + std::to_string(request.order_db_id)), 1);
    EXPECT_EQ(journal_rows(), 0);
  }
}

// A success without an id is treated like a lost answer. The parcel probably exists, but nothing
// in the reply can name it, so the row stays in doubt and the search has to find it.
TEST_F(ErliParcels, AParcelWithoutIdFailsAndTheRetryFindsItBySearch) {
  // Erli makes the parcel but names no id.
  shop.server().set_reply_filter([](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
    // Just the body is replaced, after the fake has stored the parcel, so a later search lists it
    // with its real id.
    if (request.path == "/shipping/parcels/") reply.body = R"([{"status":"created"}])";
    return reply;
  });
  auto unnamed = create();
  ASSERT_FALSE(unnamed);
  EXPECT_EQ(unnamed.error().key, AppErrorKey::Shipment);
  EXPECT_EQ(unnamed.error().notice, paid::unresolved_code(paid::Good::Shipment, paid::Platform::Erli));
  EXPECT_EQ(journal_state(), "sending");
  EXPECT_EQ(shipments(), 0);
  shop.server().set_reply_filter({});
  auto retried = create();
  ASSERT_TRUE(retried) << retried.error().debug();
  EXPECT_EQ(retried->parcel_id, "ep-1");
  EXPECT_EQ(shipping.created_bodies().size(), 1u);
  // The unnamed parcel was never stored locally, so this one shipment comes from the retry.
  EXPECT_EQ(shipments(), 1);
}

// A 422, and a 200 whose element lists errors, both say clearly that no parcel was made. The
// journal row is removed, and the next call may create without asking first.
TEST_F(ErliParcels, RefusalsThatMadeNothingFreeTheRequest) {
  struct Case {
    fakes::FakeReply reply;
    // Errors are joined with "; ", taking the message of an object or a plain text and leaving out
    // the 7. If no error can be read, the raw list and the full answer are shown, so the reason
    // isn't lost.
    std::string detail;
  } cases[] = {
      {fakes::FakeReply::json(422, R"({"message":"bad"})"), R"(ERLI parcels 422 : {"message":"bad"})"},
      {fakes::FakeReply::json(200, R"([{"id":"x","errors":[{"message":"A"},"B",7]}])"), "ERLI paczka: A; B"},
      {fakes::FakeReply::json(200, R"([{"errors":[7]}])"),
       R"(ERLI paczka (surowy błąd): [7] | pełna odpowiedź: [{"errors":[7]}])"},
  };
  for (auto& c : cases) {
    shop.server().enqueue("POST", "/shipping/parcels/", c.reply);
    auto result = create();
    ASSERT_FALSE(result) << c.detail;
    EXPECT_EQ(result.error().key, AppErrorKey::Integration);
    EXPECT_EQ(result.error().event, "application.error.propagated");
    EXPECT_EQ(result.error().detail, c.detail);
    // The next case depends on this: a row left here would make its call search first instead of
    // sending the creation.
    EXPECT_EQ(journal_rows(), 0) << c.detail;
  }
  EXPECT_EQ(shipments(), 0);
  EXPECT_TRUE(auth_reports.empty());
}

// These faults fall into two groups. A 429 is a clear refusal and leaves no row, while the others
// may have come after a parcel was made and leave the row in "sending".
TEST_F(ErliParcels, FaultsGiveTheErrorAndLoseNothing) {
  // A recorded shipment of another parcel stays whatever happens.
  ASSERT_TRUE(create());
  // Counted after the first parcel was recorded, so a fault that removed or doubled a shipment
  // would show.
  const std::int64_t before = shipments();
  auto request = parcel_request();
  request.weight_kg = 9;
  struct Case {
    const char* name;
    fakes::FakeReply reply;
    std::string detail;   // held in the error's detail
    std::string journal;  // the row left: "" none, "sending" in doubt (the unresolved words)
  } cases[] = {
      {"429", fakes::FakeReply::json(429, R"({"error":"Too many"})"), R"(ERLI parcels 429 : {"error":"Too many"})", ""},
      {"500", fakes::FakeReply::json(500, "oops"), "ERLI parcels 500 : oops", "sending"},
      {"dropped", fakes::FakeReply::dropped(), "ERLI parcels: ", "sending"},
      {"truncated", fakes::FakeReply::json(200, R"([{"id":"ep)"), "parse parcels: ", "sending"},
      {"object", fakes::FakeReply::json(200, R"({"id":"ep-9"})"), "ERLI nie zwróciło utworzonej paczki", "sending"},
      {"empty", fakes::FakeReply::json(200, "[]"), "ERLI nie zwróciło utworzonej paczki", "sending"},
  };
  for (auto& c : cases) {
    // The row a case leaves in doubt would send the next call to the search. Clearing it makes
    // each case start with a creation.
    exec(*database, "DELETE FROM carrier_pending_shipments");
    shop.server().enqueue("POST", "/shipping/parcels/", c.reply);
    auto result = create(request);
    ASSERT_FALSE(result) << c.name;
    // Just a part of the text is looked for, since the wording of a connection or parse error
    // after the prefix comes from the library.
    EXPECT_NE(result.error().detail.find(c.detail), std::string::npos) << c.name << ": " << result.error().detail;
    // The notice and the row go together: the unresolved wording appears exactly when a row is
    // left in doubt.
    EXPECT_EQ(result.error().notice,
              c.journal.empty() ? "" : paid::unresolved_code(paid::Good::Shipment, paid::Platform::Erli))
        << c.name;
    EXPECT_EQ(journal_state(), c.journal) << c.name;
    EXPECT_EQ(shipments(), before) << c.name;
  }
  EXPECT_EQ(order_status(order_db_id), "SHIPPED");
}

// A refused key is reported for the account as well as returned as an error. What remains depends
// on the step: a refused creation made nothing, while a refused search leaves a parcel behind.
TEST_F(ErliParcels, RefusedKeysAreReported) {
  shop.server().enqueue("POST", "/shipping/parcels/", fakes::FakeReply::json(401, std::string(300, 'x')));
  auto refused = create();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "ERLI parcels 401 : " + std::string(300, 'x'));
  ASSERT_EQ(auth_reports.size(), 1u);
  // The report cuts the answer's text to 180 characters, while the error above keeps all 300.
  EXPECT_EQ(auth_reports[0], "shop|401|Erli POST /shipping/parcels zwrocilo 401: " + std::string(180, 'x'));
  EXPECT_EQ(journal_rows(), 0);

  // A search refused after creation fails although the parcel exists; the
  // journal keeps it, so the retry follows it.
  shop.server().enqueue("POST", "/shipping/parcels/_search", fakes::FakeReply::json(403, "no"));
  auto search_refused = create();
  ASSERT_FALSE(search_refused);
  EXPECT_EQ(search_refused.error().detail, "ERLI parcels search 403 : no");
  // The notice differs from the one for a doubtful creation, because here the parcel is known to
  // exist and merely its completion failed.
  EXPECT_EQ(search_refused.error().notice, kParcelUnfinished);
  ASSERT_EQ(auth_reports.size(), 2u);
  EXPECT_EQ(auth_reports[1], "shop|403|Erli POST /shipping/parcels/_search zwrocilo 403: no");
  // The row holds the parcel in the state "created", so the retry goes on from the search.
  EXPECT_EQ(journal_state(), "created");
  auto retried = create();
  ASSERT_TRUE(retried) << retried.error().debug();
  EXPECT_EQ(retried->parcel_id, "ep-1");
  EXPECT_EQ(shipping.created_bodies().size(), 1u);
}

// While polling, a fault counts as a search that found nothing yet, and the loop goes on. This
// differs from a 403, which ends the call, and from settling a doubtful row, where a failed search
// stops everything.
TEST_F(ErliParcels, SearchFaultsAreNothingYet) {
  for (auto reply : {fakes::FakeReply::json(500, "x"), fakes::FakeReply::json(429, "x"), fakes::FakeReply::dropped(),
                     fakes::FakeReply::json(200, "[{\"id\""), fakes::FakeReply::json(200, R"({"id":"ep-1"})")})
    shop.server().enqueue("POST", "/shipping/parcels/_search", reply);
  auto result = create();
  ASSERT_TRUE(result) << result.error().debug();
  // Five waits end in a faulty search and the sixth in the fake's real answer, so the faults use
  // up polling time but do not stop the call.
  EXPECT_EQ(clock.sleeps().size(), 6u);
  EXPECT_NE(result->label_path, "");
}

// The points are passed on as Erli sends them. A 200 answer that is no array gives an empty list,
// but an error status, a dropped connection or unreadable JSON gives an error.
TEST_F(ErliParcels, PostingPoints) {
  auto points = get_erli_posting_points(services, client, "shop");
  ASSERT_TRUE(points) << points.error().debug();
  EXPECT_EQ(*points, fakes::erli_sample_posting_points());
  // The key was fetched once, for the account named in the call.
  EXPECT_EQ(key_requests, std::vector<std::string>{"shop"});
  struct Case {
    const char* name;
    fakes::FakeReply reply;
    std::optional<std::string> detail_start;  // none: success with []
  } cases[] = {
      {"object", fakes::FakeReply::json(200, R"({"items":[1]})"), std::nullopt},
      {"429", fakes::FakeReply::json(429, "slow"), "ERLI postingPoints 429 : slow"},
      {"503", fakes::FakeReply::json(503, ""), "ERLI postingPoints 503 : "},
      {"dropped", fakes::FakeReply::dropped(), "ERLI postingPoints: "},
      {"truncated", fakes::FakeReply::json(200, "[{"), "parse postingPoints: "},
  };
  for (auto& c : cases) {
    shop.server().enqueue("GET", "/shipping/postingPoints", c.reply);
    auto result = get_erli_posting_points(services, client, "shop");
    if (!c.detail_start) {
      ASSERT_TRUE(result) << c.name;
      EXPECT_EQ(*result, Json::array()) << c.name;
      // The object case ends here as a success; the checks below read an error and fit the failing
      // cases alone.
      continue;
    }
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().key, AppErrorKey::Integration) << c.name;
    // Just the start is compared, because the text after a connection or parse prefix comes from
    // the library.
    EXPECT_TRUE(result.error().detail.starts_with(*c.detail_start)) << c.name << ": " << result.error().detail;
  }
}

}  // namespace
}  // namespace kx::erli
