// The ShipX return label of a return case against the ShipX stand-in with a
// manual clock: the body ShipX gets, the saved label and what the case
// stores; the body's edge cases; one run per case; a run that failed after
// the create is followed by the next one without a second shipment, with
// other choices too.

#include "integrations/inpost_shipx/return_label.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "return_label_fixture.h"

namespace kx::shipx {
namespace {

using fakes::FakeReply;
using Json = nlohmann::json;

class ReturnLabel : public testing::ReturnLabelFixture {};

TEST_F(ReturnLabel, ALabelFromTheStandInIsSavedAndStoredOnTheCase) {
  auto label = create(testing::return_label_request());
  ASSERT_TRUE(label) << label.error().debug();

  ASSERT_EQ(shipx().shipments().size(), 1u);
  const Json body = shipx().shipments()[0].body;
  // JSON objects compare by content, so key order does not matter, but a missing or extra field
  // fails. The Polish sender's phone goes out without 48, while the German case in the next test
  // expects 48501502503.
  EXPECT_EQ(body["sender"], Json::parse(R"({"first_name":"Jan","last_name":"Kowalski","email":"jan@example.test",
      "phone":"501502503","address":{"street":"Długa","building_number":"12/3","city":"Kraków",
      "post_code":"30-001","country_code":"pl"}})"));
  EXPECT_EQ(body["receiver"], Json::parse(R"({"company_name":"Sklep Testowy","first_name":"Magazyn",
      "last_name":"Sklepu","email":"sklep@example.test","phone":"600100200","address":{"street":"Magazynowa",
      "building_number":"5","city":"Poznań","post_code":"60-001","country_code":"PL"}})"));
  EXPECT_EQ(body["parcels"], Json::parse(R"([{"dimensions":{"length":200,"width":150,"height":100,"unit":"mm"},
      "weight":{"amount":1.0,"unit":"kg"}}])"));
  EXPECT_EQ(body["service"], "inpost_courier_standard");
  EXPECT_EQ(body["custom_attributes"], Json::parse(R"({"sending_method":"parcel_locker"})"));
  EXPECT_EQ(body["reference"], "ZWROT RMA-42");
  // `body` is const, and `operator[]` on a const object needs the key to exist, so absence has to
  // be tested with `contains`.
  EXPECT_FALSE(body.contains("comments"));

  EXPECT_FALSE(label->tracking_number.empty());
  EXPECT_EQ(label->carrier, "inpost");
  const std::filesystem::path path = label->label_path;
  // The name joins the RMA number and the ShipX shipment id, so a later shipment for the same case
  // gets a file of its own.
  EXPECT_EQ(path, folder_.path() / "labels" / "zwrot_RMA-42_700001.pdf");
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).substr(0, 5), "%PDF-");
  // In SQL one NULL operand makes the whole `||` chain NULL, so a column left unset fails the
  // comparison. Revision 2 means the case was updated once, since it starts at 1.
  EXPECT_EQ(case_column("return_label_path || '|' || return_label_tracking || '|' || return_label_carrier || '|' || "
                        "revision || '|' || status"),
            label->label_path + "|" + label->tracking_number + "|inpost|2|AUTHORIZED");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM commerce_events WHERE aggregate_id = 42 AND event_type = "
                   "'RETURN_LABEL_CREATED'"),
            "1");
  // After success the pending row is gone. The label lives on the return case alone, so the
  // `shipments` register stays empty.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM carrier_pending_shipments"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM shipments"), "0");
}

TEST_F(ReturnLabel, TheBodyFollowsTheRequestTheOrderAndTheCase) {
  // The lambda limits the database lock to this one read; the case is returned by value and the
  // lock is released before the loop starts.
  auto base_case = [&] {
    auto locked = database_->lock();
    return returns::return_case_get(locked.connection, "u-1", 42).value();
  }();
  // `change` edits fresh copies of the request and the case, and `check` sees the body built from
  // them. The case without a sender expects a failure, so its `check` is empty and the loop tests
  // the error instead.
  struct Case {
    const char* name;
    std::function<void(returns::CreateReturnLabelRequest&, returns::ReturnCase&)> change;
    std::function<void(const Json&)> check;
  } cases[] = {
      {"a blank target point is a courier parcel, its template ignored",
       [](auto& r, auto&) {
         r.receiver.target_point = "   ";
         r.template_name = "small";
       },
       [](const Json& b) {
         EXPECT_EQ(b["service"], "inpost_courier_standard");
         EXPECT_TRUE(b["receiver"].contains("address"));
         EXPECT_FALSE(b["custom_attributes"].contains("target_point"));
         EXPECT_TRUE(b["parcels"][0].contains("dimensions"));
       }},
      {"a locker without template or dimensions", [](auto& r, auto&) { r.receiver.target_point = "POZ01M"; },
       [](const Json& b) {
         EXPECT_EQ(b["service"], "inpost_locker_standard");
         EXPECT_FALSE(b["receiver"].contains("address"));
         // Comparing the whole object shows that the target point is added beside `sending_method`
         // and does not replace it.
         EXPECT_EQ(b["custom_attributes"],
                   Json::parse(R"({"sending_method":"parcel_locker","target_point":"POZ01M"})"));
         // With neither template nor dimensions in the request, a locker parcel gets the same 200
         // x 150 x 100 mm as the courier parcel in the first test.
         EXPECT_EQ(b["parcels"][0]["dimensions"],
                   Json::parse(R"({"length":200,"width":150,"height":100,"unit":"mm"})"));
       }},
      {"a locker with a template",
       [](auto& r, auto&) {
         // The check compares the whole parcel list, so a template must travel alone, without
         // dimensions or weight beside it.
         r.receiver.target_point = "POZ01M";
         r.template_name = "medium";
       },
       [](const Json& b) { EXPECT_EQ(b["parcels"], Json::parse(R"([{"template":"medium"}])")); }},
      {"centimetres cut to millimetres, kilograms as given",
       [](auto& r, auto&) {
         // 25.57 cm is 255.7 mm, and the check wants 255: the fraction is dropped, where rounding
         // would give 256.
         r.length_cm = 25.57;
         r.weight_kg = 2;
       },
       [](const Json& b) {
         EXPECT_EQ(b["parcels"][0]["dimensions"]["length"], 255);
         EXPECT_EQ(b["parcels"][0]["weight"]["amount"], 2.0);
       }},
      {"a name without a space is the last name", [](auto& r, auto&) { r.sender->name = "Kowalski"; },
       [](const Json& b) {
         EXPECT_EQ(b["sender"]["first_name"], "");
         EXPECT_EQ(b["sender"]["last_name"], "Kowalski");
       }},
      {"a name cut at its first space", [](auto& r, auto&) { r.sender->name = "Jan  Maria Kowalska"; },
       [](const Json& b) {
         // The cut at the first of the two spaces leaves " Maria Kowalska"; the expected last name
         // shows that the leftover leading space is removed as well.
         EXPECT_EQ(b["sender"]["first_name"], "Jan");
         EXPECT_EQ(b["sender"]["last_name"], "Maria Kowalska");
       }},
      {"a German phone keeps its 48", [](auto& r, auto&) { r.sender->country_code = "DE"; },
       [](const Json& b) { EXPECT_EQ(b["sender"]["phone"], "48501502503"); }},
      {"no sender: the case's customer", [](auto& r, auto&) { r.sender.reset(); }, [](const Json&) {}},
      {"an order id is the reference, comments only when not blank",
       [](auto& r, auto& c) {
         // The slash and colon must reach the reference unchanged, although they could not stand
         // in a label's file name. The comment likewise keeps its outer spaces; blankness only
         // decides whether it is sent.
         c.external_order_id = "a/b:c";
         r.comments = " zwrot ";
       },
       [](const Json& b) {
         EXPECT_EQ(b["reference"], "ZWROT a/b:c");
         EXPECT_EQ(b["comments"], " zwrot ");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = testing::return_label_request();
    auto value = base_case;
    c.change(request, value);
    auto body = shipx_return_body(request, value, std::nullopt);
    if (!request.sender) {
      // The customer's name and mail, and a street that has no building number.
      ASSERT_FALSE(body);
      // The event names the precise cause, while the display text tells the seller which of the
      // two addresses to correct.
      EXPECT_EQ(body.error().event, "inpost.address.missing_building_number");
      EXPECT_EQ(body.error().display(), "i18n:err_return_label_sender_address");  // the buyer's address is asked for
      continue;
    }
    ASSERT_TRUE(body) << body.error().debug();
    c.check(*body);
  }
}

TEST_F(ReturnLabel, AStreetWithoutABuildingNumberFailsBeforeAnyShipxRequest) {
  auto request = testing::return_label_request();
  request.sender->street = "Długa";
  auto label = create(request);
  ASSERT_FALSE(label);
  EXPECT_EQ(label.error().key, AppErrorKey::Shipment);
  EXPECT_EQ(label.error().display(), "i18n:err_return_label_sender_address");
  // The list covers requests of any kind, so the address is checked even before the organisation
  // is asked for.
  EXPECT_TRUE(shipx().server().requests().empty());

  // The seller's own street, to a door: the return address is asked for.
  request = testing::return_label_request();
  // A locker body carries no receiver address, so the target point has to be absent for the street
  // to matter.
  request.receiver.target_point.reset();
  request.receiver.street = "Polna";
  auto receiver_refused = create(request);
  ASSERT_FALSE(receiver_refused);
  EXPECT_EQ(receiver_refused.error().display(), "i18n:err_return_label_receiver_address");
  EXPECT_TRUE(shipx().server().requests().empty());
}

TEST_F(ReturnLabel, ARunThatFailedAfterTheCreateIsFollowedWithoutASecondShipment) {
  // The label is fetched last, so this 500 strikes after the shipment was created and confirmed. A
  // queued reply serves one request, which lets the second run get the real label.
  shipx().server().enqueue("GET", "/v1/shipments/700001/label", FakeReply::json(500, "{}"));
  auto failed = create(testing::return_label_request());
  ASSERT_FALSE(failed);
  // The shipment exists at ShipX: the seller is told so, and that running
  // again fetches its label.
  EXPECT_EQ(failed.error().display(), "i18n:err_return_label_made_shipx");
  EXPECT_EQ(scalar("SELECT state || '|' || external_shipment_id || '|' || request_key FROM carrier_pending_shipments"),
            "recorded|700001|return:42");
  // `COALESCE` is needed because a NULL path would swallow the revision too. Revision 1 shows that
  // the failed run left the case untouched.
  EXPECT_EQ(case_column("COALESCE(return_label_path, 'NULL') || '|' || revision"), "NULL|1");

  auto label = create(testing::return_label_request());
  ASSERT_TRUE(label) << label.error().debug();
  EXPECT_EQ(shipx().shipments().size(), 1u);
  // The shipment count shows what ShipX accepted, the POST count what was sent; together they rule
  // out a second create that was sent but refused.
  EXPECT_EQ(shipx().server().requests_to("POST", shipx().create_path()).size(), 1u);
  EXPECT_EQ(case_column("return_label_path"), label->label_path);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM carrier_pending_shipments"), "0");
}

// A second call for the case while the first waits for its organisation
// fails at once, before any request of its own.
TEST_F(ReturnLabel, ASecondCallWhileTheFirstIsBeforeItsCreateFailsAtOnce) {
  std::optional<Result<ReturnLabelResult>> second;
  shipx().server().set_reply_filter([&](const fakes::RecordedRequest& request, FakeReply reply) {
    // The inner call runs while the outer one still waits for this reply. `second` is filled only
    // when the inner call returns, so the test relies on that call being refused before it asks
    // for organisations itself.
    if (request.path == "/v1/organizations" && !second) second = create(testing::return_label_request());
    return reply;
  });
  auto first = create(testing::return_label_request());
  ASSERT_TRUE(first) << first.error().debug();
  ASSERT_TRUE(second);
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().display(), "i18n:err_return_label_in_progress");
  EXPECT_EQ(shipx().server().requests_to("GET", "/v1/organizations").size(), 1u);
  EXPECT_EQ(shipx().shipments().size(), 1u);
  EXPECT_EQ(case_column("revision"), "2");
}

// Whatever became of the first call's create, the retry (to a locker now,
// heavier) stores the label of the one shipment the case needs: a create
// ShipX took whose reply was lost is found and finished; a 5xx after which
// ShipX made nothing lets the retry's own create go.
TEST_F(ReturnLabel, ARetryWithOtherChoicesFinishesWhatTheFirstCreateMade) {
  const std::string create_path = shipx().create_path();
  auto retry = testing::return_label_request();
  // The locker changes the service to `inpost_locker_standard`, so the service of the one shipment
  // tells which of the two creates made it.
  retry.receiver.target_point = "POZ01M";
  retry.weight_kg = 4;
  struct Case {
    const char* name;
    std::function<void()> script;  // before the first call
    std::size_t made_by_first;     // shipments at ShipX after the first call
    const char* service;           // of the one shipment ShipX holds
  } cases[] = {
      {"the create's reply lost after ShipX took it",
       [&] {
         shipx().server().set_reply_filter([=](const fakes::RecordedRequest& request, FakeReply reply) {
           return request.method == "POST" && request.path == create_path ? FakeReply::dropped() : reply;
         });
       },
       1, "inpost_courier_standard"},
      {"a 5xx with nothing made", [&] { shipx().server().enqueue("POST", create_path, FakeReply::json(503, "busy")); },
       0, "inpost_locker_standard"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_shipx();
    testing::exec(*database_, "DELETE FROM carrier_pending_shipments");
    c.script();
    auto lost = create(testing::return_label_request());
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error().display(), "i18n:err_return_label_unresolved_shipx");
    EXPECT_EQ(shipx().shipments().size(), c.made_by_first);
    // Both cases look the same locally: "sending" means that the outcome at ShipX is unknown, and
    // only asking ShipX can settle it.
    EXPECT_EQ(scalar("SELECT state FROM carrier_pending_shipments"), "sending");

    shipx().server().set_reply_filter({});
    auto label = create(retry);
    ASSERT_TRUE(label) << label.error().debug();
    ASSERT_EQ(shipx().shipments().size(), 1u);
    EXPECT_EQ(shipx().shipments()[0].body["service"], c.service);
    // If the first create was taken, 2 - 1 = 1 POST, so the retry sent none; if nothing was made,
    // 2 - 0 = 2, the failed one and the retry's own.
    EXPECT_EQ(shipx().server().requests_to("POST", create_path).size(), 2u - c.made_by_first);
    EXPECT_EQ(std::filesystem::path(label->label_path).filename(),
              "zwrot_RMA-42_" + std::to_string(shipx().shipments()[0].id) + ".pdf");
    EXPECT_EQ(case_column("return_label_path"), label->label_path);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM carrier_pending_shipments"), "0");
  }
}

TEST_F(ReturnLabel, ACreateOfUnknownOutcomeIsNotTakenForTheCasesEarlierLabel) {
  // This shipment carries the reference "ZWROT RMA-42", the same as the pending row inserted
  // below, so the lookup meets a match that belongs to a finished run.
  auto first = create(testing::return_label_request());
  ASSERT_TRUE(first) << first.error().debug();
  // The next run's create never reached ShipX, and the process died.
  testing::exec(*database_,
                "INSERT INTO carrier_pending_shipments (owner, provider, request_key, order_db_id, reference, state, "
                "request_body, started_at, updated_at) VALUES ('u-1', 'inpost_shipx', 'return:42', 0, "
                "'ZWROT RMA-42', 'sending', '{}', 't', 't')");
  auto second = create(testing::return_label_request());
  ASSERT_TRUE(second) << second.error().debug();
  EXPECT_EQ(shipx().server().requests_to("GET", shipx().create_path()).size(), 1u);  // the lookup
  ASSERT_EQ(shipx().shipments().size(), 2u);
  // Adopting the match would have given 700001 again; 700002 shows that a new create was sent.
  EXPECT_EQ(std::filesystem::path(second->label_path).filename(), "zwrot_RMA-42_700002.pdf");
  EXPECT_EQ(case_column("return_label_path"), second->label_path);
}

TEST_F(ReturnLabel, OnlyARefusedCreateMarksTheShipxAccountForReconnection) {
  struct Case {
    const char* name;
    const char* path;
    const char* status;  // of the integration afterwards
  } cases[] = {{"the status request", "/v1/shipments/700001", "NULL"},
               {"the create", "/v1/organizations/4242/shipments", "ERROR"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_shipx();
    testing::exec(*database_, "DELETE FROM carrier_pending_shipments; UPDATE integrations SET status = NULL");
    // Wrapping the literal in `std::string` compares the text; two `const char*` operands would
    // compare addresses.
    shipx().server().enqueue(c.path == std::string("/v1/shipments/700001") ? "GET" : "POST", c.path,
                             FakeReply::json(401, R"({"error":"token_invalid"})"));
    ASSERT_FALSE(create(testing::return_label_request()));
    // Both runs fail on the same 401 reply, so the request it answers is the only thing that can
    // explain the differing status.
    EXPECT_EQ(scalar("SELECT COALESCE(status, 'NULL') FROM integrations WHERE platform = 'inpost'"), c.status);
  }
}

}  // namespace
}  // namespace kx::shipx
