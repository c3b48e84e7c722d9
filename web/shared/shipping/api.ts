// The commands of the shipment form: the loads of its lists and the
// dispatch commands (camelCase keys, optional values as null, records under
// `request`).
import { print_label } from "../../state/commands";
import { call } from "../../state/records";
import type { DeliveryService } from "./form_model";
import type { DispatchCommands } from "./dispatch";

export const get_erli_posting_points = (account: string) => call("get_erli_posting_points", { account });

export const get_delivery_proposal = (login: string, order_id: string) => call("get_delivery_proposal", { login, orderId: order_id });

export const get_delivery_services = (login: string) => call("get_delivery_services", { login });

export function services_of(reply: DeliveryService[] | { services?: DeliveryService[] } | null): DeliveryService[] {
  if (Array.isArray(reply)) return reply;
  return reply?.services ?? [];
}

export const dispatch_commands: DispatchCommands = {
  create_shipment: (args) => call("create_shipment", { ...args }),
  get_label: (args) => call("get_label", { ...args }),
  mark_order_sent: (args) => call("mark_order_sent", { ...args }),
  print_label: (pdf_path, printer_name) => print_label(pdf_path, printer_name),
  create_inpost_shipment: (request) => call("create_inpost_shipment", { request }),
  create_inpost_merchant_shipment: (request) => call("create_inpost_merchant_shipment", { request }),
  create_erli_parcel: (request) => call("create_erli_parcel", { request }),
  erli_mark_shipped: (args) => call("erli_mark_shipped", { ...args }),
};
