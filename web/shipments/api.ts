// The shipments view's command functions.
import { call } from "../state/records";
import type { ShipmentsQuery } from "./shipments_model";

export const get_shipments_page = (query: ShipmentsQuery) => call("get_shipments_page", { query });
export const sync_shipment_details = () => call("sync_shipment_details", { limit: null });
export const get_label = (request: { login: string; shipmentIds: string[]; pageSize: string; fileName: string }) =>
  call("get_label", request);
export { open_file, open_url, print_label } from "../state/commands";
