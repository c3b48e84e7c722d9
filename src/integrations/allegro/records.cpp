// integrations/allegro/records.cpp
//
// The readers of Allegro's replies and of the shipping arguments, compiled
// once here for every caller.
#include "integrations/allegro/records_checkout.h"
#include "integrations/allegro/records_events.h"
#include "integrations/allegro/records_shipping.h"
#include "support/json/record_read.h"

// Provides the JSON readers for the checkout, event, tracking and shipping records. The checkout
// and event entries match the KX_JSON_EXTERN_READERS lines in their headers one for one, so a type
// added or removed there must change here too.
KX_JSON_READERS(kx::allegro::OrderForm);
KX_JSON_READERS(kx::allegro::CheckoutFormsPage);
KX_JSON_READERS(kx::allegro::CheckoutFormsRawPage);
KX_JSON_READERS(kx::allegro::CheckoutFormId);
KX_JSON_READERS(std::vector<kx::allegro::OrderForm>);
KX_JSON_READERS(kx::allegro::OrderShipmentsResp);
KX_JSON_READERS(std::vector<kx::allegro::OrderShipment>);

KX_JSON_READERS(kx::allegro::OrderEventsList);
KX_JSON_READERS(std::vector<kx::allegro::OrderEvent>);
// A reply without "waybills" reads as an empty list, whereas "events" above is a plain field with
// no such default.
KX_JSON_READERS(kx::allegro::TrackingResp);
KX_JSON_READERS(std::vector<kx::allegro::TrackingWaybill>);

KX_JSON_READERS(kx::allegro::DeliveryServicesResp);
KX_JSON_READERS(std::vector<kx::allegro::DeliveryServiceEntry>);
KX_JSON_READERS(kx::allegro::DsResp);
KX_JSON_READERS(std::vector<kx::allegro::DsEntry>);
KX_JSON_READERS(kx::allegro::ProposalResp);
KX_JSON_READERS(kx::allegro::ShipmentDetail);
// The optional list is a distinct type from the plain vector, so it needs its own entry.
KX_JSON_READERS(std::optional<std::vector<kx::allegro::ShipmentPkg>>);
KX_JSON_READERS(kx::allegro::ShipmentInfoRaw);
KX_JSON_READERS(std::optional<std::vector<kx::allegro::PackageInfoRaw>>);
KX_JSON_READERS(std::vector<kx::allegro::BulkOrderRef>);
