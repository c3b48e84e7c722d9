// A migrated register with a signed-in owner and four orders, the Allegro
// order and shipment-management stand-ins on one server, a manual clock
// and the shipping services pointed at them: the ground of the shipping
// tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_shipping_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/allegro/shipping.h"
#include "support/log.h"

namespace kx::testing {

class ShippingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    // Orders 1-3 are the owner's Allegro orders form-1..3, 4 an Erli one,
    // 5 an archived Allegro order, 6 another owner's.
    exec(*database,
         "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner, local_status) VALUES "
         "(1, 'sklep', 'form-1', 'allegro', 'owner-a', NULL), (2, 'sklep', 'form-2', 'allegro', 'owner-a', NULL), "
         "(3, 'sklep', 'form-3', 'allegro', 'owner-a', NULL), (4, 'sklep', 'erli-4', 'erli', 'owner-a', NULL), "
         "(5, 'sklep', 'form-5', 'allegro', 'owner-a', 'ARCHIVED'), (6, 'obcy', 'form-6', 'allegro', 'owner-b', NULL)");
    services.api_base = allegro.base_url();
    services.client_identification = "kartonix-test";
    services.data_dir = folder.path();
    services.clock = &clock;
    services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
    dev_log_clear();
  }

  std::string text(const std::string& sql) {
    auto locked = database->lock();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(locked.connection, sql.c_str(), -1, &statement, nullptr);
    std::string value = "<none>";
    if (statement && sqlite3_step(statement) == SQLITE_ROW) {
      value.clear();
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        if (column > 0) value += "|";
        value += sqlite3_column_type(statement, column) == SQLITE_NULL
                     ? "NULL"
                     : reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      }
    }
    sqlite3_finalize(statement);
    return value;
  }
  // The states of the order's journalled commands, oldest first, joined by ",".
  std::string journal(int order_db_id) {
    return text(
        "SELECT COALESCE(GROUP_CONCAT(state, ','), '') FROM (SELECT state FROM pending_shipment_commands "
        "WHERE order_db_id = " +
        std::to_string(order_db_id) + " ORDER BY id)");
  }
  std::size_t requests(std::string_view method, std::string_view prefix) {
    std::size_t count = 0;
    for (const auto& request : allegro.server().requests())
      if (request.method == method && request.path.starts_with(prefix)) ++count;
    return count;
  }
  allegro::CreateShipmentRequest request_for(int order_db_id, nlohmann::json input = {{"deliveryMethodId", "own"}}) {
    return allegro::CreateShipmentRequest{"form-" + std::to_string(order_db_id), order_db_id, std::move(input),
                                          std::nullopt};
  }

  TempFolder folder;
  std::shared_ptr<Database> database;
  fakes::ManualClock clock;
  fakes::AllegroFake allegro;
  fakes::AllegroShippingFake shipping{allegro.server()};
  allegro::AllegroShippingServices services;
};

}  // namespace kx::testing
