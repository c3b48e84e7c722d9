// kartonix-demo-returns <data folder> <owner>
//
// Gives the demo seller return cases to try, one in every status (and one
// more request whose refund is overdue), entered and moved through the
// return register's own save and transition steps, so their journal, stamps
// and refund states are what the seller's own work would leave. The accepted
// case is restocked into the demo warehouse when its product is there. Does
// nothing when the owner has any return case already, so a data folder the
// seller has worked in is never changed. Run by scripts/demo after the demo
// warehouse.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "db/setup.h"
#include "db/statement.h"
#include "domain/returns/return_save.h"
#include "domain/returns/return_transition.h"
#include "support/time.h"

namespace {

using namespace kx;
using namespace kx::returns;
using S = ReturnStatus;

struct DemoLine {
  const char* sku;
  const char* name;
  std::int64_t quantity;
  const char* condition;
};

struct DemoReturn {
  const char* customer;
  const char* email;
  ReturnType type;
  ReturnResolution resolution;
  const char* reason;
  const char* details;
  int days_ago;  // the request date, counted back from today
  double amount;
  RestockPolicy policy;
  const char* carrier;
  const char* tracking;
  const char* notes;
  std::vector<DemoLine> lines;
  std::vector<S> path;  // the statuses it is moved through after the request
};

const std::vector<DemoReturn>& demo_returns() {
  using R = ReturnResolution;
  using P = RestockPolicy;
  using T = ReturnType;
  static const std::vector<DemoReturn> returns = {
      {"Marta Wiśniewska", "marta.wisniewska@example.pl", T::Withdrawal, R::Refund, "CHANGED_MIND",
       "Kolor inny niż na zdjęciu", 20, 24.50, P::Restock, nullptr, nullptr, nullptr,
       {{"CER-KUB-350", "Kubek ceramiczny 350 ml, szkliwo błękitne", 1, "NEW"}}, {}},
      {"Piotr Zieliński", "piotr.zielinski@example.pl", T::Withdrawal, R::Refund, "WRONG_SIZE", nullptr, 2, 19.50,
       P::Inspect, nullptr, nullptr, nullptr, {{"CER-TAL-20", "Talerz deserowy 20 cm, ręcznie malowany", 1, "NEW"}}, {}},
      {"Katarzyna Lewandowska", "k.lewandowska@example.pl", T::Complaint, R::Repair, "DAMAGED",
       "Pęknięte sitko po pierwszym użyciu", 9, 0, P::Inspect, nullptr, nullptr, nullptr,
       {{"CER-DZB-12", "Dzbanek do herbaty 1,2 l z sitkiem", 1, "DAMAGED"}}, {S::Authorized}},
      {"Tomasz Kamiński", "tomasz.kaminski@example.pl", T::Withdrawal, R::Refund, "CHANGED_MIND", nullptr, 6, 39.00,
       P::Inspect, "InPost", "520000011122233344455566", nullptr,
       {{"CER-WAZ-25", "Wazon ceramiczny 25 cm, biały mat", 1, "NEW"}}, {S::Authorized, S::InTransit}},
      {"Agnieszka Wójcik", "agnieszka.wojcik@example.pl", T::Withdrawal, R::PartialRefund, "DAMAGED",
       "Jeden talerz z odpryskiem", 8, 10.00, P::Quarantine, "InPost", "520000011122233344455577", nullptr,
       {{"CER-TAL-20", "Talerz deserowy 20 cm, ręcznie malowany", 2, "DAMAGED"}}, {S::Authorized, S::Received}},
      {"Michał Kowalczyk", "michal.kowalczyk@example.pl", T::Complaint, R::Replacement, "DEFECT",
       "Szkliwo łuszczy się przy krawędzi", 11, 0, P::Inspect, "DPD", "0000345678901", "Sprawdzić całą partię",
       {{"CER-MIS-600", "Miska na płatki 600 ml, grafitowa", 1, "USED"}}, {S::Authorized, S::Received, S::Inspecting}},
      {"Joanna Kaczmarek", "joanna.kaczmarek@example.pl", T::Withdrawal, R::Refund, "CHANGED_MIND", nullptr, 12, 29.00,
       P::Restock, "InPost", "520000011122233344455588", nullptr,
       {{"KUB-TERM-450", "Kubek termiczny 450 ml, stal nierdzewna", 1, "NEW"}},
       {S::Authorized, S::Received, S::Accepted}},
      {"Paweł Mazur", "pawel.mazur@example.pl", T::Withdrawal, R::Refund, "AFTER_DEADLINE",
       "Zgłoszenie po 14 dniach od odbioru", 15, 59.00, P::Inspect, nullptr, nullptr, "Odrzucono: po terminie",
       {{"KUB-LATTE-4", "Zestaw 4 kubków latte 400 ml", 1, "NEW"}}, {S::Rejected}},
      {"Ewa Krawczyk", "ewa.krawczyk@example.pl", T::Withdrawal, R::Refund, "CHANGED_MIND", nullptr, 25, 44.00,
       P::Inspect, "InPost", "520000011122233344455599", nullptr,
       {{"CER-SPO-6", "Zestaw 6 spodków espresso", 1, "NEW"}},
       {S::Authorized, S::Received, S::Accepted, S::Refunded}},
      {"Krzysztof Piotrowski", "k.piotrowski@example.pl", T::Complaint, R::StoreCredit, "DEFECT", nullptr, 40, 0,
       P::Dispose, "Poczta Polska", "RR123456789PL", "Bon na kolejne zakupy",
       {{"KUB-EMAL", "Kubek emaliowany turystyczny", 2, "DAMAGED"}},
       {S::Authorized, S::Received, S::Accepted, S::Closed}},
  };
  return returns;
}

std::string date_days_ago(WallTime now, int days) {
  auto day = std::chrono::floor<std::chrono::days>(now) - std::chrono::days(days);
  std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text;
}

std::optional<std::string> text_or_none(const char* text) {
  return text ? std::optional<std::string>(text) : std::nullopt;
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
  auto locked = (*database)->lock();
  sqlite3* connection = locked.connection;
  auto existing = db_query_i64(connection, "SELECT COUNT(*) FROM customer_returns WHERE owner = ?1", owner);
  if (!existing) {
    std::fprintf(stderr, "demo returns: %s\n", existing.error().message.c_str());
    return 1;
  }
  if (*existing > 0) {
    std::printf("demo returns: kept the return cases already there\n");
    return 0;
  }
  WallTime now = system_clock_source().now_utc();
  for (const DemoReturn& demo : demo_returns()) {
    ReturnModel model;
    model.owner = owner;
    model.source_platform = "manual";
    model.customer_name = demo.customer;
    model.customer_email = demo.email;
    model.return_type = demo.type;
    model.resolution = demo.resolution;
    model.reason_code = demo.reason;
    model.reason_details = text_or_none(demo.details);
    model.requested_at = date_days_ago(now, demo.days_ago);
    bool refund = return_resolution_is_refund(demo.resolution);
    if (refund) model.refund_due_at = date_days_ago(now, demo.days_ago - 14);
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
    for (const DemoLine& line : demo.lines) {
      model.items.push_back(ReturnItemInput{std::nullopt, line.sku, line.name, line.quantity, line.condition,
                                            demo.resolution});
      if (demo.policy == RestockPolicy::Restock &&
          db_query_i64(connection, "SELECT COUNT(*) FROM stock_products WHERE owner = ?1 AND sku = ?2", owner,
                       std::string(line.sku))
                  .value_or(0) == 0)
        model.restock_policy = RestockPolicy::Inspect;
    }
    auto id = return_repo_save(connection, std::nullopt, std::nullopt, model, now);
    if (!id) {
      std::fprintf(stderr, "demo returns: %s: %s\n", demo.customer, id.error().debug().c_str());
      return 1;
    }
    for (S status : demo.path) {
      if (auto moved = return_transition_apply(connection, owner, *id, status, now); !moved) {
        std::fprintf(stderr, "demo returns: %s to %s: %s\n", demo.customer,
                     std::string(return_status_name(status)).c_str(), moved.error().debug().c_str());
        return 1;
      }
    }
  }
  std::printf("demo returns: %zu return cases, one in every status\n", demo_returns().size());
  return 0;
}
