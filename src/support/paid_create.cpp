// support/paid_create.cpp
//
// See paid_create.h.

#include "support/paid_create.h"

#include <algorithm>

namespace kx::paid {
namespace {

// These words become part of the err_ codes built below, so changing one changes the code the
// interface looks up. Two differ from their enumerators: Rejection gives "return_reject" and
// Refund gives "return_refund".
std::string_view good_code(Good good) {
  switch (good) {
    case Good::Shipment: return "shipment";
    case Good::Pickup: return "pickup";
    case Good::ReturnLabel: return "return_label";
    case Good::Claim: return "claim";
    case Good::OfferCreate: return "offer_create";
    case Good::Rejection: return "return_reject";
    case Good::Refund: return "return_refund";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when a new Good lacks a case.
  return "shipment";
}

std::string_view platform_code(Platform platform) {
  switch (platform) {
    case Platform::Allegro: return "allegro";
    case Platform::Erli: return "erli";
    case Platform::InpostMerchant: return "inpost_merchant";
    case Platform::Shipx: return "shipx";
  }
  return "allegro";
}

// Picks the error family from what is bought. ReturnLabel has no test of its own and falls through
// to the shipment family, while Claim, Rejection and Refund go to the return case family.
AppError of_good(Good good, std::string_view event, std::string detail) {
  if (good == Good::Claim || good == Good::Rejection || good == Good::Refund)
    return AppError::return_case(event, std::move(detail));
  if (good == Good::OfferCreate) return AppError::offer(event, std::move(detail));
  return good == Good::Pickup ? AppError::pickup(event, std::move(detail))
                              : AppError::shipment(event, std::move(detail));
}

}  // namespace

std::string_view platform_name(Platform platform) {
  switch (platform) {
    case Platform::Allegro: return "Allegro";
    case Platform::Erli: return "Erli";
    case Platform::InpostMerchant: return "InPost (platforma sprzedażowa)";
    case Platform::Shipx: return "InPost ShipX";
  }
  return "Allegro";
}

// The leading word keeps kinds apart when ids coincide: for owner "s1", order 5 gives
// "order\ns1\n5" and return case 5 gives "return\ns1\n5".
std::string order_subject(std::string_view owner, std::int64_t order_db_id) {
  return "order\n" + std::string(owner) + '\n' + std::to_string(order_db_id);
}

std::string pickup_subject(std::string_view owner, std::vector<std::string> shipment_ids) {
  // Works on the by-value copy, so the caller's list keeps its order. Sorting must come first
  // because std::unique drops only adjacent repeats: b, a, b becomes a, b and yields the same
  // subject as a, b.
  std::sort(shipment_ids.begin(), shipment_ids.end());
  shipment_ids.erase(std::unique(shipment_ids.begin(), shipment_ids.end()), shipment_ids.end());
  std::string subject = "pickup\n" + std::string(owner);
  for (const auto& id : shipment_ids) subject.append("\n").append(id);
  return subject;
}

std::string return_case_subject(std::string_view owner, std::int64_t case_id) {
  return "return\n" + std::string(owner) + '\n' + std::to_string(case_id);
}

std::string return_claims_subject(std::string_view owner, std::int64_t case_id) {
  return "return-claims\n" + std::string(owner) + '\n' + std::to_string(case_id);
}

std::string return_rejection_subject(std::string_view owner, std::int64_t case_id) {
  return "return-rejection\n" + std::string(owner) + '\n' + std::to_string(case_id);
}

// Only the prefix separates this from the other subjects of the same case.
std::string return_refund_subject(std::string_view owner, std::int64_t case_id) {
  return "return-refund\n" + std::string(owner) + '\n' + std::to_string(case_id);
}

std::string offer_subject(std::string_view owner, std::int64_t offer_id) {
  return "offer\n" + std::string(owner) + '\n' + std::to_string(offer_id);
}

std::string in_progress_code(Good good) { return "err_" + std::string(good_code(good)) + "_in_progress"; }

// Refund at Erli gives "err_return_refund_unresolved_erli".
std::string unresolved_code(Good good, Platform platform) {
  return "err_" + std::string(good_code(good)) + "_unresolved_" + std::string(platform_code(platform));
}

AppError in_progress_error(Good good, std::string_view subject) {
  std::string detail = "another run is under way for " + std::string(subject);
  // Subjects are joined with line breaks; blanks keep the detail on one line.
  std::replace(detail.begin(), detail.end(), '\n', ' ');
  AppError error = of_good(good, "paid.create.in_progress", std::move(detail));
  error.notice = in_progress_code(good);
  return error;
}

// The detail carries the readable platform name, the notice the code form.
AppError unresolved_error(Good good, Platform platform, std::string detail) {
  AppError error = of_good(good, "paid.create.unresolved",
                           "earlier attempt unresolved at " + std::string(platform_name(platform)) + ": " + detail);
  error.notice = unresolved_code(good, platform);
  return error;
}

}  // namespace kx::paid
