// domain/shipments/shipment_records.cpp
#include "domain/shipments/shipment_records.h"

#include "support/unicode.h"

namespace kx::shipments {
namespace {

// Trims by Unicode white space, so a value made only of no-break spaces is blank too.
bool blank(std::string_view text) { return utf8_trim(text).empty(); }

// Pairs a member pointer with its name and limit, so one loop can check the optional fields alike.
// A new optional field is checked only once it has a row in the table below.
struct FieldLimit {
  const std::optional<std::string> ShipmentRecord::*member;
  std::string_view name;
  std::size_t limit;
};

// The order of the rows decides which field is reported when several are wrong.
constexpr FieldLimit kFieldLimits[] = {
    {&ShipmentRecord::tracking_number, "tracking_number", 256},
    {&ShipmentRecord::carrier, "carrier", 64},
    {&ShipmentRecord::service, "service", 256},
    {&ShipmentRecord::label_path, "label_path", 4096},
    {&ShipmentRecord::external_status, "external_status", 256},
};

}  // namespace

Status shipment_record_validate(const ShipmentRecord& record, std::string_view owner) {
  if (blank(owner) || record.order_db_id <= 0)
    return fail(
        app_error_new_str(AppErrorKey::Shipment, "shipment.model.invalid_identity", "invalid owner or order id"));
  if (blank(record.external_shipment_id) || record.external_shipment_id.size() > 256)
    return fail(app_error_new_str(AppErrorKey::Shipment, "shipment.model.invalid_external_id",
                                  "external shipment id is empty or too long"));
  for (const auto& field : kFieldLimits) {
    const auto& value = record.*field.member;
    // An absent value passes, but a present blank one fails, so a flow must hand over none instead
    // of "". size() counts bytes: a carrier of 40 letters "ł" is 80 bytes and exceeds 64.
    if (value && (blank(*value) || value->size() > field.limit))
      return fail(
          AppError::shipment("shipment.model.invalid_field", "invalid shipment field: " + std::string(field.name)));
  }
  return {};
}

Result<ShipmentRecord> shipment_from_adapter(std::string provider, ShipmentDraft draft,
                                             const ShipmentMappingContext& context) {
  // The draft's strings are moved out before the check, so a refused draft is used up. The owner
  // isn't part of the record and must be passed again when it is stored.
  ShipmentRecord record{
      .marketplace = context.marketplace,
      .provider = std::move(provider),
      .external_shipment_id = std::move(draft.external_shipment_id),
      .tracking_number = std::move(draft.tracking_number),
      .carrier = std::move(draft.carrier),
      .service = std::move(draft.service),
      .label_path = std::move(draft.label_path),
      .external_status = std::move(draft.external_status),
      .order_db_id = context.order_db_id,
      .status = draft.status,
  };
  TRY_STATUS(shipment_record_validate(record, context.owner));
  return record;
}

}  // namespace kx::shipments
