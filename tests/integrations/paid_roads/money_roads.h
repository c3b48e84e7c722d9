// The roads of the table that move money or a tax record rather than buy a
// parcel: the commission claim, the payment refund and the rejection of a
// return at Allegro, the hand-over of an invoice to the KSeF relay, and the
// quantity push of a stock card to its Allegro offer.
#pragma once

#include <cstdio>
#include <memory>
#include <set>

#include "db/settings.h"
#include "db/temp_database.h"
#include "fakes/account_server.h"
#include "fakes/allegro_fake.h"
#include "fakes/allegro_return_money_fake.h"
#include "fakes/ksef_submissions_fake.h"
#include "fakes/manual_clock.h"
#include "fakes/stock_push_fake.h"
#include "integrations/allegro/returns_money.h"
#include "integrations/allegro/returns_money_fixture.h"
#include "lib/stock_market.h"
#include "paid_road.h"
#include "server/account/account_request.h"
#include "server/ksef/ksef_submissions.h"
#include "stockcore/push/stock_sync.h"

namespace kx::paid_roads {

// ---- Allegro return money: the commission claim and the rejection ---------

// Case 1 of the owner u-1 (Allegro return "ret-1" of order "form-1"), with
// one returned line: offer-a, order line "line-a".
class ReturnMoneyRoad : public Road {
 public:
  void start(Database& database) override {
    allegro_ = std::make_unique<fakes::AllegroFake>();
    money_ = std::make_unique<fakes::AllegroReturnMoneyFake>(allegro_->server());
    allegro_->put_form(testing::return_money_form(), false);
    app_settings_set(database, "srv_user_id", "u-1");
    testing::exec(database, testing::return_money_case_sql() +
                                "DELETE FROM customer_return_items WHERE order_item_id <> 'offer-a';");
  }
  Where where(const std::filesystem::path& folder) const override { return {folder, allegro_->base_url()}; }
  fakes::LoopbackServer& service() override { return allegro_->server(); }
  // Both steps send on allegro_http_client.
  bool takes_client() const override { return false; }
  std::string platform() const override { return "allegro"; }

 protected:
  static allegro::AllegroReturnServices services(const Where& where, Clock& clock) {
    allegro::AllegroReturnServices services;
    services.api_base = where.base;
    services.client_identification = "kartonix-test";
    services.clock = &clock;
    services.token_source = [](std::string_view) -> StepResult<std::string> { return std::string("token-a"); };
    return services;
  }

  std::unique_ptr<fakes::AllegroFake> allegro_;
  std::unique_ptr<fakes::AllegroReturnMoneyFake> money_;
};

class CommissionClaimRoad : public ReturnMoneyRoad {
 public:
  Answer call(Database& database, const Where& where, int) const override {
    fakes::ManualClock clock;
    return answer_of(allegro::allegro_return_claim_commission(database, services(where, clock), 1));
  }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "POST" && request.path == "/order/refund-claims";
  }
  // The order's checkout form is read for its lines first.
  bool is_early(const RecordedRequest& request) const override {
    return request.method == "GET" && request.path == "/order/checkout-forms/form-1";
  }
  std::size_t accepted() const override { return money_->claims().size(); }
  std::vector<std::string> made() const override {
    std::vector<std::string> ids;
    for (const auto& claim : money_->claims()) ids.push_back(claim.id);
    return sorted(ids);
  }
  // The case's claim ids, joined with ",".
  std::vector<std::string> registered(Database& database) const override {
    std::vector<std::string> ids;
    for (const auto& joined : column(database, "SELECT commission_claim_ids FROM customer_returns WHERE id = 1")) {
      for (std::size_t start = 0; start <= joined.size();) {
        const std::size_t end = std::min(joined.find(',', start), joined.size());
        if (end > start) ids.push_back(joined.substr(start, end - start));
        start = end + 1;
      }
    }
    return sorted(ids);
  }
  bool takes_choices() const override { return false; }
  std::string no_choices_reason() const override { return "it claims the returned lines as the case holds them"; }
  std::string good() const override { return "claim"; }
};

// One payment refund accepted at most: the command id stored before the
// first request goes with every repeat, and Allegro answers a repeated
// command id with the refund it made for it.
class ReturnRefundRoad : public ReturnMoneyRoad {
 public:
  // The amount within the returned line's value.
  void start(Database& database) override {
    ReturnMoneyRoad::start(database);
    testing::exec(database, "UPDATE customer_returns SET refund_amount = 10.0 WHERE id = 1");
  }
  Answer call(Database& database, const Where& where, int) const override {
    fakes::ManualClock clock;
    return answer_of(allegro::allegro_return_refund(database, services(where, clock), 1));
  }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "POST" && request.path == "/payments/refunds";
  }
  // The order's checkout form is read for its payment and lines first.
  bool is_early(const RecordedRequest& request) const override {
    return request.method == "GET" && request.path == "/order/checkout-forms/form-1";
  }
  std::size_t accepted() const override { return money_->refunds().size(); }
  std::vector<std::string> made() const override {
    std::vector<std::string> ids;
    for (const auto& refund : money_->refunds()) ids.push_back(refund.id);
    return sorted(ids);
  }
  std::vector<std::string> registered(Database& database) const override {
    return column(database, "SELECT refund_id FROM customer_returns WHERE id = 1 AND refund_id IS NOT NULL");
  }
  bool takes_choices() const override { return false; }
  std::string no_choices_reason() const override { return "it refunds the amount and lines the case holds"; }
  std::string good() const override { return "return_refund"; }
  // An unknown outcome answers in the words of its failure: the next run
  // repeats the stored command id, which Allegro answers with its refund.
  std::optional<std::string> unresolved() const override { return std::nullopt; }
};

// One rejection accepted at most; the case REJECTED once Allegro took it.
class ReturnRejectionRoad : public ReturnMoneyRoad {
 public:
  Answer call(Database& database, const Where& where, int choices) const override {
    fakes::ManualClock clock;
    return answer_of(allegro::allegro_return_reject(database, services(where, clock), 1,
                                                    choices ? "NO_RETURN_RIGHT" : "ITEM_FIXED", std::nullopt));
  }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "POST" && request.path == "/order/customer-returns/ret-1/rejection";
  }
  std::size_t accepted() const override { return money_->rejections().size(); }
  std::vector<std::string> made() const override {
    std::vector<std::string> returns;
    for (const auto& rejection : money_->rejections()) returns.push_back(rejection.return_id);
    return sorted(returns);
  }
  std::vector<std::string> registered(Database& database) const override {
    return column(database, "SELECT external_return_id FROM customer_returns WHERE id = 1 AND status = 'REJECTED'");
  }
  std::string good() const override { return "return_reject"; }
  // A case that has a refund on record.
  static void refund(Database& database) {
    testing::exec(database,
                  "UPDATE customer_returns SET refund_id = 'refund-9', refund_status = 'PENDING' WHERE id = 1");
  }
  std::size_t requests_sent() { return allegro_->server().requests().size(); }
};

// ---- KSeF: the hand-over of an issued invoice to the relay ----------------

// Invoice 42 of u-1 with its stored document, its profile's connection
// verified. The relay answers a repeated idempotency key with the submission
// it made for it; what it made counts as its distinct submissions.
class KsefHandOverRoad : public Road {
 public:
  // `sync_first`: each call synchronises the submissions' statuses before
  // the hand-over, as the invoice list does when it is opened.
  explicit KsefHandOverRoad(bool sync_first) : sync_first_(sync_first) {}

  void start(Database& database) override {
    server_ = std::make_unique<fakes::AccountServerFake>();
    relay_ = std::make_unique<fakes::KsefSubmissionsFake>(
        *server_, [](const RecordedRequest& request) { return request.header("Authorization") == "Bearer access-1"; });
    account_store_secret_setting(database, kAccessTokenKey, "access-1");
    account_store_secret_setting(database, kRefreshTokenKey, "refresh-1");
    app_settings_set(database, "srv_user_id", "u-1");
    testing::exec(database,
                  "INSERT INTO invoice_seller_profiles (id, owner, display_name, legal_name, nip, street, post_code, "
                  "city, ksef_connection_id, ksef_environment, ksef_connection_status, created_at, updated_at) VALUES "
                  "('p-1', 'u-1', 'Sklep', 'Sklep Sp. z o.o.', '1234563218', 'Polna 1', '00-001', 'Warszawa', "
                  "'0b7c5e8a-3f2d-4a61-9e0f-5c2b8d7a1e34', 'DEMO', 'VERIFIED', '2026-01-01T00:00:00+00:00', "
                  "'2026-01-01T00:00:00+00:00');"
                  "INSERT INTO sales_invoices (id, owner, document_type, status, issue_date, sale_date, seller_name, "
                  "seller_tax_id, seller_address, seller_country, buyer_name, buyer_address, buyer_country, currency, "
                  "payment_method, tax_treatment, net_total, tax_total, gross_total, created_at, updated_at, "
                  "seller_profile_id, fa3_xml, fa3_xml_hash) VALUES (42, 'u-1', 'INVOICE', 'ISSUED', '2026-02-27', "
                  "'2026-02-27', 'Sklep', 'PL 123-456-32-18', 'Polna 1', 'PL', 'Jan Kowalski', 'Leśna 2', 'PL', "
                  "'PLN', 'przelew', 'DOMESTIC', 100, 23, 123, '2026-02-27T09:00:00+00:00', "
                  "'2026-02-27T09:00:00+00:00', 'p-1', '<Faktura>42</Faktura>', 'h42')");
  }
  Where where(const std::filesystem::path& folder) const override { return {folder, server_->base_url()}; }
  // True: handed over and recorded. False: nothing sent; answered as done
  // when the invoice has its submission, else as another hand-over under way.
  Answer call(Database& database, const Where& where, int) const override {
    fakes::ManualClock clock;
    const AccountServer server{where.base, database};
    if (sync_first_) {
      auto synced = ksef::ksef_submissions_sync(server, clock);
      if (!synced) return answer_of(synced);
    }
    auto queued = ksef::ksef_queue_invoice_by_id(server, 42, clock);
    if (!queued) return answer_of(queued);
    if (*queued) return Answer{true, {}, "true"};
    if (!submission(database).empty()) return Answer{true, {}, "false: the invoice has its submission"};
    return Answer{false, "false", "false: nothing sent, the invoice has no submission"};
  }
  fakes::LoopbackServer& service() override { return *server_; }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "POST" && request.path == fakes::AccountServerFake::served_path(ksef::kSubmissionsPath);
  }
  // The relay's distinct submissions; after the synchronisation, the
  // hand-overs it received: one whose reply was lost is adopted from the
  // list, not sent again.
  std::size_t accepted() const override { return sync_first_ ? relay_->received().size() : relay_->count(); }
  // The relay numbers its submissions in the order made.
  std::vector<std::string> made() const override {
    std::vector<std::string> ids;
    for (std::size_t n = 1; n <= relay_->count(); ++n) {
      char id[40];
      std::snprintf(id, sizeof id, "6b1f3c2e-0d4a-4e8b-9c7d-%012zu", n);
      ids.emplace_back(id);
    }
    return ids;
  }
  std::vector<std::string> registered(Database& database) const override { return submission(database); }
  bool takes_client() const override { return false; }
  bool takes_choices() const override { return false; }
  std::string no_choices_reason() const override { return "it hands over the document stored on the invoice"; }
  std::optional<std::string> not_applying(const Row& row) const override {
    if (row.step == Step::Unasked)
      return std::string("the relay is asked by handing over again: the idempotency key answers what it made");
    if (sync_first_ && row.step == Step::Early)
      return std::string("the call reads the relay's list before any hand-over is claimed");
    return std::nullopt;
  }
  std::string platform() const override { return "ksef"; }
  // A second hand-over is answered false, not refused.
  std::optional<std::string> in_progress() const override { return "false"; }
  // A hand-over whose outcome is unknown is sent again under its key: the
  // failure is the server's, in no words of its own.
  std::optional<std::string> unresolved() const override { return std::nullopt; }

 private:
  static std::vector<std::string> submission(Database& database) {
    return column(database, "SELECT ksef_submission_id FROM sales_invoices WHERE id = 42");
  }

  bool sync_first_;
  std::unique_ptr<fakes::AccountServerFake> server_;
  std::unique_ptr<fakes::KsefSubmissionsFake> relay_;
};

// ---- stock: the quantity of a card pushed to its Allegro offer ------------

// Card KUB-1 of owner-a at 5 pieces, linked to offer al-1 of account
// "sklep", never pushed: one change for the synchronisation to push.
class StockPushRoad : public Road {
 public:
  void start(Database& database) override {
    allegro_ = std::make_unique<fakes::AllegroFake>();
    commands_ = std::make_unique<fakes::AllegroQuantityCommandFake>(*allegro_);
    app_settings_set(database, "srv_user_id", "owner-a");
    testing::exec(database,
                  "INSERT INTO stock_products (id, owner, sku, name, qty, last_pushed_qty, created_at) VALUES "
                  "(1, 'owner-a', 'KUB-1', 'Kubek', 5, NULL, '2026-12-01T00:00:00+00:00');"
                  "INSERT INTO stock_product_offers (owner, product_id, marketplace, offer_id, account) VALUES "
                  "('owner-a', 1, 'allegro', 'al-1', 'sklep')");
  }
  Where where(const std::filesystem::path& folder) const override { return {folder, allegro_->base_url()}; }
  Answer call(Database& database, const Where& where, int) const override {
    fakes::ManualClock clock;
    stockcore::StockMarketServices services;
    services.allegro_api_base = where.base;
    services.client_identification = "kartonix-test";
    services.clock = &clock;
    services.token = [](std::string_view, std::string_view account) -> StepResult<std::string> {
      return "tok-" + std::string(account);
    };
    stock_market_wire(services);
    auto synced = stockcore::stock_sync(database, services, "owner-a");
    if (!synced)
      return Answer{false, stockcore::stock_failure_text(synced.error()),
                    stockcore::stock_failure_text(synced.error())};
    if (synced->errors > 0) return Answer{false, synced->last_error.value_or(""), synced->last_error.value_or("")};
    return Answer{true, {}, "pushed " + std::to_string(synced->pushed)};
  }
  fakes::LoopbackServer& service() override { return allegro_->server(); }
  bool is_create(const RecordedRequest& request) const override {
    return request.method == "PUT" && request.path.starts_with("/sale/offer-quantity-change-commands/");
  }
  // Allegro runs a command id once: a command sent again under its id is
  // the same command.
  std::size_t accepted() const override {
    std::set<std::string> ids;
    for (const auto& command : commands_->commands()) ids.insert(command.id);
    return ids.size();
  }
  std::vector<std::string> made() const override {
    std::vector<std::string> quantities;
    for (const auto& [offer, quantity] : commands_->quantities())
      quantities.push_back(offer + "=" + std::to_string(quantity));
    return quantities;
  }
  // The card's last pushed quantity.
  std::vector<std::string> registered(Database& database) const override {
    return column(database, "SELECT 'al-1=' || last_pushed_qty FROM stock_products WHERE id = 1");
  }
  // The push sends on a 20-second client of its own.
  bool takes_client() const override { return false; }
  bool takes_choices() const override { return false; }
  std::string no_choices_reason() const override {
    return "it pushes the quantity the card holds (another quantity is another change)";
  }
  std::optional<std::string> not_applying(const Row& row) const override {
    if (row.step == Step::Unasked)
      return std::string("a quantity command is asked after by sending it again under its id");
    return std::nullopt;
  }
  std::string good() const override { return "stock_push"; }
  std::string platform() const override { return "allegro"; }
  // The stock commands answer in words, not in codes.
  std::optional<std::string> in_progress() const override { return std::nullopt; }
  std::optional<std::string> unresolved() const override { return std::nullopt; }

 private:
  std::unique_ptr<fakes::AllegroFake> allegro_;
  std::unique_ptr<fakes::AllegroQuantityCommandFake> commands_;
};

}  // namespace kx::paid_roads
