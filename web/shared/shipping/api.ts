// The commands of the shipment form: the loads of its lists and the
// dispatch commands (camelCase keys, optional values as null, records under
// `request`).
import { call_command } from "../../bridge/call_command";
import type { DeliveryService, PostingPoint } from "./form_model";
import type { DispatchCommands, ErliReply, InpostReply } from "./dispatch";

export const get_erli_posting_points = (account: string) =>
  call_command<PostingPoint[] | null>("get_erli_posting_points", { account });

export const get_delivery_proposal = (login: string, order_id: string) =>
  call_command<{ suggestedInput?: Record<string, unknown> | null } | null>("get_delivery_proposal", { login, orderId: order_id });

export const get_delivery_services = (login: string) =>
  call_command<DeliveryService[] | { services?: DeliveryService[] } | null>("get_delivery_services", { login });

export function services_of(reply: DeliveryService[] | { services?: DeliveryService[] } | null): DeliveryService[] {
  if (Array.isArray(reply)) return reply;
  return reply?.services ?? [];
}

export const dispatch_commands: DispatchCommands = {
  create_shipment: (args) => call_command("create_shipment", { ...args }),
  get_label: (args) => call_command("get_label", { ...args }),
  mark_order_sent: (args) => call_command("mark_order_sent", { ...args }),
  print_label: (pdf_path, printer_name) =>
    call_command("print_label", { pdfPath: pdf_path, kind: "label", printerName: printer_name }),
  create_inpost_shipment: (request) => call_command<InpostReply | null>("create_inpost_shipment", { request }),
  create_inpost_merchant_shipment: (request) =>
    call_command<InpostReply | null>("create_inpost_merchant_shipment", { request }),
  create_erli_parcel: (request) => call_command<ErliReply | null>("create_erli_parcel", { request }),
  erli_mark_shipped: (args) => call_command("erli_mark_shipped", { ...args }),
};
