// The dispatch roads of the shipment form, apart from its drawing, so the
// courier view can dispatch the same way: Erli parcels, marking an Erli
// order shipped, InPost (ShipX for Allegro and other orders, the merchant
// platform's shipping for its own orders) and Allegro's shipment management.
//
// Each road reports its steps through `progress` and ends with an Outcome;
// it never throws. An Allegro shipment is paid for once created: when a
// later step (label, print, mark as shipped) fails, the outcome carries the
// created shipment as `resume`, and dispatching again with it continues from
// the failed step instead of creating a second shipment.
import type { Note } from "../notes/note";
import { error_note, failure_note, note } from "../notes/note";
import {
  allegro_input,
  allegro_label_name,
  erli_mark_args,
  erli_request,
  inpost_request,
  order_login,
  order_source,
  supports_mark_sent,
  validate,
  type ShipmentForm,
  type ShipmentOrder,
} from "./form_model";
import { COURIER_SERVICES, ERLI_VENDORS, LOCKER_SERVICE_GROUPS } from "./catalogue";

// The name of an InPost service code, the code itself when unknown.
function service_label(code: string): string {
  const all = [...COURIER_SERVICES, ...LOCKER_SERVICE_GROUPS.flatMap((group) => group.services)];
  return all.find((service) => service.code === code)?.label ?? code;
}

export interface InpostReply {
  shipmentId?: string | null;
  service?: string | null;
  trackingNumber?: string | null;
  labelPath?: string | null;
}

export interface ErliReply {
  parcelId?: string | null;
  status?: string | null;
  trackingNumber?: string | null;
  labelPath?: string | null;
}

// The commands a dispatch calls (shared/shipping/api.ts gives the real ones).
export interface DispatchCommands {
  create_shipment(args: {
    login: string;
    orderId: string;
    orderDbId: number;
    input: Record<string, unknown>;
    deliveryMethodId: string | null;
  }): Promise<{ shipmentId?: string | null } | string | null>;
  get_label(args: { login: string; shipmentIds: string[]; pageSize: "A6"; fileName: string }): Promise<string | { path?: string } | null>;
  mark_order_sent(args: { login: string; orderId: string; orderDbId: number }): Promise<unknown>;
  print_label(pdf_path: string, printer_name: string | null): Promise<unknown>;
  create_inpost_shipment(request: Record<string, unknown>): Promise<InpostReply | null>;
  create_inpost_merchant_shipment(request: Record<string, unknown>): Promise<InpostReply | null>;
  create_erli_parcel(request: Record<string, unknown>): Promise<ErliReply | null>;
  erli_mark_shipped(args: Record<string, unknown>): Promise<unknown>;
}

export type AllegroStep = "label" | "print" | "mark";

// An Allegro shipment that exists, and the step its dispatch stopped at.
export interface AllegroResume {
  shipment_id: string;
  label_path: string;
  step: AllegroStep;
  print: boolean;
}

export interface Outcome {
  ok: boolean;
  // Made, but a later step (the print) failed: said apart from a failure,
  // so that nobody dispatches the order again.
  warning?: boolean;
  message: Note;
  label_path?: string;
  resume?: AllegroResume;
}

export interface DispatchRequest {
  order: ShipmentOrder;
  form: ShipmentForm;
  // Print the label once it is saved ("Nadaj i drukuj").
  print: boolean;
  // The Allegro proposal's suggested input, the base of an Allegro shipment.
  suggested?: Record<string, unknown> | null;
  resume?: AllegroResume | null;
}

type Progress = (message: Note) => void;

const text_of = (value: unknown) => (value === null || value === undefined ? "" : String(value).trim());

const path_of = (reply: string | { path?: string } | null | undefined) => (typeof reply === "string" ? reply : text_of(reply?.path));

const failed = (failure: unknown): Outcome => ({ ok: false, message: error_note(failure) });

const printer_of = (form: ShipmentForm) => (form.printer === "" ? null : form.printer);

async function dispatch_erli({ order, form, print }: DispatchRequest, commands: DispatchCommands, progress: Progress): Promise<Outcome> {
  progress(note("ship_creating_erli"));
  const reply = (await commands.create_erli_parcel(erli_request(form, order))) ?? {};
  const label_path = text_of(reply.labelPath);
  const trailer = label_path ? note("ship_waybill_note", { n: text_of(reply.trackingNumber) || "—" }) : note("ship_label_generating_erli");
  return print_made({ ok: true, message: note("ship_sent_erli", { note: trailer }), label_path }, print, form, commands, progress);
}

// Prints the label of a shipment already made; a failed print keeps the
// made shipment's message and adds the failure to it.
async function print_made(
  made: Outcome,
  print: boolean,
  form: ShipmentForm,
  commands: DispatchCommands,
  progress: Progress,
): Promise<Outcome> {
  if (!print || !made.label_path) return made;
  progress(note("ship_printing"));
  try {
    await commands.print_label(made.label_path, printer_of(form));
    return made;
  } catch (failure) {
    return { ...made, warning: true, message: note("ship_made_print_failed", { made: made.message, message: { failure } }) };
  }
}

async function dispatch_erli_mark({ order, form }: DispatchRequest, commands: DispatchCommands): Promise<Outcome> {
  await commands.erli_mark_shipped(erli_mark_args(form, order));
  // The carrier by its name ("DPD"), never its Erli code ("dpd").
  const vendor = ERLI_VENDORS.find((entry) => entry.value === form.vendor)?.label;
  const vendor_words = !vendor ? form.vendor : "key" in vendor ? note(vendor.key) : vendor.text;
  return { ok: true, message: note("ship_marked_erli", { vendor: vendor_words }) };
}

async function dispatch_inpost({ order, form, print }: DispatchRequest, commands: DispatchCommands, progress: Progress): Promise<Outcome> {
  const request = inpost_request(form, order);
  let reply: InpostReply | null;
  if (order_source(order) === "inpost_merchant") {
    progress(note("ship_creating_inpost_v2"));
    reply = await commands.create_inpost_merchant_shipment(request);
  } else {
    progress(note("ship_creating_shipx"));
    reply = await commands.create_inpost_shipment(request);
  }
  const label_path = text_of(reply?.labelPath);
  const made: Outcome = {
    ok: true,
    message: note("ship_sent", {
      service: service_label(text_of(reply?.service)),
      n: text_of(reply?.trackingNumber) || "—",
      note: label_path ? "" : note("ship_label_generating"),
    }),
    label_path,
  };
  return print_made(made, print, form, commands, progress);
}

async function dispatch_allegro(request: DispatchRequest, commands: DispatchCommands, progress: Progress): Promise<Outcome> {
  const { order, form, suggested } = request;
  const login = order_login(order);
  const order_ref = { login, orderId: order.externalOrderId, orderDbId: order.id };
  let state: AllegroResume;
  if (request.resume) {
    state = { ...request.resume };
  } else {
    progress(note("ship_creating_allegro"));
    const reply = await commands.create_shipment({
      ...order_ref,
      input: allegro_input(suggested, form, order),
      deliveryMethodId: form.delivery_method_id === "" ? null : form.delivery_method_id,
    });
    const shipment_id = typeof reply === "string" ? reply : text_of(reply?.shipmentId);
    if (!shipment_id) throw new Error("Brak shipmentId w odpowiedzi");
    state = { shipment_id, label_path: "", step: "label", print: request.print };
  }
  // From here on the shipment exists: a failure offers to go on from the step.
  const stopped = (failure: unknown): Outcome => ({
    ok: false,
    message:
      state.step === "label"
        ? note("ship_created_no_label", { id: state.shipment_id, message: { failure } })
        : state.step === "print"
          ? failure_note("od_print_fail", failure)
          : note("ship_created_not_marked", { id: state.shipment_id, message: { failure } }),
    label_path: state.label_path || undefined,
    resume: { ...state },
  });
  try {
    if (state.step === "label") {
      progress(note("ship_getting_label"));
      const path = path_of(
        await commands.get_label({
          login,
          shipmentIds: [state.shipment_id],
          pageSize: "A6",
          fileName: allegro_label_name(order, state.shipment_id),
        }),
      );
      if (!path) throw new Error("Brak ścieżki etykiety");
      state.label_path = path;
      state.step = "print";
    }
    if (state.step === "print") {
      if (state.print) {
        progress(note("ship_printing"));
        await commands.print_label(state.label_path, printer_of(form));
      }
      state.step = "mark";
    }
    if (supports_mark_sent(order)) {
      progress(note("ship_marking_sent"));
      await commands.mark_order_sent(order_ref);
    }
  } catch (failure) {
    return stopped(failure);
  }
  return { ok: true, message: note("ship_sent_allegro", { id: state.shipment_id }), label_path: state.label_path };
}

// Checks the form, then runs the road of its tab.
export async function dispatch(request: DispatchRequest, commands: DispatchCommands, progress: Progress = () => {}): Promise<Outcome> {
  try {
    // A created Allegro shipment goes on through Allegro, whatever tab shows now.
    if (request.resume) return await dispatch_allegro(request, commands, progress);
    const invalid = validate(request.form, request.order);
    if (invalid) return { ok: false, message: invalid };
    switch (request.form.tab) {
      case "erli":
        return await dispatch_erli(request, commands, progress);
      case "manual":
        return await dispatch_erli_mark(request, commands);
      case "inpost_paczkomat":
      case "inpost_kurier":
        return await dispatch_inpost(request, commands, progress);
      default:
        return await dispatch_allegro(request, commands, progress);
    }
  } catch (failure) {
    return failed(failure);
  }
}
