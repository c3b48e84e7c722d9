// The commands the order details call, one function each (camelCase keys,
// optional values sent as null, records under their one key).
import { call } from "../state/records";
import type { AddressForm } from "./order_details_model";
import { address_request } from "./order_details_model";
import type { AllegroShipmentInfo, OrderRecord } from "./order_record";

export const get_order_details = (order_id: number) => call("get_order_details", { orderId: order_id });

export const update_order_delivery = (order_id: number, form: AddressForm) =>
  call("update_order_delivery", { request: address_request(order_id, form) });

export const get_shipments_info = (login: string, shipment_ids: string[]) =>
  call("get_shipments_info", {
    login,
    shipmentIds: shipment_ids,
  });

// Replies the path of the saved label file.
export const get_label = (login: string, shipment_id: string, file_name: string) =>
  call("get_label", {
    login,
    shipmentIds: [shipment_id],
    pageSize: "A6",
    fileName: file_name,
  });

// Replies the path of the saved handover protocol.
export const get_shipment_protocol = (login: string, shipment_ids: string[]) =>
  call("get_shipment_protocol", { login, shipmentIds: shipment_ids });

// Refreshes the tracking of the stored Allegro shipments; replies how many changed.
export const sync_shipment_details = () => call("sync_shipment_details", { limit: null });

export { print_label } from "../state/commands";

export const mark_order_sent = (login: string, order: OrderRecord) =>
  call("mark_order_sent", { login, orderId: order.externalOrderId, orderDbId: order.id });

export const cancel_shipment = (login: string, shipment_id: string, order: OrderRecord) =>
  call("cancel_shipment", {
    login,
    shipmentId: shipment_id,
    orderId: order.externalOrderId,
    orderDbId: order.id,
  });

export const get_invoice_for_order = (order_id: number) => call("get_invoice_for_order", { orderId: order_id });

export const invoice_draft_from_order = (order_id: number) => call("invoice_draft_from_order", { orderId: order_id });

// Replies the saved invoice's id.
export const save_invoice = (input: Record<string, unknown>) => call("save_invoice", { input });

export const issue_invoice = (id: string | number) => call("issue_invoice", { id });

// Replies may carry a record or a bare value; these read the value out.
export function path_of(reply: string | { path?: string } | null | undefined): string {
  if (typeof reply === "string") return reply;
  return reply?.path ?? "";
}

export function id_of(reply: string | number | { id?: string | number } | null | undefined): string | number {
  if (typeof reply === "string" || typeof reply === "number") return reply;
  return reply?.id ?? "";
}

export function shipment_list_of(reply: AllegroShipmentInfo[] | { shipments?: AllegroShipmentInfo[] } | null): AllegroShipmentInfo[] {
  if (Array.isArray(reply)) return reply;
  return reply?.shipments ?? [];
}
