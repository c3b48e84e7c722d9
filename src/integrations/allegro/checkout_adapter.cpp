// integrations/allegro/checkout_adapter.cpp

#include "integrations/allegro/checkout_adapter.h"

#include <cstdio>

#include "db/database.h"
#include "domain/orders/order_repository.h"
#include "support/carriers.h"

namespace kx::allegro {
namespace {

// Amount and currency are carried over as they are, with no conversion or rounding.
orders::MoneyData money(const Money& value) { return {value.amount, value.currency}; }

// An absent amount stays absent and does not become zero, so "not given" and "free" remain
// distinct.
std::optional<orders::MoneyData> money(const std::optional<Money>& value) {
  if (!value) return std::nullopt;
  return money(*value);
}

// Pads to a sortable form: 5 March 2024 gives "2024-03-05". The casts are needed because the
// date's parts are class types, which printf-style arguments cannot take.
std::string date_text(const Date& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

// Anything not listed counts as confirmed, including a status this code does not know. The raw
// text is kept in order.status, so the original value is not lost.
orders::CanonicalOrderStatus order_status(std::string_view status) {
  if (status == "BOUGHT" || status == "FILLED_IN") return orders::CanonicalOrderStatus::PendingPayment;
  if (status == "CANCELLED") return orders::CanonicalOrderStatus::Canceled;
  return orders::CanonicalOrderStatus::Confirmed;
}

// Unknown or empty text falls through to unfulfilled. READY_FOR_PICKUP and SENT share one
// canonical value; only the raw fulfilment status tells them apart.
orders::CanonicalFulfillmentStatus fulfillment_status(std::string_view status) {
  using F = orders::CanonicalFulfillmentStatus;
  if (status == "READY_FOR_SHIPMENT") return F::Processing;
  if (status == "READY_FOR_PICKUP" || status == "SENT") return F::Shipped;
  if (status == "PICKED_UP") return F::Delivered;
  if (status == "CANCELLED") return F::Canceled;
  return F::Unfulfilled;
}

}  // namespace

// Copies one checkout form into the canonical order without checking it or touching the database;
// allegro_canonical_order does the validation. Parts the form lacks leave their canonical fields
// at the defaults. Parcels are not set here.
orders::CanonicalOrder map_checkout_form(const OrderForm& form, const OrderLineImageMap& images, std::string_view login,
                                         std::string_view owner, std::string_view offer_page_base) {
  orders::CanonicalOrder order;
  order.owner = std::string(owner);
  order.marketplace = std::string(kAllegroPlatform);
  order.account_name = std::string(login);
  order.external_order_id = form.id;
  order.external_updated_at = format_rfc3339_utc(form.updated_at);
  order.message_to_seller = form.message_to_seller;
  order.status = form.status;
  order.fulfillment_status = form.fulfillment.status;
  order.canonical_status = order_status(form.status);
  order.canonical_fulfillment_status = fulfillment_status(form.fulfillment.status);

  const auto& delivery = form.delivery;
  std::optional<std::string_view> method_name;
  if (delivery.method) method_name = delivery.method->name;
  // A missing method and a method without a name both reach the carrier lookup as empty text,
  // never as an absent value. The view points into the form, which outlives the call.
  order.carrier = std::string(normalize_carrier_name(method_name ? method_name : std::optional<std::string_view>("")));
  order.delivery_cost = money(delivery.cost);
  order.total_to_pay = money(form.summary.total_to_pay);

  const auto& buyer = form.buyer;
  orders::CanonicalBuyer canonical_buyer;
  canonical_buyer.buyer_id = buyer.id;
  canonical_buyer.login = buyer.login;
  canonical_buyer.email = buyer.email;
  canonical_buyer.first_name = buyer.first_name;
  canonical_buyer.last_name = buyer.last_name;
  canonical_buyer.company_name = buyer.company_name;
  canonical_buyer.phone = buyer.phone_number;
  if (buyer.address) {
    canonical_buyer.street = buyer.address->street;
    canonical_buyer.city = buyer.address->city;
    canonical_buyer.zip_code = buyer.address->post_code;
    canonical_buyer.country = buyer.address->country_code;
  }
  // Set even when the buyer has no address; only the address fields then stay empty.
  order.buyer = std::move(canonical_buyer);

  orders::CanonicalDelivery canonical_delivery;
  if (delivery.method) {
    canonical_delivery.method_id = delivery.method->id;
    canonical_delivery.method_name = delivery.method->name;
  }
  if (const auto& address = delivery.address) {
    canonical_delivery.first_name = address->first_name;
    canonical_delivery.last_name = address->last_name;
    canonical_delivery.street = address->street;
    canonical_delivery.city = address->city;
    canonical_delivery.zip_code = address->zip_code;
    canonical_delivery.country_code = address->country_code;
    canonical_delivery.company = address->company_name;
    canonical_delivery.phone = address->phone_number;
  }
  // The delivery record is attached even if the form names neither a method nor an address, unlike
  // the pickup point and the payment, which are set only when the form has them.
  order.delivery = std::move(canonical_delivery);

  if (const auto& point = delivery.pickup_point) {
    orders::CanonicalPickupPoint pickup;
    pickup.id = point->id;
    pickup.name = point->name;
    pickup.description = point->description;
    // A point can come without an address; its id, name and description are still kept.
    if (point->address) {
      pickup.street = point->address->street;
      pickup.zip_code = point->address->zip_code;
      pickup.city = point->address->city;
      pickup.country = point->address->country_code;
    }
    order.pickup = std::move(pickup);
  }

  orders::CanonicalInvoice invoice;
  // The invoice record is attached whether or not an invoice is required, so this flag, not the
  // record's presence, tells whether the buyer wants one.
  invoice.required = form.invoice.required;
  if (form.invoice.due_date) invoice.due_date = date_text(*form.invoice.due_date);
  if (const auto& address = form.invoice.address) {
    invoice.street = address->street;
    invoice.city = address->city;
    invoice.zip_code = address->zip_code;
    invoice.country = address->country_code;
    if (const auto& company = address->company) {
      invoice.company = company->name;
      // Only the first company identifier is kept. The check for an empty list matters because
      // front() on an empty vector is undefined.
      if (company->ids && !company->ids->empty()) {
        invoice.company_id_type = company->ids->front().type;
        invoice.company_id_value = company->ids->front().value;
      }
      invoice.vat_payer_status = company->vat_payer_status;
      invoice.tax_id = company->tax_id;
    }
    // Tested apart from the company, not as its alternative, so an address carrying both fills
    // both sets of fields.
    if (const auto& person = address->natural_person) {
      invoice.first_name = person->first_name;
      invoice.last_name = person->last_name;
    }
  }
  order.invoice = std::move(invoice);

  if (const auto& payment = form.payment) {
    orders::CanonicalPayment canonical_payment;
    canonical_payment.id = payment->id;
    canonical_payment.type = payment->type;
    canonical_payment.provider = payment->provider;
    // Without a finishing time the field stays unset, while the rest of the payment is still
    // recorded.
    if (payment->finished_at) canonical_payment.finished_at = format_rfc3339_utc(*payment->finished_at);
    canonical_payment.paid_amount = money(payment->paid_amount);
    order.payment = std::move(canonical_payment);
  }

  // Used only for lines without a price: the currency of the order total, or PLN if there is no
  // total.
  const std::string fallback_currency = form.summary.total_to_pay ? form.summary.total_to_pay->currency : "PLN";
  // Trailing slashes are dropped so that the product address has exactly one before "oferta",
  // whether the base ended in none or several.
  std::string page_base(offer_page_base);
  while (!page_base.empty() && page_base.back() == '/') page_base.pop_back();
  order.items.reserve(form.line_items.size());
  for (const auto& line : form.line_items) {
    orders::CanonicalOrderItem item;
    item.external_offer_id = line.offer.id;
    item.product_name = line.offer.name;
    // A line without a quantity counts as one piece.
    item.quantity = line.quantity ? static_cast<std::int64_t>(*line.quantity) : 1;
    // A missing price becomes "0.00" in the fallback currency, so the item always carries a price.
    // With a total in CZK, such a line reads 0.00 CZK.
    item.price = line.price ? money(*line.price) : orders::MoneyData{"0.00", fallback_currency};
    item.bought_at = format_rfc3339_utc(line.bought_at);
    item.product_url = page_base + "/oferta/" + line.offer.id;
    // Two cases leave the image unset: the offer is not in the map, or it is there with no image.
    if (auto found = images.find(line.offer.id); found != images.end() && found->second) {
      item.image_url = *found->second;
    }
    order.items.push_back(std::move(item));
  }

  order.platform_params.push_back({"marketplace_id", form.marketplace.id});
  // Added only when the form states it, so a missing parameter means unknown and "false" means a
  // stated no.
  if (delivery.smart) order.platform_params.push_back({"delivery_smart", *delivery.smart ? "true" : "false"});
  return order;
}

// Maps the form, checks the result and attaches the parcels. An absent parcel list and an empty
// one differ: the empty list still adds the tracking provider to the snapshot providers, while the
// absent one adds nothing and skips the second check.
StepResult<orders::CanonicalOrder> allegro_canonical_order(
    const OrderForm& form, const OrderLineImageMap& images, std::string_view login, std::string_view owner,
    std::optional<std::vector<orders::ImportedShipment>> shipments, std::string_view offer_page_base) {
  auto order = map_checkout_form(form, images, login, owner, offer_page_base);
  // Holds as long as map_checkout_form sets the same constant; it stops an order from being
  // returned under another platform's name if the mapping changes.
  if (order.marketplace != kAllegroPlatform) {
    return step_fail(StepError::from_app_error(AppError::invalid_order_data(
        "order.adapter.platform_mismatch", "adapter platform=allegro, mapped platform=" + order.marketplace)));
  }
  if (auto valid = orders::canonical_order_validate(order); !valid)
    return step_fail(StepError::from_app_error(valid.error()));
  if (shipments) {
    // The list was passed by value, so its parcels can be moved out without affecting the caller.
    for (auto& shipment : *shipments) order.imported_shipments.push_back(std::move(shipment));
    order.shipment_snapshot_providers.push_back(std::string(kAllegroTrackingProvider));
    // The register validates again with the parcels attached; refused here,
    // a parcel list it would refuse is the form's own fault (set aside by
    // the synchronisation) rather than a failure of the store.
    if (auto valid = orders::canonical_order_validate(order); !valid)
      return step_fail(StepError::from_app_error(valid.error()));
  }
  return order;
}

// Stores an order that is already mapped. The lock lives in a local variable and so is held until
// the return, covering the whole upsert; a poisoned lock ends the call before the connection is
// used.
StepStatus allegro_store_order(Database& database, orders::CanonicalOrder order, Clock& clock) {
  auto locked = database.lock();
  if (locked.poisoned()) return step_fail(std::string(kPoisonedLockText));
  auto stored = orders::order_repository_upsert(locked.connection, std::move(order), clock.now_utc());
  if (!stored) return step_fail(StepError::from_app_error(stored.error()));
  return {};
}

// Maps and stores in one call, holding the lock throughout, so a poisoned lock is reported before
// any fault in the form. It calls the repository directly because allegro_store_order would ask
// for the lock again.
StepStatus allegro_save_checkout_form(Database& database, const OrderForm& form, const OrderLineImageMap& images,
                                      std::string_view login, std::string_view owner,
                                      std::optional<std::vector<orders::ImportedShipment>> shipments,
                                      std::string_view offer_page_base, Clock& clock) {
  auto locked = database.lock();
  if (locked.poisoned()) return step_fail(std::string(kPoisonedLockText));
  auto order = allegro_canonical_order(form, images, login, owner, std::move(shipments), offer_page_base);
  if (!order) return step_fail(std::move(order).error());
  auto stored = orders::order_repository_upsert(locked.connection, std::move(*order), clock.now_utc());
  if (!stored) return step_fail(StepError::from_app_error(stored.error()));
  return {};
}

AllegroBatchSaved allegro_save_orders(Database& database, std::vector<orders::CanonicalOrder> orders, Clock& clock) {
  AllegroBatchSaved result;
  // An empty batch returns before the lock is taken, so it reports no failure even when the lock
  // is poisoned.
  if (orders.empty()) return result;
  auto locked = database.lock();
  if (locked.poisoned()) {
    result.failure = std::string(kPoisonedLockText);
    return result;
  }
  // The whole batch shares one lock and one timestamp.
  auto outcome = orders::order_repository_upsert_batch(locked.connection, std::move(orders), clock.now_utc());
  // Copied whether or not a failure follows, so a caller has to look at both fields.
  result.saved = outcome.saved;
  if (outcome.failure) result.failure = outcome.failure->display();
  return result;
}

}  // namespace kx::allegro
