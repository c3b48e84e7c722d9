// Every road that makes a service create something the seller pays for, in
// one table: a road (its stand-in, the call, what the stand-in accepted and
// what the register holds) against a row (two calls at once, a second call
// while the first is still on its way, a kill after the service accepted,
// the reply lost after acceptance, a 5xx that made nothing, the service
// that cannot be asked; then a call, with the same or with changed
// choices). Whatever the row, the service accepts one create at most, the
// register ends holding what the service made, and a call that made
// nothing leaves the next one free to create exactly one.
//
// The parcels' roads are here; those that move money or a record (the
// commission claim and the rejection of a return, the KSeF hand-over, the
// stock quantity push) are in money_roads.h, the offer creates in
// offer_roads.h, and what every road shares in paid_road.h.

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "db/database.h"
#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_pickup_fake.h"
#include "fakes/allegro_shipping_fake.h"
#include "fakes/erli_fake.h"
#include "fakes/erli_shipping_fake.h"
#include "fakes/inpost_merchant_fake.h"
#include "fakes/manual_clock.h"
#include "fakes/shipx_fake.h"
#include "integrations/allegro/pickups.h"
#include "integrations/allegro/shipping.h"
#include "integrations/erli/client.h"
#include "integrations/erli/parcels.h"
#include "integrations/inpost_merchant/shipment.h"
#include "integrations/inpost_merchant/sync.h"
#include "integrations/inpost_shipx/allegro_shipment.h"
#include "integrations/inpost_shipx/return_label.h"
#include "integrations/inpost_shipx/return_label_fixture.h"
#include "integrations/inpost_shipx/shipment_flow.h"
#include "platform/secret_protect.h"
#include "server/account/account_request.h"
#include "support/integration_http.h"
#include "support/test_child.h"

#include "money_roads.h"
#include "offer_roads.h"
#include "paid_road.h"

namespace kx::paid_roads {
namespace {

// A bound on every wait for another thread or process: reached only when
// a road misbehaves (a second call that waits instead of failing).
constexpr std::chrono::seconds kBound{20};
// The client time-out of a call whose reply comes later than that.
constexpr milliseconds kShortTimeout{2000};

// ---- Allegro shipment management: one order, and the bulk command -------

class AllegroShipmentRoad : public Road {
 public:
  // The same order goes through one of two commands. The flag also decides which read comes before
  // the create and whether the road can take a client or choices, so the two variants skip
  // different rows.
  explicit AllegroShipmentRoad(bool bulk) : bulk_(bulk) {}
  void start(Database& database) override {
    allegro_ = std::make_unique<fakes::AllegroFake>();
    shipping_ = std::make_unique<fakes::AllegroShippingFake>(allegro_->server());
    app_settings_set(database, "srv_user_id", "owner-a");
    testing::exec(database,
                  "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
                  "(1, 'sklep', 'form-1', 'allegro', 'owner-a')");
  }
  Where where(const std::filesystem::path& folder) const override { return {folder, allegro_->base_url()}; }
  Answer call(Database& database, const Where& where, int choices) const override {
    fakes::ManualClock clock;
    allegro::AllegroShippingServices services;
    services.api_base = where.base;
    services.client_identification = "kartonix-test";
    services.data_dir = where.folder;
    services.clock = &clock;
    services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
    // The bulk command gets neither a client nor choices, so where.timeout and choices have no
    // effect in this branch; takes_client() and takes_choices() keep the rows that need them away.
    if (bulk_) {
      auto outcomes = allegro::allegro_create_shipments_for_orders(services, database, "sklep", {{"form-1", 1}});
      if (!outcomes) return answer_of(outcomes);
      if (outcomes->size() != 1) return Answer{false, {}, "outcomes: " + std::to_string(outcomes->size())};
      const auto& outcome = outcomes->front();
      if (outcome.shipment_id) return Answer{true, {}, "ok"};
      // The bulk reply gives each order words, not codes: the words of the
      // two codes stand for them here.
      const std::string text = outcome.error.value_or("");
      // With good() "shipment" and platform() "allegro" the codes are err_shipment_in_progress and
      // err_shipment_unresolved_allegro. Both optionals hold a value here, as this road keeps the
      // base class's answers, so they can be dereferenced.
      const std::pair<std::string_view, std::string> words[] = {
          {"Przesyłka dla tego zamówienia jest właśnie tworzona", *in_progress()},
          {"Allegro nie potwierdziło, czy przesyłka powstała", *unresolved()}};
      // Only the start is compared, so the wording may go on after it. Words that match neither
      // start fall through with an empty notice, which then fails the test's comparison and prints
      // the text.
      for (const auto& [start, notice] : words)
        if (text.starts_with(start)) return Answer{false, notice, text};
      return Answer{false, {}, text};
    }
    nlohmann::json input = {
        {"deliveryMethodId", "own"},
        {"packages", {{{"type", "PACKAGE"}, {"weight", {{"value", choices ? 3.0 : 1.0}, {"unit", "KILOGRAMS"}}}}}}};
    // Without a time-out in `where` this is the usual integration client; row d_Late passes 2000
    // ms and gets a client made for it.
    const HttpClient client = client_for(where, integration_http_client().value());
    return answer_of(allegro::allegro_create_shipment_command(services, database, client, "sklep", "token-a",
                                                              {"form-1", 1, std::move(input), std::nullopt}));
  }
  fakes::LoopbackServer& service() override { return allegro_->server(); }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "POST" && request.path == "/shipment-management/shipments/create-commands";
  }
  // The single call reads the checkout form's delivery, the bulk one the
  // delivery proposal, before the create.
  bool is_early(const RecordedRequest& request) const override {
    // Row b holds this read, so the second call arrives before the first has sent its create and
    // must be turned away without asking the service.
    return request.method == "GET" &&
           request.path == (bulk_ ? "/shipment-management/delivery-proposals/form-1" : "/order/checkout-forms/form-1");
  }
  std::size_t accepted() const override { return shipping_->create_commands(); }
  std::vector<std::string> made() const override { return sorted(shipping_->shipment_ids()); }
  std::vector<std::string> registered(Database& database) const override {
    return column(database,
                  "SELECT external_shipment_id FROM shipments WHERE order_db_id = 1 AND provider = "
                  "'allegro_wza'");
  }
  bool takes_client() const override { return !bulk_; }
  bool takes_choices() const override { return !bulk_; }
  std::string no_choices_reason() const override { return "it sends Allegro's proposal"; }
  std::string platform() const override { return "allegro"; }

 private:
  bool bulk_;
  std::unique_ptr<fakes::AllegroFake> allegro_;
  std::unique_ptr<fakes::AllegroShippingFake> shipping_;
};

// ---- ShipX: the shipment flow, the shipment of an Allegro order, the
// return label -------------------------------------------------------------

class ShipxRoadBase : public Road {
 public:
  // Shared by the three ShipX roads, which differ in start() and call(). The derived start() fills
  // shipx_; until then the methods that reach through it must not be called.
  fakes::LoopbackServer& service() override { return shipx_->server(); }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "POST" && request.path == shipx_->create_path();
  }
  std::size_t accepted() const override { return shipx_->shipments().size(); }
  std::vector<std::string> made() const override {
    std::vector<std::string> ids;
    for (const auto& shipment : shipx_->shipments()) ids.push_back(std::to_string(shipment.id));
    return sorted(ids);
  }
  std::vector<std::string> registered(Database& database) const override {
    return column(database,
                  "SELECT external_shipment_id FROM shipments WHERE order_db_id = 1 AND provider = "
                  "'inpost_shipx'");
  }
  std::string platform() const override { return "shipx"; }

 protected:
  std::unique_ptr<fakes::ShipxFake> shipx_;
};

// Calls the shipment flow directly with a plan. It keeps the base class's is_early(), so row b
// holds the create itself: the second call must fail while the first one's create is on its way
// and not yet accepted.
class ShipxFlowRoad : public ShipxRoadBase {
 public:
  void start(Database& database) override {
    shipx_ = std::make_unique<fakes::ShipxFake>();
    app_settings_set(database, "srv_user_id", "u-1");
    testing::exec(database, testing::kShipxTestOrder);
  }
  Where where(const std::filesystem::path& folder) const override { return {folder, shipx_->base_url()}; }
  Answer call(Database& database, const Where& where, int choices) const override {
    fakes::ManualClock clock;
    const HttpClient client = client_for(where, integration_http_client().value());
    const shipx::ShipxSession session{client, where.base, "shipx-token", "4242", clock, nullptr};
    auto plan = testing::shipx_test_plan(where.folder);
    plan.body["parcels"] = {{{"template", choices ? "medium" : "small"}}};
    return answer_of(shipx::shipx_run_shipment(database, session, plan, testing::shipx_test_texts()));
  }
};

class ShipxAllegroOrderRoad : public ShipxRoadBase {
 public:
  void start(Database& database) override {
    shipx_ = std::make_unique<fakes::ShipxFake>();
    allegro_ = std::make_unique<fakes::AllegroShippingFake>();
    app_settings_set(database, "srv_user_id", "u-1");
    testing::exec(database, testing::kShipxTestOrder);
    testing::exec(database,
                  "INSERT INTO order_delivery_overrides (order_db_id, first_name, last_name, street, city, zip_code, "
                  "country_code, phone, updated_at) VALUES (1, 'Anna', 'Nowak', 'ul. 3 Maja 5', 'Kraków', '30-001', "
                  "'PL', '+48 600-100-200', '2026-03-01T10:00:00+00:00');"
                  "INSERT INTO integrations (integration_id, login, owner, platform, status, access_token, "
                  "refresh_token, expires_at) VALUES ('9', 'Sklep Testowy', 'u-1', 'inpost', NULL, 'shipx-token', "
                  "'', 99999999999)");
  }
  Where where(const std::filesystem::path& folder) const override {
    return {folder, shipx_->base_url(), allegro_->base_url()};
  }
  Answer call(Database& database, const Where& where, int choices) const override {
    fakes::ManualClock clock;
    allegro::AllegroShippingServices allegro;
    allegro.api_base = where.second_base;
    allegro.client_identification = "kartonix-test";
    allegro.data_dir = where.folder;
    allegro.clock = &clock;
    allegro.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
    // The ShipX token is the stored one: the account server is never asked.
    const AccountServer server{"http://127.0.0.1:9", database};
    const shipx::InpostShipmentServices services{server, where.base, allegro};
    shipx::CreateInpostShipmentRequest request;
    request.login = "sklep";
    request.order_id = "form/1:a";
    request.order_db_id = 1;
    request.weight_kg = choices ? 5.0 : 2.0;
    return answer_of(shipx::create_inpost_shipment(services, database, request));
  }
  // The organisation of the token comes first.
  bool is_early(const RecordedRequest& request) const override {
    return request.method == "GET" && request.path == "/v1/organizations";
  }
  bool takes_client() const override { return false; }

 private:
  std::unique_ptr<fakes::AllegroShippingFake> allegro_;
};

// The register's side is a file name on the return case and not a shipment row, so made() and
// registered() are both overridden to speak of labels. The create itself is still a ShipX
// shipment, counted by the base class.
class ReturnLabelRoad : public ShipxRoadBase {
 public:
  void start(Database& database) override {
    shipx_ = std::make_unique<fakes::ShipxFake>();
    app_settings_set(database, "srv_user_id", "u-1");
    testing::exec(database, testing::kReturnLabelCase);
  }
  Where where(const std::filesystem::path& folder) const override { return {folder, shipx_->base_url()}; }
  Answer call(Database& database, const Where& where, int choices) const override {
    fakes::ManualClock clock;
    const AccountServer server{"http://127.0.0.1:9", database};
    const shipx::ReturnLabelServices services{server, where.base, where.folder, clock};
    auto request = testing::return_label_request();
    request.weight_kg = choices ? 4.0 : 1.0;
    return answer_of(shipx::shipx_create_return_label(services, database, request));
  }
  bool is_early(const RecordedRequest& request) const override {
    return request.method == "GET" && request.path == "/v1/organizations";
  }
  // The case holds the label of the shipment it was made from.
  std::vector<std::string> made() const override {
    std::vector<std::string> labels;
    // A shipment with id 7 is expected as zwrot_RMA-42_7.pdf. The shipment id in the name is what
    // ties the label to the create that made it.
    for (const auto& id : ShipxRoadBase::made()) labels.push_back("zwrot_RMA-42_" + id + ".pdf");
    return labels;
  }
  std::vector<std::string> registered(Database& database) const override {
    std::vector<std::string> labels;
    // The case has a single label column, so a second shipment made for it would leave made() one
    // entry longer than this list.
    for (const auto& path : column(database, "SELECT return_label_path FROM customer_returns WHERE id = 42"))
      labels.push_back(std::filesystem::path(path).filename().string());
    return labels;
  }
  bool takes_client() const override { return false; }
  std::string good() const override { return "return_label"; }
};

// ---- InPost merchant platform -------------------------------------------

class MerchantRoad : public Road {
 public:
  void start(Database& database) override {
    merchant_ = std::make_unique<fakes::InpostMerchantFake>();
    app_settings_set(database, "srv_user_id", "owner-a");
    testing::exec(database,
                  "INSERT INTO integrations (integration_id, login, owner, platform, access_token, "
                  "refresh_token, expires_at) VALUES ('im-org-1', 'org-1', 'owner-a', 'inpost_merchant', "
                  "'stored', 'r', 99999999999)");
    // im-1 goes to a parcel locker (im-2 brings a parcel of its own); the
    // orders come in through the synchronisation.
    merchant_->seed_orders("org-1", 3);
    fakes::ManualClock clock;
    inpost_merchant::MerchantSyncServices sync;
    sync.api_base = merchant_->base_url();
    sync.shipx_base = merchant_->base_url();
    sync.clock = &clock;
    sync.token_source = [](std::string_view login) -> StepResult<std::string> { return "token-" + std::string(login); };
    auto synced = inpost_merchant::inpost_merchant_sync_orders(database, sync,
                                                               inpost_merchant::inpost_merchant_sync_client(), {});
    // A failure ends start() only, with the reason printed; being fatal inside SetUp(), it also
    // keeps the test body from running.
    ASSERT_TRUE(synced) << synced.error().debug();
    // Drops the synchronisation's requests from the record, so the counts of a row see only what
    // its calls sent.
    merchant_->server().clear_requests();
  }
  Where where(const std::filesystem::path& folder) const override { return {folder, merchant_->base_url()}; }
  Answer call(Database& database, const Where& where, int choices) const override {
    fakes::ManualClock clock;
    inpost_merchant::MerchantShipmentServices services;
    services.api_base = where.base;
    services.data_dir = where.folder;
    services.clock = &clock;
    services.token_source = [](std::string_view account) -> StepResult<std::string> {
      return "token-" + std::string(account);
    };
    inpost_merchant::CreateInpostMerchantShipmentRequest request;
    request.account = "org-1";
    request.order_id = "im-1";
    request.order_db_id = order_db_id(database);
    request.weight_kg = choices ? 3.0 : 1.0;
    const HttpClient client = client_for(where, inpost_merchant::inpost_merchant_shipment_client());
    return answer_of(inpost_merchant::create_inpost_merchant_shipment(database, services, client, request));
  }
  fakes::LoopbackServer& service() override { return merchant_->server(); }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "POST" && request.path == "/shipping/v2/organizations/org-1/shipments";
  }
  std::size_t accepted() const override { return merchant_->created_tracking_numbers().size(); }
  std::vector<std::string> made() const override { return sorted(merchant_->created_tracking_numbers()); }
  std::vector<std::string> registered(Database& database) const override {
    return column(database,
                  "SELECT tracking_number FROM shipments WHERE provider = 'inpost_merchant' AND "
                  "order_db_id = " +
                      std::to_string(order_db_id(database)));
  }
  std::string platform() const override { return "inpost_merchant"; }

 private:
  static std::int64_t order_db_id(Database& database) {
    return testing::query_i64(database, "SELECT id FROM orders WHERE external_order_id = 'im-1'");
  }
  std::unique_ptr<fakes::InpostMerchantFake> merchant_;
};

// ---- Erli ------------------------------------------------------------------

class ErliRoad : public Road {
 public:
  void start(Database& database) override {
    shop_ = std::make_unique<fakes::ErliFake>();
    parcels_ = std::make_unique<fakes::ErliShippingFake>(*shop_);
    app_settings_set(database, "srv_user_id", "owner-a");
    testing::exec(database,
                  "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
                  "(1, 'shop', 'E-100', 'erli', 'owner-a')");
  }
  Where where(const std::filesystem::path& folder) const override {
    return {folder, shop_->base_url(), {}, shop_->key()};
  }
  Answer call(Database& database, const Where& where, int choices) const override {
    fakes::ManualClock clock;
    erli::ErliServices services;
    services.api_base = where.base;
    services.clock = &clock;
    services.token_source = [key = where.key](std::string_view) -> StepResult<std::string> { return key; };
    erli::CreateErliParcelRequest request;
    request.account = "shop";
    request.order_id = "E-100";
    request.order_db_id = 1;
    request.shipping_type_id = "inpost_courier";
    request.length_cm = 30;
    request.width_cm = 20;
    request.height_cm = 10;
    request.weight_kg = choices ? 2.5 : 1.2;
    const HttpClient client = client_for(where, erli::erli_http_client());
    return answer_of(erli::create_erli_parcel(database, services, where.folder, client, request));
  }
  fakes::LoopbackServer& service() override { return shop_->server(); }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "POST" && request.path == "/shipping/parcels/";
  }
  std::size_t accepted() const override { return parcels_->parcels().size(); }
  std::vector<std::string> made() const override {
    std::vector<std::string> ids;
    for (const auto& parcel : parcels_->parcels()) ids.push_back(erli::erli_id_text(&parcel["id"]));
    return sorted(ids);
  }
  std::vector<std::string> registered(Database& database) const override {
    return column(database, "SELECT external_shipment_id FROM shipments WHERE order_db_id = 1 AND provider = 'erli'");
  }
  std::string platform() const override { return "erli"; }

 private:
  std::unique_ptr<fakes::ErliFake> shop_;
  std::unique_ptr<fakes::ErliShippingFake> parcels_;
};

// ---- Allegro courier pickup -----------------------------------------------

class PickupRoad : public Road {
 public:
  void start(Database& database) override {
    allegro_ = std::make_unique<fakes::AllegroFake>();
    pickups_ = std::make_unique<fakes::AllegroPickupFake>(allegro_->server());
    app_settings_set(database, "srv_user_id", "owner-a");
    // A pickup collects shipments that exist already, so S1 and S2 are stored beforehand; the
    // thing counted by this road is the courier's booking, not those two.
    testing::exec(database,
                  "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
                  "(1, 'sklep', 'F1', 'allegro', 'owner-a');"
                  "INSERT INTO shipments (owner, order_db_id, marketplace, provider, external_shipment_id) VALUES "
                  "('owner-a', 1, 'allegro', 'allegro_wza', 'S1'), ('owner-a', 1, 'allegro', 'allegro_wza', 'S2')");
  }
  Where where(const std::filesystem::path& folder) const override { return {folder, allegro_->base_url()}; }
  Answer call(Database& database, const Where& where, int choices) const override {
    fakes::ManualClock clock;
    allegro::AllegroPickupServices services;
    services.endpoints = {where.base, "https://allegro.example", "kartonix-test"};
    services.clock = &clock;
    services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
    allegro::CreatePickupRequest request;
    request.login = "sklep";
    request.shipment_ids = {"S1", "S2"};
    request.date = "2026-03-02";
    // The day stays the same and the window moves from 09:00-12:00 to 12:00-16:00, which is enough
    // for the stored pickup not to answer the second call.
    request.min_time = choices ? "12:00" : "09:00";
    request.max_time = choices ? "16:00" : "12:00";
    request.address = {{"name", "Magazyn"}};
    return answer_of(allegro::allegro_create_pickup(database, services, request));
  }
  fakes::LoopbackServer& service() override { return allegro_->server(); }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "POST" && request.path == "/shipment-management/pickups/create-commands";
  }
  // Counts accepted commands, while made() counts confirmed bookings: a command that was accepted
  // and not confirmed would show as a difference between the two columns.
  std::size_t accepted() const override { return pickups_->accepted_commands(); }
  // The stand-in names its bookings "PICKUP-1", ... as it confirms them.
  std::vector<std::string> made() const override {
    std::vector<std::string> ids;
    for (std::size_t n = 1; n <= pickups_->confirmed_bookings(); ++n) ids.push_back("PICKUP-" + std::to_string(n));
    return sorted(ids);
  }
  std::vector<std::string> registered(Database& database) const override {
    return column(database, "SELECT pickup_id FROM pickups");
  }
  bool takes_client() const override { return false; }
  // A stored pickup answers only for its own day and window.
  std::string settled_other_choices_notice() const override { return "err_pickup_already_booked"; }
  std::string good() const override { return "pickup"; }
  std::string platform() const override { return "allegro"; }

 private:
  std::unique_ptr<fakes::AllegroFake> allegro_;
  std::unique_ptr<fakes::AllegroPickupFake> pickups_;
};

// ---- the table ---------------------------------------------------------------

enum class RoadName {
  // The position is a value in use: a killed child gets it as a number and casts it back. A new
  // road needs an entry here, a case in make_road() and in road_label(), and a place in the list
  // at the end of the file, without which it is not run.
  AllegroShipment,
  AllegroBulk,
  Shipx,
  ShipxAllegroOrder,
  Merchant,
  Erli,
  Pickup,
  ReturnLabel,
  CommissionClaim,
  ReturnRefund,
  ReturnRejection,
  KsefHandOver,
  KsefHandOverAfterSync,
  StockPush,
  AllegroOffer,
  AllegroOfferLagging,
  ErliOffer,
  ErliOfferLagging,
  InpostOffer,
  InpostOfferLagging,
};

// Returns a road that is made but not started, which is all a child needs for call(). There is no
// default case, so a compiler that checks enum switches can point at a road left out.
std::unique_ptr<Road> make_road(RoadName name) {
  switch (name) {
    case RoadName::AllegroShipment: return std::make_unique<AllegroShipmentRoad>(false);
    case RoadName::AllegroBulk: return std::make_unique<AllegroShipmentRoad>(true);
    case RoadName::Shipx: return std::make_unique<ShipxFlowRoad>();
    case RoadName::ShipxAllegroOrder: return std::make_unique<ShipxAllegroOrderRoad>();
    case RoadName::Merchant: return std::make_unique<MerchantRoad>();
    case RoadName::Erli: return std::make_unique<ErliRoad>();
    case RoadName::Pickup: return std::make_unique<PickupRoad>();
    case RoadName::ReturnLabel: return std::make_unique<ReturnLabelRoad>();
    case RoadName::CommissionClaim: return std::make_unique<CommissionClaimRoad>();
    case RoadName::ReturnRefund: return std::make_unique<ReturnRefundRoad>();
    case RoadName::ReturnRejection: return std::make_unique<ReturnRejectionRoad>();
    case RoadName::KsefHandOver: return std::make_unique<KsefHandOverRoad>(false);
    case RoadName::KsefHandOverAfterSync: return std::make_unique<KsefHandOverRoad>(true);
    case RoadName::StockPush: return std::make_unique<StockPushRoad>();
    case RoadName::AllegroOffer: return std::make_unique<AllegroOfferRoad>(false);
    case RoadName::AllegroOfferLagging: return std::make_unique<AllegroOfferRoad>(true);
    case RoadName::ErliOffer: return std::make_unique<ErliOfferRoad>(false);
    case RoadName::ErliOfferLagging: return std::make_unique<ErliOfferRoad>(true);
    case RoadName::InpostOffer: return std::make_unique<InpostOfferRoad>(false);
    case RoadName::InpostOfferLagging: return std::make_unique<InpostOfferRoad>(true);
  }
  return nullptr;
}

// The label becomes part of a test name, where GoogleTest accepts letters, digits and underscores
// and wants no name twice, so two variants of one class need labels of their own.
std::string road_label(RoadName name) {
  switch (name) {
    case RoadName::AllegroShipment: return "AllegroShipment";
    case RoadName::AllegroBulk: return "AllegroBulk";
    case RoadName::Shipx: return "Shipx";
    case RoadName::ShipxAllegroOrder: return "ShipxAllegroOrder";
    case RoadName::Merchant: return "Merchant";
    case RoadName::Erli: return "Erli";
    case RoadName::Pickup: return "Pickup";
    case RoadName::ReturnLabel: return "ReturnLabel";
    case RoadName::CommissionClaim: return "CommissionClaim";
    case RoadName::ReturnRefund: return "ReturnRefund";
    case RoadName::ReturnRejection: return "ReturnRejection";
    case RoadName::KsefHandOver: return "KsefHandOver";
    case RoadName::KsefHandOverAfterSync: return "KsefHandOverAfterSync";
    case RoadName::StockPush: return "StockPush";
    case RoadName::AllegroOffer: return "AllegroOffer";
    case RoadName::AllegroOfferLagging: return "AllegroOfferLagging";
    case RoadName::ErliOffer: return "ErliOffer";
    case RoadName::ErliOfferLagging: return "ErliOfferLagging";
    case RoadName::InpostOffer: return "InpostOffer";
    case RoadName::InpostOfferLagging: return "InpostOfferLagging";
  }
  return "?";
}

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the enum's
// number in its messages.
void PrintTo(RoadName name, std::ostream* out) { *out << road_label(name); }

// A row's index is the test parameter and its name the end of the test name. The rows without a
// loss do not go through lost(): their first call is disturbed by other means than the reply of an
// accepted create.
constexpr Row kRows[] = {
    {"a_Together", Step::Together},
    {"b_Early", Step::Early},
    {"c_Killed", Step::Killed},
    {"cf_KilledOtherChoices", Step::Killed, Loss::None, true},
    {"d_Reset", Step::Lost, Loss::Reset},
    {"df_ResetOtherChoices", Step::Lost, Loss::Reset, true},
    {"d_CutBody", Step::Lost, Loss::CutBody},
    {"df_CutBodyOtherChoices", Step::Lost, Loss::CutBody, true},
    {"d_Garbage", Step::Lost, Loss::Garbage},
    {"df_GarbageOtherChoices", Step::Lost, Loss::Garbage, true},
    {"d_Late", Step::Lost, Loss::Late},
    {"df_LateOtherChoices", Step::Lost, Loss::Late, true},
    {"d_ResetThenUnasked", Step::Unasked, Loss::Reset},
    {"e_ServerError", Step::Refused},
    {"ef_ServerErrorOtherChoices", Step::Refused, Loss::None, true},
};

std::optional<std::string> skip_reason(const Road& road, const Row& row) {
  if (row.loss == Loss::Late && !road.takes_client())
    return "the road builds its own client of a long time-out: no short one can be given to it";
  if (row.other_choices && !road.takes_choices())
    return "the call has no choices of its own: " + road.no_choices_reason();
  return road.not_applying(row);
}

// Counts what other threads did and opens once; every wait is bounded.
class Signal {
 public:
  void count() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool wait_count(std::size_t count) {
    std::unique_lock lock(mutex_);
    // False when kBound, 20 seconds, passes first. The comparison is at-least, so a further count
    // arriving before the waiter wakes does no harm.
    return changed_.wait_for(lock, kBound, [&] { return count_ >= count; });
  }
  // There is no way back to closed: a hold entered after open() returns at once, which lets
  // TearDown() release whatever still comes in.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Counts itself, then waits for open(), unless another caller is held
  // already: then it opens for both. Two calls at the held request is what
  // the row looks for, and holding the second would only wait out the bound.
  void hold_first() {
    // The old count decides: the first caller sees 0 and waits, the second sees 1, opens and finds
    // its own wait already satisfied. The result of the wait is ignored, so after the bound a held
    // request simply goes on.
    std::unique_lock lock(mutex_);
    if (count_++ > 0) open_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kBound, [&] { return open_; });
  }
  // Counts itself, then waits for open().
  void hold() {
    // Unlike hold_first(), a second caller does not open: only the test does, once its call has
    // given up.
    std::unique_lock lock(mutex_);
    ++count_;
    changed_.notify_all();
    changed_.wait_for(lock, kBound, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t count_ = 0;
  bool open_ = false;
};

// The reply of a create the stand-in accepted, as the row loses it.
FakeReply lost(Loss loss, FakeReply reply, Signal& late) {
  switch (loss) {
    case Loss::Reset: return FakeReply::reset();
    case Loss::CutBody: reply.drop_connection = true; return reply;
    case Loss::Garbage: {
      FakeReply garbage;
      constexpr char kBytes[] = "\x16\x03\x01\x02\x00 garbage \xff\xfe\r\n\r\n";
      garbage.garbage.assign(kBytes, sizeof kBytes - 1);  // the NUL among them too
      return garbage;
    }
    // The caller's 2-second time-out ends well before the 20-second bound of hold(), so the client
    // gives up first and the reply comes too late for it.
    case Loss::Late: late.hold(); return reply;  // opened once the call gave up
    case Loss::None: return reply;
  }
  return reply;
}

// These carry the road and the fields of Where to the child. The time-out has none: a killed call
// runs with the road's usual client.
constexpr const char* kChildRoad = "KX_PAID_ROAD";
constexpr const char* kChildFolder = "KX_PAID_FOLDER";
constexpr const char* kChildBase = "KX_PAID_BASE";
constexpr const char* kChildSecondBase = "KX_PAID_SECOND_BASE";
constexpr const char* kChildKey = "KX_PAID_KEY";

// An unset variable becomes empty text, since building a std::string from a null pointer is
// undefined. Empty is the right value for a road without a second base or a key.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The body of a killed call: started only by row c (skipped in a normal
// run), it calls the road until it is killed.
TEST(PaidRoadChild, DISABLED_Call) {
  // Read without environment(), because here unset has a meaning of its own: with no road or
  // folder the test was not started by kill_at_acceptance() and skips.
  const char* road = std::getenv(kChildRoad);
  const char* folder = std::getenv(kChildFolder);
  if (!road || !folder) GTEST_SKIP();
  const Where where{folder, environment(kChildBase), environment(kChildSecondBase), environment(kChildKey)};
  // The same keys folder and database file that SetUp() used in the parent, so the child's attempt
  // is written where the next call will look for it.
  set_default_secret_key_dir(where.folder / "keys");
  auto database = testing::open_migrated(where.folder / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  const Answer answer = make_road(static_cast<RoadName>(std::atoi(road)))->call(*database, where, 0);
  ADD_FAILURE() << "the call was not killed: " << answer.text;
}

class PaidRoads : public ::testing::TestWithParam<std::tuple<RoadName, std::size_t>> {
 protected:
  void SetUp() override {
    road_ = make_road(std::get<0>(GetParam()));
    if (auto reason = skip_reason(*road_, kRows[std::get<1>(GetParam())])) GTEST_SKIP() << *reason;
    set_default_secret_key_dir(folder_.path() / "keys");
    database_ = testing::open_migrated(folder_.path() / "dorvantel.db");
    ASSERT_NE(database_, nullptr);
    road_->start(*database_);
    where_ = road_->where(folder_.path());
  }
  void TearDown() override {
    // Nothing the stand-in holds outlives the test.
    signal_->open();
    if (road_ && database_) {
      road_->service().set_request_gate({});
      road_->service().set_reply_filter({});
    }
  }

  Answer call(int choices, std::optional<milliseconds> timeout = std::nullopt) {
    Where where = where_;
    where.timeout = timeout;
    return road_->call(*database_, where, choices);
  }
  std::size_t creates_sent() {
    std::size_t count = 0;
    for (const auto& request : road_->service().requests()) count += road_->is_create(request) ? 1 : 0;
    return count;
  }
  // The columns: the creates the stand-in accepted, and the register
  // holding what the service made (`made` things of it).
  void expect_columns(std::size_t accepted, std::size_t made, const char* when) {
    // The third check compares ids, not numbers: both lists come sorted, so a register holding the
    // id of something else than what was made fails even though the counts agree.
    EXPECT_EQ(road_->accepted(), accepted) << "column accepted, " << when;
    EXPECT_EQ(road_->made().size(), made) << "column made, " << when;
    EXPECT_EQ(road_->registered(*database_), road_->made()) << "column register, " << when;
  }
  // A failure with the notice, or any failure where the road has none.
  void expect_failed_with(const Answer& answer, const std::optional<std::string>& notice, const char* when) {
    EXPECT_FALSE(answer.ok) << when;
    if (notice) {
      EXPECT_EQ(answer.notice, *notice) << when << ": " << answer.text;
    }
  }
  // After a kill or a lost reply, a stand-in whose listing lags: the call
  // cannot see what was made, so it sends nothing and says so; then the
  // listing catches up.
  void meet_the_lag(const char* when) {
    // Roads with an up-to-date listing leave here, and so do the Erli offers, whose lags() is
    // false even in the lagging variant.
    if (!road_->lags()) return;
    // The call below uses the first choices even in the rows with other choices, so the changed
    // ones are first met after the catch-up. One accepted create is taken for granted, so this
    // does not fit a row where nothing was made.
    const std::size_t creates = creates_sent();
    expect_failed_with(call(0), road_->unresolved(), when);
    EXPECT_EQ(creates_sent(), creates) << when << " sent a create";
    EXPECT_EQ(road_->accepted(), 1u) << "column accepted, " << when;
    road_->catch_up();
  }

  // The call after a kill or a lost reply found the thing made: it answers
  // with it, or, with changed choices, as the road words that clash.
  void expect_settled(const Answer& answer, bool other_choices, const char* when) {
    // An empty notice means success is expected. On row cf_KilledOtherChoices PickupRoad must fail
    // with err_pickup_already_booked, while a road that keeps the default must answer ok with the
    // earlier thing.
    const std::string notice = other_choices ? road_->settled_other_choices_notice() : std::string();
    if (notice.empty()) {
      EXPECT_TRUE(answer.ok) << when << ": " << answer.text;
    } else {
      expect_failed_with(answer, notice, when);
    }
  }

  void kill_at_acceptance();

  testing::TempFolder folder_;
  std::shared_ptr<Database> database_;
  std::unique_ptr<Road> road_;
  Where where_;
  std::shared_ptr<Signal> signal_ = std::make_shared<Signal>();
};

void PaidRoads::kill_at_acceptance() {
  std::atomic<pid_t> child{0};
  std::atomic<bool> killed{false};
  // The stand-in has taken the create; the child dies before its reply goes out.
  road_->service().set_reply_filter([&](const RecordedRequest& request, FakeReply reply) {
    if (road_->is_create(request) && !killed.exchange(true)) {
      // The child may reach its create before the parent has its pid stored, so the filter waits
      // for it. The count bounds the wait; if it runs out, nothing is killed and the last
      // assertion here reports it.
      for (int spin = 0; child.load() <= 0 && spin < 100000000; ++spin) std::this_thread::yield();
      // The check matters: kill() with 0 would signal the parent's whole process group.
      if (child.load() > 0) kill(child.load(), SIGKILL);
    }
    return reply;
  });
  const pid_t pid = testing::spawn_test_child("PaidRoadChild.DISABLED_Call",
                                              {{kChildRoad, std::to_string(static_cast<int>(std::get<0>(GetParam())))},
                                               {kChildFolder, where_.folder.string()},
                                               {kChildBase, where_.base},
                                               {kChildSecondBase, where_.second_base},
                                               {kChildKey, where_.key}},
                                              child);
  ASSERT_GT(pid, 0);
  // Waits until the child is gone, so the calls that follow meet no second process at the
  // database. Only then is the filter removed, which refers to the locals above.
  const int status = testing::wait_test_child(pid);
  road_->service().set_reply_filter({});
  // Proves the row tested what it claims: a child that returned or failed early would leave an
  // ordinary finished call, not an interrupted one. As this assertion leaves only the helper, the
  // caller asks HasFatalFailure().
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
}

// The rows c to e share one shape: a first call with choices 0 that the step disturbs, a look at
// what was accepted, then a next call that must end with one thing made and registered. In
// Together and Early the second call overlaps the first instead.
TEST_P(PaidRoads, OneCreateAtMost) {
  const Row& row = kRows[std::get<1>(GetParam())];
  const int next_choices = row.other_choices ? 1 : 0;
  auto signal = signal_;
  auto& service = road_->service();

  switch (row.step) {
    case Step::Together: {
      // Both calls start at once; the stand-in holds every create until one
      // call has answered.
      service.set_request_gate([this, signal](const RecordedRequest& request) -> std::optional<FakeReply> {
        if (road_->is_create(request)) signal->hold_first();
        return std::nullopt;
      });
      // A barrier: each thread announces itself and spins until both are there, so neither call
      // gets a head start from thread creation.
      std::atomic<int> ready{0};
      Signal answered;
      Answer answers[2];
      std::vector<std::jthread> calls;
      for (int index = 0; index < 2; ++index) {
        calls.emplace_back([&, index] {
          ++ready;
          while (ready.load() < 2) std::this_thread::yield();
          answers[index] = call(0);
          answered.count();
        });
      }
      // The refused call has to return while the other is still held. If both get as far as their
      // create, hold_first() lets both go and the accepted column can show two.
      EXPECT_TRUE(answered.wait_count(1)) << "neither call answered while the other was at its create";
      // Opened before the join: otherwise the held call would sit out the 20 seconds.
      signal->open();
      calls.clear();
      const int succeeded = (answers[0].ok ? 1 : 0) + (answers[1].ok ? 1 : 0);
      const auto in_progress_answer = [&](const Answer& answer) {
        // A road without a code for this counts any failure as in progress. One success and one
        // such failure are required, so two successes fail here even if the service made one
        // thing.
        return !answer.ok && (!road_->in_progress() || answer.notice == *road_->in_progress());
      };
      const int in_progress = (in_progress_answer(answers[0]) ? 1 : 0) + (in_progress_answer(answers[1]) ? 1 : 0);
      EXPECT_EQ(succeeded, 1) << answers[0].text << " / " << answers[1].text;
      EXPECT_EQ(in_progress, 1) << answers[0].text << " / " << answers[1].text;
      expect_columns(1, 1, "after both calls");
      break;
    }
    case Step::Early: {
      service.set_request_gate([this, signal](const RecordedRequest& request) -> std::optional<FakeReply> {
        if (road_->is_early(request)) signal->hold_first();
        return std::nullopt;
      });
      Answer first;
      // The answer is declared before the thread, so the thread's destructor joins while the
      // answer still exists.
      std::jthread first_call([&] { first = call(0); });
      if (!signal->wait_count(1)) {
        // Opened before leaving, because FAIL() returns and the destructor of first_call then
        // waits for the call to end.
        signal->open();
        FAIL() << "the first call never reached the held request";
      }
      // Taken while the first call is held, so it can send nothing more and any growth is the
      // second call's.
      const std::size_t sent = service.requests().size();
      const Answer second = call(0);
      expect_failed_with(second, road_->in_progress(), "the second call");
      EXPECT_EQ(service.requests().size(), sent) << "the second call sent something";
      signal->open();
      // Joined before the answer is read, and before the columns, which the first call may still
      // be filling until then.
      first_call.join();
      EXPECT_TRUE(first.ok) << first.text;
      expect_columns(1, 1, "after both calls");
      break;
    }
    case Step::Killed: {
      kill_at_acceptance();
      if (HasFatalFailure()) return;
      EXPECT_EQ(road_->accepted(), 1u) << "column accepted, after the kill";
      meet_the_lag("the call while the listing lags after the kill");
      expect_settled(call(next_choices), row.other_choices, "the call after the kill");
      expect_columns(1, 1, "after the call that followed the kill");
      break;
    }
    case Step::Lost:
    case Step::Unasked: {
      // A filter sees the create after it was accepted, the opposite of the gate in row e. The
      // loss is captured by value, and the other requests get their reply unchanged.
      service.set_reply_filter([this, signal, loss = row.loss](const RecordedRequest& request, FakeReply reply) {
        return road_->is_create(request) ? lost(loss, std::move(reply), *signal) : reply;
      });
      // Only Late needs the time-out: 2000 ms pass, the call gives up, and the reply is still
      // held. The other losses end the call by themselves and run with the usual client.
      const Answer first = call(0, row.loss == Loss::Late ? std::optional<milliseconds>(kShortTimeout) : std::nullopt);
      signal->open();
      service.set_reply_filter({});
      expect_failed_with(first, road_->unresolved(), "the call whose reply was lost");
      EXPECT_EQ(road_->accepted(), 1u) << "column accepted, after the lost reply";
      if (row.step == Step::Unasked) {
        const std::size_t creates = creates_sent();
        // The gate answers each request, reads included, so the road cannot find out whether the
        // create went through. It must stay with unresolved and send no second create.
        service.set_request_gate([](const RecordedRequest&) -> std::optional<FakeReply> {
          return FakeReply::json(503, R"({"message":"service unavailable"})");
        });
        const Answer unasked = call(0);
        service.set_request_gate({});
        expect_failed_with(unasked, road_->unresolved(), "the call that could not ask");
        EXPECT_EQ(creates_sent(), creates) << "the call that could not ask sent a create";
        EXPECT_EQ(road_->accepted(), 1u) << "column accepted, after the call that could not ask";
      }
      meet_the_lag("the call while the listing lags after the lost reply");
      expect_settled(call(next_choices), row.other_choices, "the call after the lost reply");
      expect_columns(1, 1, "after the call that followed the lost reply");
      break;
    }
    case Step::Refused: {
      service.set_request_gate([this](const RecordedRequest& request) -> std::optional<FakeReply> {
        if (!road_->is_create(request)) return std::nullopt;
        return FakeReply::json(503, R"({"message":"service unavailable"})");
      });
      const Answer first = call(0);
      service.set_request_gate({});
      // The expected code is unresolved, not a plain refusal: seen from the road, a 5xx does not
      // say whether the create took effect.
      expect_failed_with(first, road_->unresolved(), "the call answered with a 5xx");
      expect_columns(0, 0, "after the 5xx");
      // Allegro's and InPost's offer roads cannot trust an empty listing yet. The extra call must
      // send nothing; then the clock moves kCreateListingLag plus one second on, and the next call
      // may create.
      if (road_->waits_for_the_listing()) {
        const std::size_t creates = creates_sent();
        expect_failed_with(call(next_choices), road_->unresolved(), "the call while the listing may lag");
        EXPECT_EQ(creates_sent(), creates) << "the call while the listing may lag sent a create";
        road_->let_time_pass();
      }
      const Answer next = call(next_choices);
      EXPECT_TRUE(next.ok) << "the call after the 5xx: " << next.text;
      expect_columns(1, 1, "after the call that followed the 5xx");
      break;
    }
  }
}

// Beside the table: the rejection of a case with a refund on record is
// refused before Allegro is asked.
TEST(PaidRoadsRejection, ACaseWithARefundIsRefusedAndNothingIsSent) {
  testing::TempFolder folder;
  auto database = testing::open_migrated(folder.path() / "dorvantel.db");
  ASSERT_NE(database, nullptr);
  ReturnRejectionRoad road;
  road.start(*database);
  // The refund is put on record after start(), which sets the road up, and before the call that
  // must see it.
  ReturnRejectionRoad::refund(*database);
  const Answer answer = road.call(*database, road.where(folder.path()), 0);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.notice, "err_return_reject_refunded") << answer.text;
  // Stricter than the accepted count: not even a read may go out.
  EXPECT_EQ(road.requests_sent(), 0u);
  EXPECT_EQ(road.accepted(), 0u);
  EXPECT_TRUE(road.registered(*database).empty());
}

// 20 roads by 15 rows give 300 cases before skips. The range follows the size of kRows, so a new
// row is picked up by itself, while a new road has to be added to the list.
INSTANTIATE_TEST_SUITE_P(
    Table, PaidRoads,
    ::testing::Combine(::testing::Values(RoadName::AllegroShipment, RoadName::AllegroBulk, RoadName::Shipx,
                                         RoadName::ShipxAllegroOrder, RoadName::Merchant, RoadName::Erli,
                                         RoadName::Pickup, RoadName::ReturnLabel, RoadName::CommissionClaim,
                                         RoadName::ReturnRefund, RoadName::ReturnRejection, RoadName::KsefHandOver,
                                         RoadName::KsefHandOverAfterSync, RoadName::StockPush, RoadName::AllegroOffer,
                                         RoadName::AllegroOfferLagging, RoadName::ErliOffer, RoadName::ErliOfferLagging,
                                         RoadName::InpostOffer, RoadName::InpostOfferLagging),
                       ::testing::Range<std::size_t>(0, std::size(kRows))),
    [](const ::testing::TestParamInfo<PaidRoads::ParamType>& info) {
      // Joins the two labels, so road Erli on row d_Late is named Erli_d_Late and can be picked
      // with a filter.
      return road_label(std::get<0>(info.param)) + "_" + kRows[std::get<1>(info.param)].name;
    });

}  // namespace
}  // namespace kx::paid_roads
