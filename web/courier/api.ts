// The courier view's command functions (also those of the automatic pickups).
import { call_command } from "../bridge/call_command";
import type { OrderRow } from "../shared/orders/order_row";
import type { Integration } from "../state/records";
import type { BulkOutcome, CourierData, DeliveryService, PickupHistoryRow, PickupSlot, SenderAddress } from "./courier_model";

export interface CreatePickupRequest {
  login: string;
  carrier: string;
  shipmentIds: string[];
  date: string;
  minTime: string | null;
  maxTime: string | null;
  address: SenderAddress | null;
}

export const get_integrations = () => call_command<Integration[] | null>("get_integrations");
export const get_pickups = () => call_command<PickupHistoryRow[] | null>("get_pickups");
export const get_courier_data = (login: string) => call_command<CourierData | null>("get_courier_data", { login });
export const get_delivery_services = (login: string) => call_command<DeliveryService[] | null>("get_delivery_services", { login });
export const create_shipments_for_orders = (login: string, orders: { orderId: string; orderDbId: number }[]) =>
  call_command<BulkOutcome[] | null>("create_shipments_for_orders", { login, orders });
export const get_pickup_times = (login: string, shipment_ids: string[], address: SenderAddress | null) =>
  call_command<PickupSlot[] | null>("get_pickup_times", { login, shipmentIds: shipment_ids, address });
export const create_pickup = (request: CreatePickupRequest) => call_command<{ pickupId?: string; pickups?: number } | null>("create_pickup", { request });
export const get_shipment_protocol = (login: string, shipment_ids: string[]) =>
  call_command<string>("get_shipment_protocol", { login, shipmentIds: shipment_ids });
export const print_label = (pdf_path: string) => call_command<unknown>("print_label", { pdfPath: pdf_path, kind: "label", printerName: null });
export const get_orders_ready_to_ship = (account: string) =>
  call_command<OrderRow[] | null>("get_orders_ready_to_ship", { marketplace: "allegro", account });
