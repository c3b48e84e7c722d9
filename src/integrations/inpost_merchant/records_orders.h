// integrations/inpost_merchant/records_orders.h
//
// The InPost merchant platform's orders, as one page of
// GET /v1/organizations/{org}/orders reads them from the reply text. Every
// part but the order's id may be missing. `Offer`, `Delivery` and `Address`
// here are the platform's own records, not Allegro's of the same names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "support/json/record_read.h"

namespace kx::inpost_merchant {

// An amount the platform sends either as a JSON number or as a JSON string.
// A number never becomes text and a text is never converted here; turning
// the text into an amount is the money conversion's business.
struct AmountValue {
  std::variant<double, std::string> value;
  bool is_number() const { return std::holds_alternative<double>(value); }
  bool operator==(const AmountValue&) const = default;
};

inline constexpr std::string_view kAmountValueMismatch = "data did not match any variant of untagged enum AmountValue";

struct ApiMoney {
  std::optional<AmountValue> amount;
  std::optional<std::string> currency;  // none: the money conversion supplies "PLN"
  bool operator==(const ApiMoney&) const = default;
};
constexpr auto json_record(std::type_identity<ApiMoney>) {
  using namespace kx::json;
  return record<ApiMoney>("ApiMoney", field("amount", &ApiMoney::amount), field("currency", &ApiMoney::currency));
}

struct Product {
  std::optional<std::string> name;
  bool operator==(const Product&) const = default;
};
constexpr auto json_record(std::type_identity<Product>) {
  using namespace kx::json;
  return record<Product>("Product", field("name", &Product::name));
}

struct Offer {
  std::optional<std::string> offer_id;
  std::optional<Product> product;
  std::optional<ApiMoney> price;
  bool operator==(const Offer&) const = default;
};
constexpr auto json_record(std::type_identity<Offer>) {
  using namespace kx::json;
  return record<Offer>("Offer", field("offerId", &Offer::offer_id), field("product", &Offer::product),
                       field("price", &Offer::price));
}

struct OrderLine {
  std::optional<Offer> offer;
  std::optional<std::int64_t> quantity;
  bool operator==(const OrderLine&) const = default;
};
constexpr auto json_record(std::type_identity<OrderLine>) {
  using namespace kx::json;
  return record<OrderLine>("OrderLine", field("offer", &OrderLine::offer), field("quantity", &OrderLine::quantity));
}

struct Parcel {
  std::optional<std::string> tracking_number;  // absent or empty: no shipment
  std::optional<std::string> status;           // "SENT", "IN_TRANSIT", ...
  bool operator==(const Parcel&) const = default;
};
constexpr auto json_record(std::type_identity<Parcel>) {
  using namespace kx::json;
  return record<Parcel>("Parcel", field("trackingNumber", &Parcel::tracking_number), field("status", &Parcel::status));
}

// A postal address: street, building and flat are separate keys.
struct Address {
  std::optional<std::string> street;
  std::optional<std::string> building;
  std::optional<std::string> flat;
  std::optional<std::string> city;
  std::optional<std::string> post_code;
  std::optional<std::string> country_code;
  bool operator==(const Address&) const = default;
};
constexpr auto json_record(std::type_identity<Address>) {
  using namespace kx::json;
  using R = Address;
  return record<R>("Address", field("street", &R::street), field("building", &R::building), field("flat", &R::flat),
                   field("city", &R::city), field("postCode", &R::post_code), field("countryCode", &R::country_code));
}

struct Delivery {
  std::optional<std::string> name;
  std::optional<std::string> delivery_type;
  std::optional<std::string> delivery_point;
  std::optional<std::string> phone_number;
  std::optional<Address> address;
  std::optional<ApiMoney> price;
  std::vector<Parcel> parcels;
  bool operator==(const Delivery&) const = default;
};
constexpr auto json_record(std::type_identity<Delivery>) {
  using namespace kx::json;
  using R = Delivery;
  return record<R>("Delivery", field("name", &R::name), field("deliveryType", &R::delivery_type),
                   field("deliveryPoint", &R::delivery_point), field("phoneNumber", &R::phone_number),
                   field("address", &R::address), field("price", &R::price), defaulted("parcels", &R::parcels));
}

struct Customer {
  std::optional<std::string> email;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::optional<std::string> phone_number;
  std::optional<Address> address;
  bool operator==(const Customer&) const = default;
};
constexpr auto json_record(std::type_identity<Customer>) {
  using namespace kx::json;
  using R = Customer;
  return record<R>("Customer", field("email", &R::email), field("firstName", &R::first_name),
                   field("lastName", &R::last_name), field("phoneNumber", &R::phone_number),
                   field("address", &R::address));
}

struct PaymentDetails {
  std::optional<std::string> payment_status;
  std::optional<std::string> selected_payment_type;
  bool operator==(const PaymentDetails&) const = default;
};
constexpr auto json_record(std::type_identity<PaymentDetails>) {
  using namespace kx::json;
  using R = PaymentDetails;
  return record<R>("PaymentDetails", field("paymentStatus", &R::payment_status),
                   field("selectedPaymentType", &R::selected_payment_type));
}

struct InpostMerchantOrder {
  std::string id;
  std::string status;  // absent: the empty text
  std::optional<PaymentDetails> payment_details;
  std::optional<Customer> customer;
  std::optional<Delivery> delivery;
  std::optional<ApiMoney> final_price;
  std::optional<std::string> created_at;  // as the platform writes it
  std::optional<std::string> updated_at;
  std::optional<std::string> comment;
  std::vector<OrderLine> order_lines;
  bool operator==(const InpostMerchantOrder&) const = default;
};
constexpr auto json_record(std::type_identity<InpostMerchantOrder>) {
  using namespace kx::json;
  using R = InpostMerchantOrder;
  return record<R>("InpostMerchantOrder", field("id", &R::id), defaulted("status", &R::status),
                   field("paymentDetails", &R::payment_details), field("customer", &R::customer),
                   field("delivery", &R::delivery), field("finalPrice", &R::final_price),
                   field("createdAt", &R::created_at), field("updatedAt", &R::updated_at),
                   field("comment", &R::comment), defaulted("orderLines", &R::order_lines));
}

struct PageMeta {
  std::optional<json::Usize> total;  // 0 counts as unknown for the synchronisation
  bool operator==(const PageMeta&) const = default;
};
constexpr auto json_record(std::type_identity<PageMeta>) {
  using namespace kx::json;
  return record<PageMeta>("PageMeta", field("total", &PageMeta::total));
}

// One page of orders; an absent "data" is an empty page.
struct InpostOrdersPage {
  std::vector<InpostMerchantOrder> data;
  std::optional<PageMeta> page;
  bool operator==(const InpostOrdersPage&) const = default;
};
constexpr auto json_record(std::type_identity<InpostOrdersPage>) {
  using namespace kx::json;
  return record<InpostOrdersPage>("InpostOrdersPage", defaulted("data", &InpostOrdersPage::data),
                                  field("page", &InpostOrdersPage::page));
}

// The same page with each order kept as written, so the orders can be read
// one by one and one that does not read costs only itself.
struct InpostOrdersRawPage {
  std::vector<json::RawJson> data;
  std::optional<PageMeta> page;
  bool operator==(const InpostOrdersRawPage&) const = default;
};
constexpr auto json_record(std::type_identity<InpostOrdersRawPage>) {
  using namespace kx::json;
  return record<InpostOrdersRawPage>("InpostOrdersPage", defaulted("data", &InpostOrdersRawPage::data),
                                     field("page", &InpostOrdersRawPage::page));
}

// Only the id of an order, for one that does not read whole.
struct InpostOrderId {
  std::string id;
  bool operator==(const InpostOrderId&) const = default;
};
constexpr auto json_record(std::type_identity<InpostOrderId>) {
  using namespace kx::json;
  return record<InpostOrderId>("InpostMerchantOrder", field("id", &InpostOrderId::id));
}

}  // namespace kx::inpost_merchant

// The amount value: a number (first) or a string; anything else fails.
template <>
struct kx::json::Codec<kx::inpost_merchant::AmountValue> {
  using AmountValue = kx::inpost_merchant::AmountValue;
  static bool read(Scanner& scanner, AmountValue& out) {
    int c = scanner.peek();
    if (starts_number(c)) {
      Number number;
      if (!scanner.read_number(number)) return false;
      out.value = number.as_double();
      return true;
    }
    if (c == '"') {
      std::string text;
      if (!scanner.read_string(text)) return false;
      out.value = std::move(text);
      return true;
    }
    // The whole value is read first: a syntax failure inside it wins.
    if (!scanner.skip_value()) return false;
    return scanner.fail(std::string(kx::inpost_merchant::kAmountValueMismatch));
  }
  static bool read(const nlohmann::json& value, AmountValue& out, TreeContext& context) {
    if (value.is_number()) {
      out.value = value.get<double>();
      return true;
    }
    if (value.is_string()) {
      out.value = value.get<std::string>();
      return true;
    }
    return context.fail(std::string(kx::inpost_merchant::kAmountValueMismatch));
  }
};

KX_JSON_EXTERN_READERS(kx::inpost_merchant::InpostOrdersPage);
KX_JSON_EXTERN_READERS(kx::inpost_merchant::InpostOrdersRawPage);
KX_JSON_EXTERN_READERS(kx::inpost_merchant::InpostOrderId);
KX_JSON_EXTERN_READERS(kx::inpost_merchant::InpostMerchantOrder);
KX_JSON_EXTERN_READERS(std::vector<kx::inpost_merchant::InpostMerchantOrder>);
