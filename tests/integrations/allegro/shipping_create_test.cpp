// Shipment creation against the stand-in with a manual clock: each command
// outcome from create to record, the 60 s deadline, the journal whose open
// command a later run asks Allegro about before anything new is sent, one
// run per order at a time, the input adjustment, the order check made before
// anything is sent, and the bulk command's outcomes in order with its guard
// against a second shipment.

#include <gtest/gtest.h>

#include <atomic>

#include "integrations/allegro/shipping_fixture.h"
#include "support/json/reply_writer.h"
#include "support/paid_create.h"

namespace kx::allegro {
namespace {

using fakes::CommandStep;
using Kind = fakes::CommandStep::Kind;

class ShipmentCreate : public kx::testing::ShippingFixture {};

const std::string kUnresolved = paid::unresolved_code(paid::Good::Shipment, paid::Platform::Allegro);
const std::string kInProgress = paid::in_progress_code(paid::Good::Shipment);

struct OutcomeCase {
  const char* name;
  std::vector<CommandStep> steps;
  const char* error;    // the failure's detail; nullptr: success
  const char* journal;  // the command's state afterwards
  std::size_t polls;    // status requests made
};

TEST_F(ShipmentCreate, EachCommandOutcomeFromCreateToRecord) {
  const std::string long_body(600, 'x');
  const std::vector<OutcomeCase> cases = {
      {"success at once", {CommandStep::of(Kind::Success)}, nullptr, "RECORDED", 1},
      {"in progress twice",
       {CommandStep::of(Kind::InProgress), CommandStep::of(Kind::InProgress), CommandStep::of(Kind::Success)},
       nullptr,
       "RECORDED",
       3},
      // Neither a blank body, a missing status nor a lower-case word is final.
      {"not final words",
       {CommandStep::of(Kind::Blank), CommandStep::of(Kind::NoStatus), CommandStep::of(Kind::LowerCaseSuccess),
        CommandStep::of(Kind::Success)},
       nullptr,
       "RECORDED",
       4},
      {"rejected with errors",
       {CommandStep::error({{{"code", "NO_SERVICE"}, {"details", 2}}})},
       R"x(Allegro odrzuciło utworzenie przesyłki: [Object {"code": String("NO_SERVICE"), "details": Number(2)}])x",
       "REJECTED",
       1},
      {"rejected without errors",
       {CommandStep::error(nullptr)},
       "Allegro odrzuciło utworzenie przesyłki: []",
       "REJECTED",
       1},
      // 50 polls reach exactly 60 s, which is not past the deadline.
      {"never ends",
       {CommandStep::of(Kind::InProgress)},
       "Przekroczono czas oczekiwania na utworzenie przesyłki",
       "ACCEPTED",
       51},
      {"status 500",
       {CommandStep::raw(fakes::FakeReply::json(500, R"({"e":1})"))},
       R"(status komendy 500 Internal Server Error : {"e":1})",
       "ACCEPTED",
       1},
      {"unreadable status", {CommandStep::raw(fakes::FakeReply::json(200, long_body))}, nullptr, "ACCEPTED", 1},
      {"truncated status", {CommandStep::raw(fakes::FakeReply::json(200, R"({"status":)"))}, nullptr, "ACCEPTED", 1},
      {"wrong-typed status",
       {CommandStep::raw(fakes::FakeReply::json(200, R"({"status":7})"))},
       nullptr,
       "ACCEPTED",
       1},
      {"success without id",
       {CommandStep::of(Kind::SuccessWithoutId)},
       "Brak shipmentId mimo statusu SUCCESS",
       "ACCEPTED",
       1},
  };
  int order = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case on a fresh order row of its own.
    ++order;
    kx::testing::exec(*database,
                      "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES (" +
                          std::to_string(100 + order) + ", 'sklep', 'form-" + std::to_string(100 + order) +
                          "', 'allegro', 'owner-a')");
    shipping.script_create(c.steps);
    allegro.server().clear_requests();
    const std::size_t sleeps_before = clock.sleeps().size();
    auto created = allegro_create_shipment(services, *database, "sklep", request_for(100 + order));
    EXPECT_EQ(requests("GET", "/shipment-management/shipments/create-commands/"), c.polls);
    EXPECT_EQ(clock.sleeps().size() - sleeps_before, c.polls);
    EXPECT_EQ(journal(100 + order), c.journal);
    const auto rows = kx::testing::query_i64(
        *database, "SELECT COUNT(*) FROM shipments WHERE order_db_id = " + std::to_string(100 + order));
    if (std::string(c.journal) == "RECORDED") {
      ASSERT_TRUE(created.has_value()) << created.error().debug();
      EXPECT_EQ(created->active_shipment_ids, std::vector<std::string>{created->shipment_id});
      EXPECT_EQ(rows, 1);
      EXPECT_EQ(
          text("SELECT provider, status FROM shipments WHERE external_shipment_id = '" + created->shipment_id + "'"),
          "allegro_wza|CREATED");
      EXPECT_EQ(text("SELECT local_status FROM orders WHERE id = " + std::to_string(100 + order)), "SHIPPED");
      continue;
    }
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().key, AppErrorKey::Integration);
    // A command left open may have made a shipment: the seller is told to
    // check on Allegro; one that surely made nothing says why.
    EXPECT_EQ(created.error().notice, std::string(c.journal) == "ACCEPTED" ? kUnresolved : "");
    EXPECT_EQ(rows, 0);
    if (c.error) {
      EXPECT_EQ(created.error().detail, c.error);
    } else {
      EXPECT_TRUE(created.error().detail.starts_with("Parsowanie statusu komendy: ")) << created.error().detail;
    }
  }
  // The unreadable 600 characters are quoted by their first 500.
  auto logged = dev_log_snapshot().value_or(std::vector<LogEntry>{});
  bool quoted = false;
  for (const auto& entry : logged)
    if (entry.message.find(" | odpowiedź: " + std::string(500, 'x')) != std::string::npos &&
        entry.message.find(std::string(501, 'x')) == std::string::npos)
      quoted = true;
  EXPECT_TRUE(quoted);
  EXPECT_EQ(clock.sleeps().front(), std::chrono::milliseconds(1200));
}

TEST_F(ShipmentCreate, AnOpenCommandIsFollowedUntilItEndsAndOnlyThenANewOneIsSent) {
  // 51 answers "in progress" take the first run past its deadline; the
  // second run asks about the same command and gets its shipment.
  std::vector<CommandStep> steps(51, CommandStep::of(Kind::InProgress));
  steps.push_back(CommandStep::of(Kind::Success));
  shipping.script_create(steps);
  auto first = allegro_create_shipment(services, *database, "sklep", request_for(1));
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(journal(1), "ACCEPTED");

  auto second = allegro_create_shipment(services, *database, "sklep", request_for(1, {{"other", "input"}}));
  ASSERT_TRUE(second.has_value()) << second.error().debug();
  EXPECT_EQ(shipping.create_commands(), 1u);
  EXPECT_EQ(shipping.shipments_created(), 1u);
  EXPECT_EQ(journal(1), "RECORDED");

  // Final: the next run makes a second shipment, listed after the first.
  auto third = allegro_create_shipment(services, *database, "sklep", request_for(1));
  ASSERT_TRUE(third.has_value()) << third.error().debug();
  EXPECT_EQ(shipping.create_commands(), 2u);
  EXPECT_EQ(third->active_shipment_ids, (std::vector<std::string>{second->shipment_id, third->shipment_id}));
  EXPECT_EQ(journal(1), "RECORDED,RECORDED");
}

TEST_F(ShipmentCreate, ASecondRunForTheOrderWhileTheFirstIsUnderWayFailsAtOnce) {
  // A double click, or the bulk command beside a single create: the second
  // run comes while the first reads the checkout form (before its POST) or
  // while it polls; it sends nothing and is told a run is under way.
  enum class Moment { CheckoutFormRead, Polling };
  struct Case {
    const char* name;
    Moment moment;
    bool bulk;
  };
  for (const Case& c : {Case{"single, before the POST", Moment::CheckoutFormRead, false},
                        Case{"single, while polling", Moment::Polling, false},
                        Case{"bulk, before the POST", Moment::CheckoutFormRead, true},
                        Case{"bulk, while polling", Moment::Polling, true}}) {
    SCOPED_TRACE(c.name);
    kx::testing::exec(*database, "DELETE FROM shipments; DELETE FROM pending_shipment_commands");
    const std::size_t made_before = shipping.shipments_created();
    shipping.script_create({CommandStep::of(Kind::InProgress), CommandStep::of(Kind::Success)});
    std::optional<Result<AllegroCreatedShipment>> second;
    std::optional<Result<std::vector<BulkShipmentOutcome>>> second_bulk;
    std::atomic<bool> started{false};
    auto start_second = [&] {
      if (started.exchange(true)) return;
      if (c.bulk) {
        second_bulk = allegro_create_shipments_for_orders(services, *database, "sklep", {{"form-1", 1}});
      } else {
        second = allegro_create_shipment(services, *database, "sklep", request_for(1));
      }
    };
    if (c.moment == Moment::CheckoutFormRead) {
      // The first run's checkout-form GET is held until the second has run.
      allegro.server().set_reply_filter([&](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
        if (request.method == "GET" && request.path == "/order/checkout-forms/form-1") start_second();
        return reply;
      });
    } else {
      shipping.on_create_status([&](const std::string&) { start_second(); });
    }
    auto first = allegro_create_shipment(services, *database, "sklep", request_for(1));
    allegro.server().set_reply_filter({});
    shipping.on_create_status({});
    ASSERT_TRUE(started.load());
    ASSERT_TRUE(first.has_value()) << first.error().debug();
    EXPECT_EQ(shipping.shipments_created(), made_before + 1);
    EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM shipments WHERE order_db_id = 1"), 1);
    EXPECT_EQ(journal(1), "RECORDED");
    if (c.bulk) {
      ASSERT_TRUE(second_bulk && second_bulk->has_value());
      ASSERT_EQ((*second_bulk)->size(), 1u);
      EXPECT_FALSE((**second_bulk)[0].shipment_id);
      EXPECT_EQ((**second_bulk)[0].error.value_or(""),
                "Przesyłka dla tego zamówienia jest właśnie tworzona; nie utworzono drugiej.");
    } else {
      ASSERT_TRUE(second && !second->has_value());
      EXPECT_EQ(second->error().notice, kInProgress);
      EXPECT_EQ(second->error().display(), "i18n:" + kInProgress);
    }
  }
  // The run is released when it ends: the next one for the order goes.
  auto next = allegro_create_shipment(services, *database, "sklep", request_for(1));
  ASSERT_TRUE(next.has_value()) << next.error().debug();
}

TEST_F(ShipmentCreate, ACreateWithoutReplyIsAskedAboutBeforeAnotherIsSent) {
  // The POST reaches nobody: whether Allegro has the command is unknown.
  allegro.server().enqueue("POST", "/shipment-management/shipments/create-commands", fakes::FakeReply::dropped());
  auto lost = allegro_create_shipment(services, *database, "sklep", request_for(1));
  ASSERT_FALSE(lost.has_value());
  EXPECT_TRUE(lost.error().detail.starts_with("Błąd create-commands: ")) << lost.error().detail;
  EXPECT_EQ(lost.error().notice, kUnresolved);
  EXPECT_EQ(journal(1), "PENDING");

  // The next run asks; Allegro does not know it (404), so a new one goes out.
  auto again = allegro_create_shipment(services, *database, "sklep", request_for(1));
  ASSERT_TRUE(again.has_value()) << again.error().debug();
  EXPECT_EQ(journal(1), "NOT_ACCEPTED,RECORDED");
  EXPECT_EQ(shipping.shipments_created(), 1u);

  // After a 5xx Allegro may have taken it: it stays as a lost reply does.
  allegro.server().enqueue("POST", "/shipment-management/shipments/create-commands",
                           fakes::FakeReply::json(503, R"({"errors":[]})"));
  auto unavailable = allegro_create_shipment(services, *database, "sklep", request_for(3));
  ASSERT_FALSE(unavailable.has_value());
  EXPECT_EQ(unavailable.error().detail, R"(create-commands 503 Service Unavailable : {"errors":[]})");
  EXPECT_EQ(unavailable.error().notice, kUnresolved);
  EXPECT_EQ(journal(3), "PENDING");

  // A create Allegro refused is closed at once.
  allegro.server().enqueue("POST", "/shipment-management/shipments/create-commands",
                           fakes::FakeReply::json(422, R"({"errors":[]})"));
  auto refused = allegro_create_shipment(services, *database, "sklep", request_for(2));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().detail, R"(create-commands 422 Unprocessable Entity : {"errors":[]})");
  EXPECT_EQ(refused.error().notice, "");
  EXPECT_EQ(journal(2), "NOT_ACCEPTED");
}

TEST_F(ShipmentCreate, ACommandAllegroOnceAnsweredForIsNeverTakenForUnsent) {
  // Allegro takes the create, but its reply is lost on the way.
  allegro.server().set_reply_filter([](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
    if (request.method == "POST" && request.path == "/shipment-management/shipments/create-commands")
      return fakes::FakeReply::dropped();
    return reply;
  });
  shipping.script_create({CommandStep::of(Kind::InProgress), CommandStep::raw(fakes::FakeReply::json(404, "{}"))});
  ASSERT_FALSE(allegro_create_shipment(services, *database, "sklep", request_for(1)).has_value());
  EXPECT_EQ(journal(1), "PENDING");
  allegro.server().set_reply_filter({});
  // The next run hears "in progress", then a 404: the command is known, so
  // it stays open and the seller is told to check on Allegro; so on every
  // later run.
  for (int run = 0; run < 2; ++run) {
    auto followed = allegro_create_shipment(services, *database, "sklep", request_for(1));
    ASSERT_FALSE(followed.has_value());
    EXPECT_EQ(followed.error().notice, kUnresolved);
    EXPECT_TRUE(followed.error().detail.ends_with("status komendy 404 Not Found : {}")) << followed.error().detail;
    EXPECT_EQ(journal(1), "ACCEPTED");
  }
  EXPECT_EQ(shipping.create_commands(), 1u);
}

TEST_F(ShipmentCreate, ACommandWhoseStatusCannotBeReadIsAskedAgainNextTimeAndNeverSentTwice) {
  struct Case {
    const char* name;
    bool create_reply_lost;  // the command stays PENDING; else ACCEPTED after a 500 status
    const char* left;
  };
  int order = 0;
  for (const Case& c : {Case{"accepted, status 500", false, "ACCEPTED"}, Case{"create reply lost", true, "PENDING"}}) {
    SCOPED_TRACE(c.name);
    ++order;
    const std::size_t commands_before = shipping.create_commands();
    const std::size_t made_before = shipping.shipments_created();
    shipping.script_create({CommandStep::raw(fakes::FakeReply::json(500, "{}")), CommandStep::of(Kind::Success)});
    const bool lose_create = c.create_reply_lost;
    std::atomic<bool> drop_status{c.create_reply_lost};
    allegro.server().set_reply_filter([&, lose_create](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
      if (request.method == "POST" && request.path == "/shipment-management/shipments/create-commands" && lose_create)
        return fakes::FakeReply::dropped();
      return reply;
    });
    auto first = allegro_create_shipment(services, *database, "sklep", request_for(order));
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().notice, kUnresolved);
    EXPECT_EQ(journal(order), c.left);

    // Allegro cannot be asked: every status reply is cut (the stand-in has
    // made the shipment by then). Nothing new is sent; the seller is told
    // to check on Allegro.
    allegro.server().set_reply_filter([&](const fakes::RecordedRequest& request, fakes::FakeReply reply) {
      if (drop_status && request.method == "GET" &&
          request.path.starts_with("/shipment-management/shipments/create-commands/"))
        return fakes::FakeReply::dropped();
      return reply;
    });
    drop_status = true;
    for (int run = 0; run < 2; ++run) {
      auto unresolved = allegro_create_shipment(services, *database, "sklep", request_for(order, {{"new", "input"}}));
      ASSERT_FALSE(unresolved.has_value());
      EXPECT_EQ(unresolved.error().display(), "i18n:" + kUnresolved);
      EXPECT_EQ(journal(order), c.left);
    }
    EXPECT_EQ(shipping.create_commands(), commands_before + 1);

    // Allegro answers again: the one shipment is recorded.
    drop_status = false;
    auto answered = allegro_create_shipment(services, *database, "sklep", request_for(order));
    allegro.server().set_reply_filter({});
    ASSERT_TRUE(answered.has_value()) << answered.error().debug();
    EXPECT_EQ(shipping.create_commands(), commands_before + 1);
    EXPECT_EQ(shipping.shipments_created(), made_before + 1);
    EXPECT_EQ(answered->shipment_id, shipping.shipment_ids().back());
    EXPECT_EQ(journal(order), "RECORDED");
  }
}

TEST_F(ShipmentCreate, AShipmentThatCouldNotBeStoredKeepsItsIdAndIsStoredNext) {
  // The order row vanishes between the check and the record (a purge):
  // the shipment's id stays beside the command.
  shipping.on_create_status(
      [&](const std::string&) { kx::testing::exec(*database, "UPDATE orders SET owner = 'owner-x' WHERE id = 1"); });
  auto first = allegro_create_shipment(services, *database, "sklep", request_for(1));
  ASSERT_FALSE(first.has_value());
  // The recording step's own error, not a copy read back from its text.
  EXPECT_EQ(first.error().key, AppErrorKey::Shipment);
  EXPECT_EQ(first.error().event, "shipment.repository.order_scope");
  EXPECT_EQ(journal(1), "SUCCEEDED");
  shipping.on_create_status({});
  kx::testing::exec(*database, "UPDATE orders SET owner = 'owner-a' WHERE id = 1");

  allegro.server().clear_requests();
  auto second = allegro_create_shipment(services, *database, "sklep", request_for(1));
  ASSERT_TRUE(second.has_value()) << second.error().debug();
  EXPECT_EQ(second->shipment_id, shipping.shipment_ids().at(0));
  EXPECT_EQ(allegro.server().requests().size(), 0u);  // stored without asking Allegro again
  EXPECT_EQ(journal(1), "RECORDED");
}

struct AdjustCase {
  const char* name;
  std::optional<std::string> argument;
  bool form_known;
  nlohmann::json expected_input;
};

TEST_F(ShipmentCreate, InputFollowsTheChosenServiceAndTheBuyersPoint) {
  nlohmann::json delivery = {{"method", {{"id", "buyer-method"}, {"name", "Paczkomat"}}},
                             {"pickupPoint", {{"id", "WAW01M"}, {"name", "Punkt"}}}};
  fakes::CheckoutFormSeed seed;
  const nlohmann::json input = {{"deliveryMethodId", "proposal-method"}, {"credentialsId", "c"}, {"packages", 1}};
  const std::vector<AdjustCase> cases = {
      {"no choice",
       std::nullopt,
       true,
       {{"deliveryMethodId", "buyer-method"}, {"packages", 1}, {"receiver", {{"point", "WAW01M"}}}}},
      {"blank choice",
       std::string("  "),
       true,
       {{"deliveryMethodId", "buyer-method"}, {"packages", 1}, {"receiver", {{"point", "WAW01M"}}}}},
      {"the buyer's service",
       std::string("buyer-method"),
       true,
       {{"deliveryMethodId", "buyer-method"}, {"packages", 1}, {"receiver", {{"point", "WAW01M"}}}}},
      {"another service", std::string("courier"), true, {{"deliveryMethodId", "courier"}, {"packages", 1}}},
      {"form unreadable", std::nullopt, false, {{"deliveryMethodId", "proposal-method"}, {"packages", 1}}},
      {"form unreadable, a choice", std::string("courier"), false, {{"deliveryMethodId", "courier"}, {"packages", 1}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const int order = static_cast<int>(10 + i);
    kx::testing::exec(*database,
                      "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES (" +
                          std::to_string(order) + ", 'sklep', 'form-" + std::to_string(order) +
                          "', 'allegro', 'owner-a')");
    if (cases[i].form_known) {
      seed.id = "form-" + std::to_string(order);
      auto checkout = fakes::make_checkout_form(seed, 1);
      checkout["delivery"] = delivery;
      allegro.put_form(checkout, false);
    }
    CreateShipmentRequest request{"form-" + std::to_string(order), order, input, cases[i].argument};
    ASSERT_TRUE(allegro_create_shipment(services, *database, "sklep", std::move(request)).has_value());
    EXPECT_EQ(shipping.create_input(i), cases[i].expected_input);
  }
}

TEST_F(ShipmentCreate, AnOrderRowThatIsNotTheNamedOrderSendsNothing) {
  struct Case {
    std::int64_t order_db_id;
    const char* order_id;
    const char* event;
  };
  for (const Case& c :
       {Case{2, "form-1", "allegro.shipments.order_mismatch"},
        Case{4, "erli-4", "shipment.repository.platform_mismatch"},
        Case{6, "form-6", "shipment.repository.order_scope"}, Case{77, "form-77", "shipment.repository.order_scope"}}) {
    SCOPED_TRACE(c.order_db_id);
    auto created = allegro_create_shipment(
        services, *database, "sklep", CreateShipmentRequest{c.order_id, c.order_db_id, nlohmann::json::object(), {}});
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().key, AppErrorKey::Shipment);
    EXPECT_EQ(created.error().event, c.event);
  }
  EXPECT_EQ(allegro.server().requests().size(), 0u);
  EXPECT_EQ(kx::testing::query_i64(*database, "SELECT COUNT(*) FROM pending_shipment_commands"), 0);
}

TEST_F(ShipmentCreate, BulkOutcomesComeInListOrderAndAFailureDoesNotStopTheRest) {
  shipping.set_proposal("form-1", {{"checkoutFormId", "form-1"}});  // no suggestedInput
  allegro.server().enqueue("GET", "/shipment-management/delivery-proposals/form-3",
                           fakes::FakeReply::json(404, R"({"errors":[]})"));
  const std::vector<BulkOrderRef> orders = {{"form-1", 1}, {"form-2", 2}, {"form-3", 3}, {"form-1", 2}};
  auto outcomes = allegro_create_shipments_for_orders(services, *database, "sklep", orders);
  ASSERT_TRUE(outcomes.has_value()) << outcomes.error().debug();
  json::ReplyWriter out;
  write_bulk_outcomes_json(*outcomes, out);
  EXPECT_EQ(out.take(),
            R"x([{"orderId":"form-1","orderDbId":1,"error":"Brak sugerowanej propozycji nadania (suggestedInput)"},)x"
            R"({"orderId":"form-2","orderDbId":2,"shipmentId":"wza-000001"},)"
            R"({"orderId":"form-3","orderDbId":3,"error":"delivery-proposals 404 Not Found : {\"errors\":[]}"},)"
            R"({"orderId":"form-1","orderDbId":2,"error":"request order=form-1, stored order=form-2"}])");
  // The proposal's suggestion was sent, without its credentials.
  EXPECT_EQ(shipping.create_input(0).value("deliveryMethodId", ""), "method-form-2");
  EXPECT_FALSE(shipping.create_input(0).contains("credentialsId"));

  auto none = allegro_create_shipments_for_orders(services, *database, "sklep", {});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  services.token_source = [](std::string_view) -> StepResult<std::string> {
    return step_fail(StepError::telling(AppErrorKey::MarketplaceTokenUnavailable));
  };
  auto no_token = allegro_create_shipments_for_orders(services, *database, "sklep", {});
  ASSERT_FALSE(no_token.has_value());
  EXPECT_EQ(no_token.error().key, AppErrorKey::MarketplaceTokenUnavailable);
}

TEST_F(ShipmentCreate, BulkMakesNothingForAnOrderThatHasAnActiveShipmentOfAnyProvider) {
  // Order 1 has an active ShipX shipment, order 2 only a canceled one.
  kx::testing::exec(*database,
                    "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id, status) "
                    "VALUES ('owner-a', 1, 'allegro', 'inpost_shipx', 'SX-1', 'CREATED'), "
                    "('owner-a', 2, 'allegro', 'inpost_shipx', 'SX-2', 'CANCELED')");
  const std::vector<BulkOrderRef> orders = {{"form-1", 1}, {"form-2", 2}};
  auto outcomes = allegro_create_shipments_for_orders(services, *database, "sklep", orders);
  ASSERT_TRUE(outcomes.has_value()) << outcomes.error().debug();
  ASSERT_EQ(outcomes->size(), 2u);
  EXPECT_FALSE((*outcomes)[0].shipment_id);
  EXPECT_EQ((*outcomes)[0].error.value_or(""),
            "Zamówienie ma już aktywną przesyłkę (InPost ShipX); nie utworzono drugiej.");
  ASSERT_TRUE((*outcomes)[1].shipment_id) << (*outcomes)[1].error.value_or("");
  // Nothing was asked or journalled for order 1.
  EXPECT_EQ(requests("GET", "/shipment-management/delivery-proposals/form-1"), 0u);
  EXPECT_EQ(journal(1), "");
  EXPECT_EQ(shipping.shipments_created(), 1u);

  // The next bulk run finds order 2's Allegro shipment.
  auto again = allegro_create_shipments_for_orders(services, *database, "sklep", {{"form-2", 2}});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)[0].error.value_or(""), "Zamówienie ma już aktywną przesyłkę (Allegro); nie utworzono drugiej.");
  EXPECT_EQ(shipping.shipments_created(), 1u);

  // A single create is the seller's deliberate choice: it still goes.
  auto deliberate = allegro_create_shipment(services, *database, "sklep", request_for(1));
  ASSERT_TRUE(deliberate.has_value()) << deliberate.error().debug();
  EXPECT_EQ(shipping.shipments_created(), 2u);
}

TEST_F(ShipmentCreate, ServicesAndProposalsAsAllegroGivesThem) {
  shipping.set_delivery_services(nlohmann::json::array(
      {{{"id", {{"deliveryMethodId", "m1"}}}, {"name", "Kurier dpd Pickup"}, {"carrierId", "INPOST"}},
       {{"id", nlohmann::json::object()}, {"carrierId", "DPD"}},
       {{"id", {{"credentialsId", "c2"}}}, {"name", "Allegro Paczkomaty InPost"}, {"owner", "ALLEGRO"}}}));
  auto services_list = allegro_get_delivery_services(services, "sklep");
  ASSERT_TRUE(services_list.has_value()) << services_list.error().debug();
  json::ReplyWriter out;
  write_delivery_services_json(*services_list, out);
  EXPECT_EQ(out.take(),
            R"([{"deliveryMethodId":"m1","credentialsId":null,"name":"Kurier dpd Pickup","carrierId":"INPOST",)"
            R"("realCarrier":"DPD","owner":null},{"deliveryMethodId":null,"credentialsId":null,"name":null,)"
            R"("carrierId":"DPD","realCarrier":"Inny","owner":null},{"deliveryMethodId":null,"credentialsId":"c2",)"
            R"("name":"Allegro Paczkomaty InPost","carrierId":null,"realCarrier":"InPost","owner":"ALLEGRO"}])");

  shipping.set_delivery_services(nlohmann::json::array({{{"name", "no id"}}}));
  auto unreadable = allegro_get_delivery_services(services, "sklep");
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_TRUE(unreadable.error().detail.starts_with("parse delivery-services: ")) << unreadable.error().detail;

  // Ids are percent-encoded into the path.
  auto proposal = allegro_get_delivery_proposal(services, "sklep", "a/b c");
  ASSERT_TRUE(proposal.has_value());
  EXPECT_EQ(allegro.server().requests().back().target, "/shipment-management/delivery-proposals/a%2Fb%20c");
  EXPECT_EQ((*proposal)["checkoutFormId"], "a/b c");
}

}  // namespace
}  // namespace kx::allegro
