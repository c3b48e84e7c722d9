// The ShipX shipment flow against the stand-in with a manual clock: create,
// poll, record, label; its deadline and refusals; and the money rule: one
// run per order, every fault of the stand-in leaves what ShipX accepted
// known locally, an earlier attempt is resolved at ShipX before anything is
// sent, and the retry that follows makes no second shipment.

#include <fstream>
#include <iterator>

#include "shipx_fixture.h"

namespace kx::shipx {
namespace {

using namespace std::chrono_literals;

class ShipxFlow : public testing::ShipxFixture {};

// A file that cannot be opened reads as an empty string, so a missing label shows up as a failed
// comparison and not as an exception.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ShipxFlow, CreatesPollsRecordsTheShipmentAndSavesTheLabel) {
  // The shipment is still unready for two polls and ready on the third, which gives three requests
  // with two pauses between them.
  shipx().set_polls_until_ready(2);
  auto done = run();
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(done->shipment_id, 700001);
  ASSERT_TRUE(done->tracking_number);
  EXPECT_EQ(done->service, "inpost_locker_allegro");
  // Three polls: at once, then after 1.5 s twice.
  EXPECT_EQ(shipx().server().requests_to("GET", "/v1/shipments/700001").size(), 3u);
  EXPECT_EQ(clock_.sleeps(), (std::vector<std::chrono::milliseconds>{1500ms, 1500ms}));
  // The slash and colon of the order id "form/1:a" become underscores; left in, the slash would
  // point into another folder.
  EXPECT_EQ(done->label_path, folder_.path() / "labels" / "inpost_form_1_a_700001.pdf");
  EXPECT_TRUE(read_file(done->label_path).starts_with("%PDF-1.4"));
  // The last field is 1 when a label path is stored and 0 when it is not.
  EXPECT_EQ(recorded(), "inpost_shipx|700001|" + *done->tracking_number + "|inpost|CREATED|1");
  EXPECT_EQ(pending_state(), "<none>");

  auto create = shipx().server().requests_to("POST", shipx().create_path());
  ASSERT_EQ(create.size(), 1u);
  EXPECT_EQ(create[0].header("Authorization"), "Bearer shipx-token");
  EXPECT_EQ(create[0].header("Accept"), "application/json");
  EXPECT_EQ(create[0].header("Content-Type"), "application/json");
  // The sent body is parsed before comparing, so only its content counts, not spacing or key
  // order.
  EXPECT_EQ(nlohmann::json::parse(create[0].body), plan().body);
  auto label = shipx().server().requests_to("GET", "/v1/shipments/700001/label");
  ASSERT_EQ(label.size(), 1u);
  // `requests_to` matches on the path alone; the format and page type sit in the query string and
  // are visible only in the full target.
  EXPECT_EQ(label[0].target, "/v1/shipments/700001/label?format=pdf&type=A6");
  EXPECT_EQ(label[0].header("Accept"), "application/json");
}

TEST_F(ShipxFlow, AShipmentWithoutTrackingNumberIsRecordedWithTheNumberAbsent) {
  // A missing number does not fail the run: it is an empty optional in the result and NULL in the
  // register, never an empty string.
  shipx().set_assign_tracking(false);
  auto done = run();
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_FALSE(done->tracking_number);
  EXPECT_EQ(recorded(), "inpost_shipx|700001|NULL|inpost|CREATED|1");
}

TEST_F(ShipxFlow, PollingStopsAfterTheDeadlineAndTheRetryResumesWithoutASecondCreate) {
  // 1000 is far more polls than the deadline allows, so the shipment stays unready for the whole
  // first run.
  shipx().set_polls_until_ready(1000);
  auto done = run();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().detail, "Przekroczono czas oczekiwania na potwierdzenie przesyłki ShipX (status: created)");
  EXPECT_EQ(done.error().display(), "i18n:err_shipment_made_shipx");
  // Polls at 0, 1.5, ..., 40.5 s: the deadline is tested after each reply.
  EXPECT_EQ(shipx().server().requests_to("GET", "/v1/shipments/700001").size(), 28u);
  // 27 pauses of 1.5 s make 40.5 s. The reply at 39 s was still followed by another pause, and the
  // one at 40.5 s ended the run.
  EXPECT_EQ(clock_.sleeps().size(), 27u);
  // The id is already known, so the row stays at "created" and the retry can go on polling without
  // a create. The register is filled only after ShipX confirms.
  EXPECT_EQ(pending_state(), "created");
  EXPECT_EQ(recorded(), "NULL");

  shipx().set_polls_until_ready(0);
  auto retried = run();
  ASSERT_TRUE(retried) << retried.error().debug();
  EXPECT_EQ(retried->shipment_id, 700001);
  EXPECT_EQ(shipx().shipments().size(), 1u);
  EXPECT_EQ(pending_state(), "<none>");
}

TEST_F(ShipxFlow, AStatusThatOnlyDiffersInCaseIsNotFinalAndARefusalEndsTheRun) {
  // Queued replies for one path are served in order. "Confirmed" with a capital and a reply
  // without any status must both lead to another poll; only the third reply ends the run.
  shipx().server().enqueue("GET", "/v1/shipments/700001",
                           fakes::FakeReply::json(200, R"({"id":700001,"status":"Confirmed","tracking_number":"T1"})"));
  shipx().server().enqueue("GET", "/v1/shipments/700001", fakes::FakeReply::json(200, R"({"id":700001})"));
  shipx().server().enqueue("GET", "/v1/shipments/700001",
                           fakes::FakeReply::json(200, R"({"id":700001,"status":"error"})"));
  auto done = run();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().detail, "ShipX przesyłka w statusie 'error'");
  EXPECT_EQ(done.error().display(), "i18n:err_integration_operation");
  EXPECT_EQ(shipx().server().requests_to("GET", "/v1/shipments/700001").size(), 3u);
  // Refused: nothing to pay for, so nothing pending and the next call creates anew.
  EXPECT_EQ(pending_state(), "<none>");
  EXPECT_EQ(recorded(), "NULL");
}

TEST_F(ShipxFlow, ASecondRunOfTheSameOrderWhileOneIsUnderWayMakesNoRequest) {
  std::optional<Result<ShipxShipmentDone>> second;
  shipx().on_create([&](const fakes::ShipxFake::Shipment&) { second = run(); });
  auto done = run();
  ASSERT_TRUE(done) << done.error().debug();
  // An empty `second` would mean that the callback never ran and the test proved nothing.
  ASSERT_TRUE(second);
  ASSERT_FALSE(*second);
  EXPECT_EQ(second->error().display(), "i18n:err_shipment_in_progress");
  EXPECT_EQ(second->error().key, AppErrorKey::Shipment);
  EXPECT_EQ(shipx().shipments().size(), 1u);
  EXPECT_EQ(shipx().server().requests_to("POST", shipx().create_path()).size(), 1u);
}

TEST_F(ShipxFlow, EveryFaultKeepsWhatShipxAcceptedAndTheRetryMakesNoSecondShipment) {
  using fakes::FakeReply;
  const std::string create = shipx().create_path();
  const std::string poll = "/v1/shipments/700001";
  const std::string label = "/v1/shipments/700001/label";
  auto after_create = [&](FakeReply replaced) {
    shipx().server().set_reply_filter([=](const fakes::RecordedRequest& request, FakeReply reply) {
      return request.method == "POST" && request.path == create ? replaced : reply;
    });
  };
  bool unreachable = false;  // the first run's ShipX is a port nobody listens on
  // The expected trace depends on what the fault proves. A 429 or a refused connection means
  // nothing was made, so no row stays; a 5xx, a lost reply or an unreadable one leaves the outcome
  // open, hence "sending"; once the id is known, the row stays at "created" or "recorded".
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string text;             // within the first run's failure detail
    std::string display;          // what the seller is told
    std::size_t shipx_shipments;  // at ShipX after the first run
    std::string pending;          // the local trace of it
    std::string recorded;         // the register after the first run
  } cases[] = {
      {"create 429", [&] { shipx().server().enqueue("POST", create, FakeReply::json(429, R"({"error":"too_many"})")); },
       R"(ShipX create 429 : {"error":"too_many"})", "i18n:err_integration_operation", 0, "<none>", "NULL"},
      {"connection refused", [&] { unreachable = true; }, "ShipX create: connect error",
       "i18n:err_integration_operation", 0, "<none>", "NULL"},
      {"create 500 before storing", [&] { shipx().server().enqueue("POST", create, FakeReply::json(500, "oops")); },
       "ShipX create 500 : oops", "i18n:err_shipment_unresolved_shipx", 0, "sending", "NULL"},
      {"create taken, connection dropped", [&] { after_create(FakeReply::dropped()); },
       "ShipX create: ", "i18n:err_shipment_unresolved_shipx", 1, "sending", "NULL"},
      {"create taken, 502 answered", [&] { after_create(FakeReply::json(502, "bad gateway")); },
       "ShipX create 502 : bad gateway", "i18n:err_shipment_unresolved_shipx", 1, "sending", "NULL"},
      {"create taken, body cut", [&] { after_create(FakeReply::json(201, R"({"id":7000)")); },
       "parse create: ", "i18n:err_shipment_unresolved_shipx", 1, "sending", "NULL"},
      {"create taken, id of the wrong type", [&] { after_create(FakeReply::json(201, R"({"id":"700001"})")); },
       "parse create: ", "i18n:err_shipment_unresolved_shipx", 1, "sending", "NULL"},
      {"poll 503", [&] { shipx().server().enqueue("GET", poll, FakeReply::json(503, "busy")); },
       "ShipX status 503 : busy", "i18n:err_shipment_made_shipx", 1, "created", "NULL"},
      {"poll dropped", [&] { shipx().server().enqueue("GET", poll, FakeReply::dropped()); },
       "ShipX status: ", "i18n:err_shipment_made_shipx", 1, "created", "NULL"},
      {"poll body cut", [&] { shipx().server().enqueue("GET", poll, FakeReply::json(200, R"({"id":7)")); },
       "parse status: ", "i18n:err_shipment_made_shipx", 1, "created", "NULL"},
      {"label 500", [&] { shipx().server().enqueue("GET", label, FakeReply::json(500, "no label")); },
       "ShipX label 500 : no label", "i18n:err_shipment_made_shipx", 1, "recorded", "inpost_shipx|700001|"},
      {"label dropped", [&] { shipx().server().enqueue("GET", label, FakeReply::dropped()); },
       "ShipX label: ", "i18n:err_shipment_made_shipx", 1, "recorded", "inpost_shipx|700001|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::exec(*database_, "DELETE FROM shipments");
    testing::exec(*database_, "DELETE FROM carrier_pending_shipments");
    reset_shipx();
    // The flag must be cleared before `script()` runs, since only one case sets it and it would
    // otherwise carry over to the next ones.
    unreachable = false;
    c.script();
    auto first_session = session();
    if (unreachable) first_session.api_base = "http://127.0.0.1:1";
    // Called directly because `run()` builds its own session and would ignore the changed address.
    auto first = shipx_run_shipment(*database_, first_session, plan(), texts());
    ASSERT_FALSE(first);
    // Searched for as a part, since transport and parser errors add their own wording after the
    // prefix.
    EXPECT_NE(first.error().detail.find(c.text), std::string::npos) << first.error().detail;
    EXPECT_EQ(first.error().display(), c.display);
    EXPECT_EQ(shipx().shipments().size(), c.shipx_shipments);
    EXPECT_EQ(pending_state(), c.pending);
    EXPECT_TRUE(recorded().starts_with(c.recorded)) << recorded();
    // The register entry is written before the label is fetched, so a failed label leaves the
    // shipment recorded with no path.
    if (c.pending == "recorded") EXPECT_EQ(scalar("SELECT label_path FROM shipments"), "NULL");

    shipx().server().set_reply_filter(nullptr);
    auto retried = run();
    ASSERT_TRUE(retried) << retried.error().debug();
    EXPECT_EQ(shipx().shipments().size(), 1u);
    EXPECT_EQ(shipx().server().requests_to("POST", create).size(), c.shipx_shipments == 0 && !unreachable ? 2u : 1u);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM shipments"), "1");
    EXPECT_EQ(scalar("SELECT label_path IS NOT NULL FROM shipments"), "1");
    EXPECT_EQ(pending_state(), "<none>");
  }
}

// A create of unknown outcome is asked about before anything is sent: an
// asking that fails sends nothing and tells the seller to check ShipX, and
// the next run asks again.
TEST_F(ShipxFlow, AnEarlierCreateIsAskedAboutFirstAndAFailedAskingBlocksNothingForGood) {
  using fakes::FakeReply;
  const std::string create = shipx().create_path();
  shipx().server().set_reply_filter([=](const fakes::RecordedRequest& request, FakeReply reply) {
    return request.method == "POST" && request.path == create ? FakeReply::json(502, "bad gateway") : reply;
  });
  ASSERT_FALSE(run());
  shipx().server().set_reply_filter(nullptr);
  // A GET on the create path is the lookup for the earlier attempt. The 503 is used up by the next
  // run, and the run after that gets a true answer.
  shipx().server().enqueue("GET", create, FakeReply::json(503, "busy"));

  auto asked = run();
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().display(), "i18n:err_shipment_unresolved_shipx");
  EXPECT_NE(asked.error().detail.find("ShipX lookup 503 : busy"), std::string::npos) << asked.error().detail;
  EXPECT_EQ(shipx().server().requests_to("POST", create).size(), 1u);
  // A failed lookup settles nothing, so the row must stay at "sending"; dropping it would let the
  // next run create a second shipment.
  EXPECT_EQ(pending_state(), "sending");

  auto again = run();
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(again->shipment_id, 700001);
  // One lookup failed and one succeeded; the second found 700001, which the run then finished
  // without a POST.
  EXPECT_EQ(shipx().server().requests_to("GET", create).size(), 2u);
  EXPECT_EQ(shipx().server().requests_to("POST", create).size(), 1u);
  EXPECT_EQ(shipx().shipments().size(), 1u);
  EXPECT_EQ(pending_state(), "<none>");
}

// A known shipment that ShipX has since cancelled made nothing to pay for:
// the attempt is closed and the new create goes in the same run.
TEST_F(ShipxFlow, AKnownShipmentShipxCancelledClosesTheAttemptAndTheNewCreateGoes) {
  shipx().set_polls_until_ready(1000);
  ASSERT_FALSE(run());
  ASSERT_EQ(pending_state(), "created");
  // Tied to the path of 700001, so the cancellation reaches the resumed shipment and cannot touch
  // the new one, 700002.
  shipx().server().enqueue("GET", "/v1/shipments/700001",
                           fakes::FakeReply::json(200, R"({"id":700001,"status":"canceled"})"));
  shipx().set_polls_until_ready(0);

  auto done = run();
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(done->shipment_id, 700002);
  // One POST from the run that timed out and one from this run, sent after the cancelled attempt
  // was closed.
  EXPECT_EQ(shipx().server().requests_to("POST", shipx().create_path()).size(), 2u);
  EXPECT_TRUE(recorded().starts_with("inpost_shipx|700002|")) << recorded();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM shipments"), "1");
  EXPECT_EQ(pending_state(), "<none>");
}

TEST_F(ShipxFlow, RefusedTokensAreReportedUnderTheRequestsLabelAndOtherStatusesAreNot) {
  std::vector<std::pair<std::string, long>> reports;
  auto reporting = session();
  // The label arrives as a view, so it is copied into a string that can outlive the callback.
  reporting.report_auth = [&](std::string_view label, long status, std::string_view) {
    reports.emplace_back(std::string(label), status);
  };
  // The three runs share one order, and each gets a step further: the 403 leaves nothing pending,
  // so the second run creates anew and fails at its poll, and the third resumes that shipment and
  // fails at its label.
  shipx().server().enqueue("POST", shipx().create_path(), fakes::FakeReply::json(403, "forbidden"));
  auto refused = shipx_run_shipment(*database_, reporting, plan(), texts());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().detail, "ShipX create 403 : forbidden");
  shipx().server().enqueue("GET", "/v1/shipments/700001", fakes::FakeReply::json(401, "expired"));
  EXPECT_EQ(shipx_run_shipment(*database_, reporting, plan(), texts()).error().detail, "ShipX status 401 : expired");
  shipx().server().enqueue("GET", "/v1/shipments/700001/label", fakes::FakeReply::json(404, "none"));
  EXPECT_EQ(shipx_run_shipment(*database_, reporting, plan(), texts()).error().detail, "ShipX label 404 : none");
  // The reporter is asked for every status outside 2xx; it acts on 401 and 403 only.
  EXPECT_EQ(reports, (std::vector<std::pair<std::string, long>>{{"POST /v1/organizations/{id}/shipments", 403},
                                                                {"GET /v1/shipments/{id}", 401},
                                                                {"GET /v1/shipments/{id}/label", 404}}));
}

TEST_F(ShipxFlow, ALabelThatCannotBeSavedFailsWhileTheShipmentStaysRecorded) {
  auto unsaveable = plan();
  // The name leads into a folder that does not exist, so the download works and only opening the
  // file fails.
  unsaveable.label_name = [](std::int64_t) { return std::string("no-such-folder/label.pdf"); };
  auto done = shipx_run_shipment(*database_, session(), unsaveable, texts());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().detail, "zapis etykiety: open: No such file or directory");
  EXPECT_EQ(done.error().display(), "i18n:err_shipment_made_shipx");
  EXPECT_TRUE(recorded().starts_with("inpost_shipx|700001|")) << recorded();
  EXPECT_EQ(pending_state(), "recorded");
  // `run()` uses the fixture's plan with its ordinary label name, so the retry has only the label
  // left to fetch and save.
  auto retried = run();
  ASSERT_TRUE(retried) << retried.error().debug();
  EXPECT_EQ(shipx().shipments().size(), 1u);
  EXPECT_EQ(scalar("SELECT label_path IS NOT NULL FROM shipments"), "1");
}

// What the caller tells a marketplace runs while the shipment is still
// pending: a run that dies there (a thrown fault stands in for a killed
// process) is told again by the retry, with no second shipment.
TEST_F(ShipxFlow, TheCallersLastStepRunsWhileTheShipmentIsPendingAndAgainAfterADeath) {
  // Not derived from `std::exception`, so a handler for standard exceptions would not catch it and
  // it reaches the test like a sudden stop.
  struct Died {};
  auto dying = plan();
  std::string state_seen;
  dying.after_label = [&](const shipx::ShipxShipmentDone&) {
    state_seen = pending_state();
    throw Died{};
  };
  EXPECT_THROW(static_cast<void>(shipx_run_shipment(*database_, session(), dying, texts())), Died);
  // The state seen inside the callback and the one after the throw are both "recorded": the row is
  // removed only once `after_label` has returned, which is why the retry calls it again.
  EXPECT_EQ(state_seen, "recorded");
  EXPECT_EQ(pending_state(), "recorded");

  auto telling = plan();
  int told = 0;
  telling.after_label = [&](const shipx::ShipxShipmentDone& done) {
    ++told;
    EXPECT_EQ(done.shipment_id, 700001);
  };
  auto retried = shipx_run_shipment(*database_, session(), telling, texts());
  ASSERT_TRUE(retried) << retried.error().debug();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(shipx().shipments().size(), 1u);
  EXPECT_EQ(pending_state(), "<none>");
}

TEST_F(ShipxFlow, AnOrderOfAnotherMarketplaceKeepsItsShipxShipmentPending) {
  // The plan still records the shipment under "allegro", so the changed order no longer matches it
  // and the run fails when it comes to the register.
  testing::exec(*database_, "UPDATE orders SET marketplace = 'erli' WHERE id = 1");
  auto done = run();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().display(), "i18n:err_shipment_operation");
  // ShipX already holds the shipment, so its id must survive locally even though the register
  // refused it.
  EXPECT_EQ(pending_state(), "created");
  EXPECT_EQ(scalar("SELECT external_shipment_id FROM carrier_pending_shipments"), "700001");
}

}  // namespace
}  // namespace kx::shipx
