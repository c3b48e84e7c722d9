// The ShipX fixture with a connected ShipX account and return case 42 of
// owner "u-1" (no order, no order id), and the command's services.
#pragma once

#include "integrations/inpost_shipx/return_label.h"
#include "shipx_fixture.h"

namespace kx::testing {

// Provides a ready return case, a matching label request and a fixture that runs the return label
// command on them. The SQL adds an account and a case for the same owner, and the request names
// that case by its id, so the two must change together. SetUp loads the SQL on top of the ShipX
// fixture, create() runs the command, and case_column() reads back what it stored on the case. The
// SQL and the request also work without the fixture, on a database a test opens itself.
inline constexpr const char* kReturnLabelCase =
    "INSERT INTO integrations (integration_id, login, owner, platform, status, access_token, refresh_token, "
    "expires_at) VALUES ('9', 'Sklep Testowy', 'u-1', 'inpost', NULL, 'shipx-token', '', 99999999999);"
    "INSERT INTO customer_returns (id, owner, source_platform, customer_name, customer_email, return_type, status, "
    "resolution, reason_code, requested_at, refund_status, refund_amount, currency, restock_policy, created_at, "
    "updated_at) VALUES (42, 'u-1', 'manual', 'Jan Kowalski', 'jan@example.test', 'WITHDRAWAL', 'AUTHORIZED', "
    "'REFUND', 'DAMAGED', '2026-03-01', 'PENDING', 10.0, 'PLN', 'INSPECT', '2026-03-01T10:00:00Z', "
    "'2026-03-01T10:00:00Z')";

// A courier return from the customer in Kraków to the seller's warehouse.
inline returns::CreateReturnLabelRequest return_label_request() {
  returns::CreateReturnLabelRequest request;
  // Has to equal the id in kReturnLabelCase.
  request.return_id = 42;
  request.receiver.name = "Magazyn Sklepu";
  request.receiver.company_name = "Sklep Testowy";
  request.receiver.street = "Magazynowa 5";
  request.receiver.city = "Poznań";
  request.receiver.post_code = "60-001";
  request.receiver.phone = "600 100 200";
  request.receiver.email = "sklep@example.test";
  returns::ReturnLabelAddress sender;
  sender.name = "Jan Kowalski";
  sender.street = "Długa 12/3";
  sender.city = "Kraków";
  sender.post_code = "30-001";
  // Written with a country prefix and spaces, while the receiver's number has spaces only; the
  // country code is in lower case.
  sender.phone = "+48 501 502 503";
  sender.country_code = "pl";
  request.sender = sender;
  return request;
}

class ReturnLabelFixture : public ShipxFixture {
 protected:
  void SetUp() override {
    // Runs first, since database_ has to exist before the case is inserted.
    ShipxFixture::SetUp();
    exec(*database_, kReturnLabelCase);
  }
  Result<shipx::ReturnLabelResult> create(const returns::CreateReturnLabelRequest& request) {
    // Kept in a named local so that it lives until the command has returned.
    AccountServer account = server();
    const shipx::ReturnLabelServices services{account, shipx().base_url(), folder_.path(), clock_};
    return shipx::shipx_create_return_label(services, *database_, request);
  }
  std::string case_column(std::string_view name) {
    // The name goes into the SQL as it is, so pass a plain column name.
    return scalar("SELECT " + std::string(name) + " FROM customer_returns WHERE id = 42");
  }
};

}  // namespace kx::testing
