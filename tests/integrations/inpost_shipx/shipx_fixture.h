// A migrated register with a signed-in owner and one Allegro order, the
// ShipX and account-server stand-ins, a manual clock and the session and
// plan of one ShipX shipment for that order.
#pragma once

#include <gtest/gtest.h>

#include "domain/shipments/pending_shipments.h"
#include "fakes/shipx_fake.h"
#include "integrations/inpost_common/label_file.h"
#include "integrations/inpost_shipx/shipment_flow.h"
#include "server/account/account_fixture.h"
#include "support/integration_http.h"

namespace kx::testing {

// The plan of one ShipX parcel for order 1 ("form/1:a") of owner "u-1",
// with its label under `data_dir`.
inline shipx::ShipxShipmentPlan shipx_test_plan(const std::filesystem::path& data_dir) {
  shipx::ShipxShipmentPlan plan;
  plan.owner = "u-1";
  plan.request_key = "allegro:1";
  plan.order_db_id = 1;
  plan.reference = "form/1:a";
  plan.body = {{"receiver", {{"first_name", "Anna"}, {"last_name", "Nowak"}}},
               {"parcels", {{{"template", "small"}}}},
               {"service", "inpost_locker_allegro"},
               {"reference", "form/1:a"}};
  plan.record = shipments::ShipmentMappingContext{"allegro", "u-1", 1};
  plan.data_dir = data_dir;
  plan.label_name = [](std::int64_t id) {
    return inpost::label_file_name("inpost_", "form/1:a", "_" + std::to_string(id) + ".pdf");
  };
  return plan;
}

// The failure texts of the ShipX command for an Allegro order.
inline shipx::ShipxFlowTexts shipx_test_texts() {
  shipx::ShipxFlowTexts texts;
  texts.create_send = "ShipX create: {}";
  texts.create_status = "ShipX create {} : {}";
  texts.create_parse = "parse create: {}";
  texts.status_send = "ShipX status: {}";
  texts.status_status = "ShipX status {} : {}";
  texts.status_parse = "parse status: {}";
  texts.refused = "ShipX przesyłka w statusie '{}'";
  texts.timeout = "Przekroczono czas oczekiwania na potwierdzenie przesyłki ShipX (status: {})";
  texts.label_send = "ShipX label: {}";
  texts.label_status = "ShipX label {} : {}";
  texts.label_bytes = "ShipX label bytes: {}";
  return texts;
}

inline constexpr const char* kShipxTestOrder =
    "INSERT INTO orders (id, account_name, external_order_id, marketplace, owner) VALUES "
    "(1, 'sklep', 'form/1:a', 'allegro', 'u-1')";

class ShipxFixture : public AccountFixture {
 protected:
  void SetUp() override {
    AccountFixture::SetUp();
    sign_in();
    exec(*database_, kShipxTestOrder);
  }

  shipx::ShipxSession session() {
    return shipx::ShipxSession{
        client, shipx().base_url(), "shipx-token", std::to_string(shipx().organization_id()), clock_, nullptr};
  }
  shipx::ShipxShipmentPlan plan() { return shipx_test_plan(folder_.path()); }
  static shipx::ShipxFlowTexts texts() { return shipx_test_texts(); }
  Result<shipx::ShipxShipmentDone> run() { return shipx::shipx_run_shipment(*database_, session(), plan(), texts()); }

  std::string pending_state() { return scalar("SELECT state FROM carrier_pending_shipments"); }
  std::string recorded() {
    return scalar(
        "SELECT group_concat(provider || '|' || external_shipment_id || '|' || COALESCE(tracking_number, "
        "'NULL') || '|' || carrier || '|' || status || '|' || (label_path IS NOT NULL), ';') FROM shipments");
  }

  // A fresh stand-in (new port, no shipments, no scripts).
  void reset_shipx() {
    holder_.reset();
    holder_ = std::make_unique<fakes::ShipxFake>();
  }

  std::unique_ptr<fakes::ShipxFake> holder_ = std::make_unique<fakes::ShipxFake>();
  fakes::ShipxFake& shipx() { return *holder_; }
  HttpClient client = integration_http_client().value();
};

}  // namespace kx::testing
