// A migrated register with a signed-in owner and one Erli order, the Erli
// stand-in with its shipping routes, a manual clock, and the services of a
// call whose key lookups and refused-key reports are recorded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/erli_fake.h"
#include "fakes/erli_shipping_fake.h"
#include "fakes/manual_clock.h"
#include "integrations/erli/client.h"
#include "integrations/erli/parcels.h"

namespace kx::testing {

class ErliShippingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    database = open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", "owner-a");
    order_db_id = add_order("owner-a", "erli", "E-100");
    services.api_base = shop.base_url();
    services.clock = &clock;
    services.token_source = [this](std::string_view account) -> StepResult<std::string> {
      key_requests.push_back(std::string(account));
      return shop.key();
    };
    services.report_auth_error = [this](std::string_view account, std::uint16_t status, std::string_view message) {
      auth_reports.push_back(std::string(account) + "|" + std::to_string(status) + "|" + std::string(message));
    };
  }

  // An empty local_status is stored as NULL, not as empty text. The values are joined into the SQL
  // as they stand, so none may hold an apostrophe.
  std::int64_t add_order(const std::string& owner, const std::string& marketplace, const std::string& external_id,
                         const std::string& local_status = "") {
    exec(*database,
         "INSERT INTO orders (account_name, external_order_id, marketplace, owner, local_status) VALUES "
         "('shop', '" +
             external_id + "', '" + marketplace + "', '" + owner + "', " +
             (local_status.empty() ? std::string("NULL") : "'" + local_status + "'") + ")");
    // The highest id is taken as the new row's, which holds while ids grow and nothing else adds
    // an order between the two statements.
    return query_i64(*database, "SELECT MAX(id) FROM orders");
  }

  // Returned by value, so a test can alter one field without touching another test's request. It
  // is of use only after SetUp, because order_db_id is 0 until then.
  erli::CreateErliParcelRequest parcel_request() const {
    erli::CreateErliParcelRequest request;
    request.account = "shop";
    request.order_id = "E-100";
    request.order_db_id = order_db_id;
    request.shipping_type_id = "inpost_locker";
    request.length_cm = 30;
    request.width_cm = 20;
    request.height_cm = 10;
    request.weight_kg = 1.2;
    request.posting_point_id = 101;
    return request;
  }

  // The temporary folder that holds the database is also handed to the call as its data directory.
  Result<erli::CreateErliParcelResult> create(const erli::CreateErliParcelRequest& request) {
    return erli::create_erli_parcel(*database, services, folder.path(), client, request);
  }
  Result<erli::CreateErliParcelResult> create() { return create(parcel_request()); }

  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }
  std::int64_t shipments() { return count("SELECT COUNT(*) FROM shipments"); }
  std::int64_t journal_rows() { return count("SELECT COUNT(*) FROM carrier_pending_shipments"); }
  // MAX over an empty table gives NULL, which becomes empty text, so no pending row reads as "".
  // With several rows this is merely the last state in text order, so it is meaningful when
  // journal_rows() is 1.
  std::string journal_state() {
    return query_text(*database, "SELECT COALESCE(MAX(state), '') FROM carrier_pending_shipments");
  }
  // NULL is read as empty text, which is how an order with no local status appears. The id must
  // belong to an existing order, as COALESCE cannot supply a missing row.
  std::string order_status(std::int64_t id) {
    return query_text(*database, "SELECT COALESCE(local_status, '') FROM orders WHERE id = " + std::to_string(id));
  }
  std::size_t requests_to(const std::string& method, const std::string& path) {
    return shop.server().requests_to(method, path).size();
  }

  TempFolder folder;
  std::shared_ptr<Database> database;
  std::int64_t order_db_id = 0;
  fakes::ManualClock clock;
  fakes::ErliFake shop;
  // Built from shop, which therefore has to be declared above it; members are constructed in the
  // order of declaration.
  fakes::ErliShippingFake shipping{shop};
  erli::ErliServices services;
  HttpClient client = erli::erli_http_client();
  std::vector<std::string> key_requests;
  std::vector<std::string> auth_reports;
};

}  // namespace kx::testing
