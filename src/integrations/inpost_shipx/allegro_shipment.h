// integrations/inpost_shipx/allegro_shipment.h
//
// `create_inpost_shipment`: an Allegro order sent with InPost through the
// seller's own ShipX account. In this order:
//   1. the order row is checked to be the owner's Allegro order "orderId";
//      then the run of the order (paid::order_subject, shared with every
//      provider's shipment of it) is taken, so a second call while this one
//      runs fails at once with "err_shipment_in_progress"; then its receiver
//      is read, before anything leaves the device;
//   2. the ShipX body is built from the receiver and the parcel data (a
//      locker parcel without pickup point fails here, before any request);
//   3. the ShipX token, its organisation, then the shipment flow
//      (shipment_flow.h) under the request key "allegro:{orderDbId}": an
//      earlier attempt of the order resolved at ShipX first (its shipment
//      finished and answered, whatever this call's parcel data), the new
//      shipment journalled before its create, recorded under marketplace
//      "allegro" before the label is fetched (a tracking number ShipX did
//      not give is stored as absent). A create of unknown outcome answers
//      "err_shipment_unresolved_shipx", a shipment made but not finished
//      "err_shipment_made_shipx";
//   4. Allegro is told the waybill (when ShipX gave a tracking number) and
//      the SENT status, each sent once, inside the flow's last step: the
//      pending row stands until Allegro was told, so a run killed before
//      that tells Allegro on the retry without a second shipment.
// A shipment ShipX made is paid for, so nothing after the flow fails the
// command: a waybill or sent mark Allegro did not take is logged as an
// ERROR (which files a client error report) and named in the reply's
// "warnings", while the shipment stays recorded and the label is handed on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/allegro/shipping.h"
#include "integrations/inpost_common/receiver.h"
#include "support/app_error.h"
#include "support/json/record.h"

namespace kx {
class Database;
struct AccountServer;
namespace json {
class ReplyWriter;
}
}  // namespace kx

namespace kx::shipx {

inline constexpr std::string_view kNoLockerForOrder =
    "To zamówienie nie ma przypisanego paczkomatu — wybierz usługę kurierską (InPost Kurier).";
inline constexpr std::string_view kWaybillNotTaken = "Przesyłka utworzona, ale Allegro nie przyjęło numeru nadania: {}";
inline constexpr std::string_view kSentMarkNotTaken =
    "Przesyłka utworzona, ale nie udało się oznaczyć zamówienia jako wysłanego w Allegro: {}";

// The argument "request" (keys it does not name are ignored).
struct CreateInpostShipmentRequest {
  std::string login;     // the order's Allegro account
  std::string order_id;  // the checkout form
  std::int64_t order_db_id = 0;
  std::optional<std::string> parcel_template;  // "template"
  std::optional<double> length_cm;
  std::optional<double> width_cm;
  std::optional<double> height_cm;
  std::optional<double> weight_kg;
  std::optional<std::string> sending_method;
  std::optional<std::string> service_override;
  std::optional<double> cod_amount;
  std::optional<double> insurance_amount;
  std::optional<std::vector<std::string>> additional_services;
  std::optional<std::string> comments;
  bool operator==(const CreateInpostShipmentRequest&) const = default;
};
constexpr auto json_record(std::type_identity<CreateInpostShipmentRequest>) {
  using namespace kx::json;
  using R = CreateInpostShipmentRequest;
  return record<R>("CreateInpostShipmentRequest", field("login", &R::login), field("orderId", &R::order_id),
                   field("orderDbId", &R::order_db_id), field("template", &R::parcel_template),
                   field("lengthCm", &R::length_cm), field("widthCm", &R::width_cm), field("heightCm", &R::height_cm),
                   field("weightKg", &R::weight_kg), field("sendingMethod", &R::sending_method),
                   field("serviceOverride", &R::service_override), field("codAmount", &R::cod_amount),
                   field("insuranceAmount", &R::insurance_amount), field("additionalServices", &R::additional_services),
                   field("comments", &R::comments));
}

struct InpostShipmentReply {
  std::string shipment_id;      // decimal
  std::string tracking_number;  // empty when ShipX gave none
  std::string label_path;
  std::string service;  // ShipX's last reported service, or empty
  // What Allegro did not take (kWaybillNotTaken, kSentMarkNotTaken).
  std::vector<std::string> warnings;
  bool operator==(const InpostShipmentReply&) const = default;
};
// {"shipmentId", "trackingNumber", "labelPath", "service", "warnings"}.
void write_inpost_shipment_json(const InpostShipmentReply& reply, json::ReplyWriter& out);

// The override if given, else "inpost_locker_allegro" or "inpost_courier_allegro".
std::string shipx_default_allegro_service(const std::optional<std::string>& service_override, bool locker);
// The sending method if given (an empty one stays empty), else the default.
std::string shipx_sending_method_or_parcel_locker(const std::optional<std::string>& sending_method);
std::string shipx_sending_method_or_dispatch_order(const std::optional<std::string>& sending_method);
// The entries that are not blank after trimming, each unchanged.
std::vector<std::string> non_blank_texts(const std::vector<std::string>& texts);

// The ShipX create body of the request for the order's receiver. Fails
// with kNoLockerForOrder (kind Integration) for a locker parcel of an order
// without pickup point, and with the street split's AppError for a courier
// parcel.
[[nodiscard]] Result<nlohmann::json> shipx_allegro_body(const CreateInpostShipmentRequest& request,
                                                        const inpost::InpostOrderReceiver& receiver);

// What one run talks with; `allegro` gives the data folder (labels), the
// clock, the Allegro base and tokens. All references outlive the run.
struct InpostShipmentServices {
  const AccountServer& server;
  std::string shipx_api_base;
  const allegro::AllegroShippingServices& allegro;
};

// The whole command as described above.
[[nodiscard]] Result<InpostShipmentReply> create_inpost_shipment(const InpostShipmentServices& services,
                                                                 Database& database,
                                                                 const CreateInpostShipmentRequest& request);

}  // namespace kx::shipx

KX_JSON_EXTERN_READERS(kx::shipx::CreateInpostShipmentRequest);
