// kartonix-demo-returns <data folder> <owner>
//
// Gives the demo seller return cases to try, one in every status (and one
// more request whose refund is overdue), entered and moved through the
// return register's own save and transition steps, so their journal, stamps
// and refund states are what the seller's own work would leave. Each case
// is tied to the Allegro order it came back from (fakes/demo/
// demo_return_orders.h), written into the register here as the order
// synchronisation writes it, so the case knows the buyer's address that a
// return label is sent from. The accepted case is restocked into the demo
// warehouse when its product is there. Does nothing when the owner has any
// return case already, so a data folder the seller has worked in is never
// changed. Run by scripts/demo after the demo warehouse.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/setup.h"
#include "db/statement.h"
#include "domain/returns/return_save.h"
#include "domain/returns/return_transition.h"
#include "fakes/demo/demo_return_orders.h"
#include "integrations/allegro/checkout_adapter.h"
#include "support/json/json.h"
#include "support/settings.h"
#include "support/time.h"

namespace {

using namespace kx;
using namespace kx::returns;
using S = ReturnStatus;

// The customer, the returned product and its quantity are those of the
// case's order (fakes/demo/demo_return_orders.h, in the same order).
struct DemoReturn {
  ReturnType type;
  ReturnResolution resolution;
  const char* reason;
  const char* details;
  double amount;
  RestockPolicy policy;
  const char* carrier;
  const char* tracking;
  const char* notes;
  const char* condition;  // of the returned product
  std::vector<S> path;    // the statuses it is moved through after the request
};

const std::vector<DemoReturn>& demo_returns() {
  using R = ReturnResolution;
  using P = RestockPolicy;
  using T = ReturnType;
  static const std::vector<DemoReturn> returns = {
      {T::Withdrawal,
       R::Refund,
       "CHANGED_MIND",
       "Kolor inny niż na zdjęciu",
       24.50,
       P::Restock,
       nullptr,
       nullptr,
       nullptr,
       "NEW",
       {}},
      {T::Withdrawal, R::Refund, "WRONG_SIZE", nullptr, 19.50, P::Inspect, nullptr, nullptr, nullptr, "NEW", {}},
      {T::Complaint,
       R::Repair,
       "DAMAGED",
       "Pęknięte sitko po pierwszym użyciu",
       0,
       P::Inspect,
       nullptr,
       nullptr,
       nullptr,
       "DAMAGED",
       {S::Authorized}},
      {T::Withdrawal,
       R::Refund,
       "CHANGED_MIND",
       nullptr,
       39.00,
       P::Inspect,
       "InPost",
       "520000011122233344455566",
       nullptr,
       "NEW",
       {S::Authorized, S::InTransit}},
      {T::Withdrawal,
       R::PartialRefund,
       "DAMAGED",
       "Jeden talerz z odpryskiem",
       10.00,
       P::Quarantine,
       "InPost",
       "520000011122233344455577",
       nullptr,
       "DAMAGED",
       {S::Authorized, S::Received}},
      {T::Complaint,
       R::Replacement,
       "DEFECT",
       "Szkliwo łuszczy się przy krawędzi",
       0,
       P::Inspect,
       "DPD",
       "0000345678901",
       "Sprawdzić całą partię",
       "USED",
       {S::Authorized, S::Received, S::Inspecting}},
      {T::Withdrawal,
       R::Refund,
       "CHANGED_MIND",
       nullptr,
       29.00,
       P::Restock,
       "InPost",
       "520000011122233344455588",
       nullptr,
       "NEW",
       {S::Authorized, S::Received, S::Accepted}},
      {T::Withdrawal,
       R::Refund,
       "AFTER_DEADLINE",
       "Zgłoszenie po 14 dniach od odbioru",
       59.00,
       P::Inspect,
       nullptr,
       nullptr,
       "Odrzucono: po terminie",
       "NEW",
       {S::Rejected}},
      {T::Withdrawal,
       R::Refund,
       "CHANGED_MIND",
       nullptr,
       44.00,
       P::Inspect,
       "InPost",
       "520000011122233344455599",
       nullptr,
       "NEW",
       {S::Authorized, S::Received, S::Accepted, S::Refunded}},
      {T::Complaint,
       R::StoreCredit,
       "DEFECT",
       nullptr,
       0,
       P::Dispose,
       "Poczta Polska",
       "RR123456789PL",
       "Bon na kolejne zakupy",
       "DAMAGED",
       {S::Authorized, S::Received, S::Accepted, S::Closed}},
  };
  return returns;
}

std::string date_days_ago(WallTime now, int days) {
  auto day = std::chrono::floor<std::chrono::days>(now) - std::chrono::days(days);
  std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

std::optional<std::string> text_or_none(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
}

// The case's order as the order synchronisation stores it; its row id.
std::optional<std::int64_t> write_order(Database& database, const std::string& owner, std::size_t index, WallTime now,
                                        const std::string& offer_page_base) {
  namespace demo = kx::fakes::demo;
  const auto& order = demo::demo_return_orders()[index];
  auto form = json::from_text<allegro::OrderForm>(demo::demo_return_order_form(index, now).dump());
  if (!form) {
    std::fprintf(stderr, "demo returns: order %zu: %s\n", index + 1, form.error().c_str());
    return std::nullopt;
  }
  auto saved = allegro::allegro_save_checkout_form(database, *form, {}, order.login, owner, std::nullopt,
                                                   offer_page_base, system_clock_source());
  if (!saved) {
    std::fprintf(stderr, "demo returns: order %zu: %s\n", index + 1, saved.error().text.c_str());
    return std::nullopt;
  }
  auto locked = database.lock();
  auto id = db_query_i64(locked.connection,
                         "SELECT id FROM orders WHERE owner = ?1 AND marketplace = 'allegro' AND account_name = ?2 "
                         "AND external_order_id = ?3",
                         owner, std::string(order.login), form->id);
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kartonix-demo-returns <data folder> <owner>\n");
    return 2;
  }
  const std::string owner = argv[2];
  auto database = db_open_and_migrate(std::filesystem::path(argv[1]) / "dorvantel.db");
  if (!database) {
    std::fprintf(stderr, "demo returns: %s\n", database.error().debug().c_str());
    return 1;
  }
  {
    auto locked = (*database)->lock();
    auto existing = db_query_i64(locked.connection, "SELECT COUNT(*) FROM customer_returns WHERE owner = ?1", owner);
    if (!existing) {
      std::fprintf(stderr, "demo returns: %s\n", existing.error().message.c_str());
      return 1;
    }
    if (*existing > 0) {
      std::printf("demo returns: kept the return cases already there\n");
      return 0;
    }
  }
  WallTime now = system_clock_source().now_utc();
  const auto& orders = kx::fakes::demo::demo_return_orders();
  if (orders.size() != demo_returns().size()) {
    std::fprintf(stderr, "demo returns: %zu cases for %zu orders\n", demo_returns().size(), orders.size());
    return 1;
  }
  // The orders first: they take the database lock themselves.
  const std::string offer_page_base = AppSettings::from_process_environment().allegro_site_url;
  std::vector<std::int64_t> order_ids;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    auto id = write_order(**database, owner, i, now, offer_page_base);
    if (!id) return 1;
    order_ids.push_back(*id);
  }
  auto locked = (*database)->lock();
  sqlite3* connection = locked.connection;
  for (std::size_t i = 0; i < demo_returns().size(); ++i) {
    const DemoReturn& demo = demo_returns()[i];
    const auto& order = orders[i];
    const auto form = kx::fakes::demo::demo_return_order_form(i, now);
    ReturnModel model;
    model.owner = owner;
    model.source_platform = "manual";
    model.order_db_id = order_ids[i];
    model.external_order_id = form["id"].get<std::string>();
    model.customer_name = std::string(order.first_name) + " " + order.last_name;
    model.customer_email = order.email;
    model.return_type = demo.type;
    model.resolution = demo.resolution;
    model.reason_code = demo.reason;
    model.reason_details = text_or_none(demo.details);
    model.requested_at = date_days_ago(now, order.requested_days_ago);
    bool refund = return_resolution_is_refund(demo.resolution);
    if (refund) model.refund_due_at = date_days_ago(now, order.requested_days_ago - 14);
    model.refund_status = refund ? RefundStatus::Pending : RefundStatus::NotRequired;
    model.refund_amount = demo.amount;
    model.currency = "PLN";
    model.return_carrier = text_or_none(demo.carrier);
    model.tracking_number = text_or_none(demo.tracking);
    model.notes = text_or_none(demo.notes);
    model.status = S::Requested;
    // Restocking needs the product in the demo warehouse; without it the
    // case is inspected by hand instead.
    model.restock_policy = demo.policy;
    model.items.push_back(
        ReturnItemInput{std::nullopt, order.sku, order.product, order.quantity, demo.condition, demo.resolution});
    if (demo.policy == RestockPolicy::Restock &&
        db_query_i64(connection, "SELECT COUNT(*) FROM stock_products WHERE owner = ?1 AND sku = ?2", owner,
                     std::string(order.sku))
                .value_or(0) == 0)
      model.restock_policy = RestockPolicy::Inspect;
    auto id = return_repo_save(connection, std::nullopt, std::nullopt, model, now);
    if (!id) {
      std::fprintf(stderr, "demo returns: %s: %s\n", model.customer_name.c_str(), id.error().debug().c_str());
      return 1;
    }
    for (S status : demo.path) {
      if (auto moved = return_transition_apply(connection, owner, *id, status, now); !moved) {
        std::fprintf(stderr, "demo returns: %s to %s: %s\n", model.customer_name.c_str(),
                     std::string(return_status_name(status)).c_str(), moved.error().debug().c_str());
        return 1;
      }
    }
  }
  std::printf("demo returns: %zu return cases, one in every status\n", demo_returns().size());
  return 0;
}
