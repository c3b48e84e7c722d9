// The courier view's command functions (also those of the automatic pickups).
import { call, type CreatePickupRequest } from "../state/records";
import type { SenderAddress } from "./courier_model";
export type { CreatePickupRequest } from "../state/records";

export const get_pickups = () => call("get_pickups");
export const get_courier_data = (login: string) => call("get_courier_data", { login });
export const get_delivery_services = (login: string) => call("get_delivery_services", { login });
export const create_shipments_for_orders = (login: string, orders: { orderId: string; orderDbId: number }[]) =>
  call("create_shipments_for_orders", { login, orders });
export const get_pickup_times = (login: string, shipment_ids: string[], address: SenderAddress | null) =>
  call("get_pickup_times", { login, shipmentIds: shipment_ids, address });
export const create_pickup = (request: CreatePickupRequest) => call("create_pickup", { request });
export const get_shipment_protocol = (login: string, shipment_ids: string[]) =>
  call("get_shipment_protocol", { login, shipmentIds: shipment_ids });
export { get_integrations, print_label } from "../state/commands";
export const get_orders_ready_to_ship = (account: string) => call("get_orders_ready_to_ship", { marketplace: "allegro", account });
