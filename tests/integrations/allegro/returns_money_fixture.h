// A migrated register with the signed-in owner "u-1" and one accepted
// Allegro return case (id 1, order "form-1", three returned lines), the
// Allegro stand-in serving that order's checkout form with the return money
// stand-in on its server, and a manual clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_return_money_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/allegro/returns_money.h"

namespace kx::testing {

// Lines worth 10.00, 20.00 and 30.00 (offers a, b, c at 10.00 x 1, 10.00 x
// 2, 30.00 x 1), a fourth order line "line-d" that nothing returns, and the
// payment "pay-1".
inline nlohmann::json return_money_form() {
  auto line = [](std::string id, std::string offer, std::string price) {
    return nlohmann::json{{"id", id}, {"offer", {{"id", offer}}}, {"price", {{"amount", price}, {"currency", "PLN"}}}};
  };
  return {{"id", "form-1"},
          {"payment", {{"id", "pay-1"}}},
          {"lineItems",
           {line("line-a", "offer-a", "10.00"), line("line-b", "offer-b", "10.00"), line("line-c", "offer-c", "30.00"),
            line("line-d", "offer-d", "5.00")}}};
}

inline std::string return_money_case_sql(std::string_view columns_values = "") {
  return "INSERT INTO customer_returns (id, owner, source_platform, account_name, external_return_id, "
         "external_order_id, customer_name, return_type, status, resolution, reason_code, requested_at, "
         "refund_status, refund_amount, currency, restock_policy, created_at, updated_at) VALUES (1, 'u-1', 'allegro', "
         "'sklep', 'ret-1', 'form-1', 'Jan Kowalski', 'WITHDRAWAL', 'ACCEPTED', 'REFUND', 'DAMAGED', '2026-03-01', "
         "'PENDING', 30.0, 'PLN', 'INSPECT', '2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z');"
         "INSERT INTO customer_return_items (return_id, order_item_id, sku, name, quantity, item_condition, "
         "resolution) "
         "VALUES (1, 'offer-a', NULL, 'Kubek', 1, 'UNKNOWN', 'REFUND'), (1, 'offer-b', NULL, 'Talerz', 2, 'UNKNOWN', "
         "'REFUND'), (1, 'offer-c', NULL, 'Dzbanek', 1, 'UNKNOWN', 'REFUND');" +
         std::string(columns_values);
}

class ReturnMoneyFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = open_migrated(folder_.path() / "dorvantel.db");
    ASSERT_TRUE(database_);
    app_settings_set(*database_, "srv_user_id", "u-1");
    exec(*database_, return_money_case_sql());
    allegro_.put_form(return_money_form(), false);
    services_.api_base = allegro_.base_url();
    services_.client_identification = "kartonix-test";
    services_.clock = &clock_;
    services_.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
  }

  // Case 1 afresh, with no audit rows.
  void reset_case() {
    exec(*database_, "DELETE FROM customer_return_items; DELETE FROM customer_returns; DELETE FROM commerce_events;" +
                         return_money_case_sql());
  }
  // One column of case 1.
  std::string column(std::string_view name) {
    return query_text(*database_, "SELECT " + std::string(name) + " FROM customer_returns WHERE id = 1");
  }
  void set(std::string_view assignments) {
    exec(*database_, "UPDATE customer_returns SET " + std::string(assignments) + " WHERE id = 1");
  }
  std::int64_t events(std::string_view type) {
    return query_i64(*database_,
                     "SELECT COUNT(*) FROM commerce_events WHERE aggregate_type = 'RETURN' AND "
                     "aggregate_id = 1 AND event_type = '" +
                         std::string(type) + "'");
  }
  std::size_t requests(std::string_view method, std::string_view path) {
    return allegro_.server().requests_to(method, path).size();
  }

  TempFolder folder_;
  std::shared_ptr<Database> database_;
  fakes::AllegroFake allegro_;
  fakes::AllegroReturnMoneyFake money_{allegro_.server()};
  fakes::ManualClock clock_;
  allegro::AllegroReturnServices services_;
};

}  // namespace kx::testing
