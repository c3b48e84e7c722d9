// The shipments view's command functions.
import { call_command } from "../bridge/call_command";
import type { ShipmentsPageReply, ShipmentsQuery } from "./shipments_model";

export const get_shipments_page = (query: ShipmentsQuery) => call_command<ShipmentsPageReply>("get_shipments_page", { query });
export const sync_shipment_details = () => call_command<number>("sync_shipment_details", { limit: null });
export const open_url = (url: string) => call_command<null>("open_url", { url });
export const open_file = (path: string) => call_command<null>("open_file", { path });
export const get_label = (request: { login: string; shipmentIds: string[]; pageSize: string; fileName: string }) =>
  call_command<string>("get_label", request);
export const print_label = (pdf_path: string) => call_command<unknown>("print_label", { pdfPath: pdf_path, kind: "label", printerName: null });
