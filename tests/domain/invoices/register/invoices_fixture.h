// A migrated register in a temporary folder for the invoice tests: the
// signed-in owner, a clock that stands still (local time is UTC here), the
// invoice commands on a router, a valid draft input, and readers of the
// stored rows.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "db/settings.h"
#include "db/statement.h"
#include "db/temp_database.h"
#include "domain/invoices/invoice_commands.h"
#include "lib/app_context.h"
#include "lib/router.h"
#include "support/temp_folder.h"
#include "support/time.h"

namespace kx {
// Readable command replies in test failures.
inline void PrintTo(const CommandReply& reply, std::ostream* out) {
  *out << (reply.ok ? "success " : "failure ") << reply.body;
}
}  // namespace kx

namespace kx::invoices::testing {

using Json = nlohmann::json;
using kx::testing::exec;
using kx::testing::query_i64;
using kx::testing::query_text;

inline constexpr const char* kOwner = "owner-a";
inline constexpr const char* kOtherOwner = "owner-b";

// 2026-03-01T10:00:00Z.
inline WallTime march_first() { return WallTime{} + std::chrono::seconds{1'772'359'200}; }

class StillClock final : public Clock {
 public:
  explicit StillClock(WallTime now) : now_(now) {}
  WallTime now_utc() override { return now_; }
  MonoTime now_monotonic() override { return MonoTime{}; }
  void sleep_for(std::chrono::milliseconds) override {}
  void set(WallTime now) { now_ = now; }

 private:
  WallTime now_;
};

// One valid line: 2 x 10.00 at 23 %.
inline Json line(const std::string& name = "Kubek", double quantity = 2, double unit_net = 10.0,
                 const std::string& rate = "23") {
  return Json{{"name", name}, {"quantity", quantity}, {"unit", "szt."}, {"unitNet", unit_net}, {"taxRate", rate}};
}

// A valid PLN invoice draft as the invoices view sends it.
inline Json draft_input() {
  return Json{{"documentType", "INVOICE"},
              {"issueDate", "2026-03-01"},
              {"saleDate", "2026-02-28"},
              {"sellerName", "Sklep Kartonik sp. z o.o."},
              {"sellerTaxId", "5260250274"},
              {"sellerAddress", "Polna 1, 00-001 Warszawa"},
              {"sellerCountry", "PL"},
              {"buyerName", "Jan Nowak"},
              {"buyerAddress", "Lipowa 2, 80-001 Gdańsk"},
              {"buyerCountry", "PL"},
              {"currency", "PLN"},
              {"paymentMethod", "TRANSFER"},
              {"taxTreatment", "DOMESTIC"},
              {"items", Json::array({line()})}};
}

class InvoiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    database = kx::testing::open_migrated(folder.path() / "dorvantel.db");
    ASSERT_NE(database, nullptr);
    app_settings_set(*database, "srv_user_id", kOwner);
    app.database = database;
    app.clock_source = &clock;
    router = std::make_unique<Router>(app);
    register_invoice_commands(*router, [this](const InvoiceDraft& draft) { return draft_check(draft); });
  }

  CommandReply call(const std::string& name, Json payload = Json::object()) {
    CommandReply reply = CommandReply::failure("no reply");
    router->dispatch(CommandMessage{name, std::move(payload)}, ReplyChannel([&](CommandReply r) { reply = r; }));
    return reply;
  }
  // The saved invoice's id; fails the test on a failure.
  std::int64_t save(const Json& input) {
    CommandReply reply = call("save_invoice", {{"input", input}});
    EXPECT_TRUE(reply.ok) << reply.body;
    return reply.ok ? std::stoll(reply.body) : -1;
  }
  // Moves an invoice on as issuing would (number, status, document).
  void issue(std::int64_t id, const std::string& number, const std::string& status = "ISSUED") {
    exec(*database, "UPDATE sales_invoices SET status='" + status + "', invoice_number='" + number +
                        "', fa3_xml='<Faktura/>', fa3_xml_hash='aGFzaA==', issued_at='2026-03-01T10:00:00+00:00' "
                        "WHERE id=" +
                        std::to_string(id));
  }
  Json invoice(std::int64_t id) {
    CommandReply list = call("list_invoices");
    EXPECT_TRUE(list.ok) << list.body;
    for (const auto& entry : Json::parse(list.body)) {
      if (entry["id"] == id) return entry;
    }
    ADD_FAILURE() << "no invoice " << id;
    return Json();
  }
  std::string text(const std::string& sql) { return query_text(*database, sql); }
  std::int64_t count(const std::string& sql) { return query_i64(*database, sql); }
  // "type payload" of each audit row of the invoice, by id.
  std::string events(std::int64_t id) {
    return text(
        "SELECT COALESCE(group_concat(event_type || ' ' || payload_json, '; '), '') FROM (SELECT * FROM "
        "commerce_events WHERE aggregate_type = 'INVOICE' AND aggregate_id = " +
        std::to_string(id) + " ORDER BY id)");
  }

  // The draft check the commands run; passes unless a test sets it.
  std::function<Status(const InvoiceDraft&)> draft_check = [](const InvoiceDraft&) -> Status { return {}; };

  kx::testing::TempFolder folder;
  std::shared_ptr<Database> database;
  StillClock clock{march_first()};
  AppContext app;
  std::unique_ptr<Router> router;
};

}  // namespace kx::invoices::testing
