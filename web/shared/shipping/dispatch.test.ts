import { beforeEach, describe, expect, it } from "vitest";
import { translate } from "../../i18n/dictionary";
import { note_text } from "../notes/note";
import { dispatch, type DispatchCommands, type Outcome } from "./dispatch";
import { dispatch_run, forget_dispatch_runs_for_test, start_dispatch_run } from "./dispatch_runs";
import { initial_form, switch_tab, type ShipmentForm, type ShipmentOrder } from "./form_model";

const allegro: ShipmentOrder = {
  id: 7,
  externalOrderId: "a7c41e09-5b2d",
  marketplace: "allegro",
  accountName: "ceramika",
  carrier: "dpd",
  deliveryMethodId: "dm-1",
};
const erli: ShipmentOrder = { id: 8, externalOrderId: "E-100", marketplace: "erli", accountName: "Sklep Erli" };
const merchant: ShipmentOrder = { id: 9, externalOrderId: "M-9", marketplace: "inpost_merchant", accountName: "Kubki Hurt" };

const message = (outcome: Outcome) => note_text(outcome.message, (key, params) => translate("pl", key, params));

type Script = Partial<Record<keyof DispatchCommands, unknown[]>>;

// Each command answers the next of its scripted replies (an Error rejects);
// without a script it answers null. Every call is recorded.
function fake(script: Script = {}) {
  const calls: { command: string; args: unknown[] }[] = [];
  const answer =
    (command: keyof DispatchCommands) =>
    async (...args: unknown[]) => {
      calls.push({ command, args });
      const queue = script[command];
      const next = queue && queue.length > 0 ? queue.shift() : null;
      if (next instanceof Error) throw next;
      return next;
    };
  const commands = Object.fromEntries(
    (
      [
        "create_shipment",
        "get_label",
        "mark_order_sent",
        "print_label",
        "create_inpost_shipment",
        "create_inpost_merchant_shipment",
        "create_erli_parcel",
        "erli_mark_shipped",
      ] as const
    ).map((command) => [command, answer(command)]),
  ) as unknown as DispatchCommands;
  return { commands, calls, names: () => calls.map((call) => call.command) };
}

const form_of = (order: ShipmentOrder, change: Partial<ShipmentForm> = {}) => ({ ...initial_form(order), ...change });

describe("the Allegro road", () => {
  it("creates, fetches the label, prints it on the chosen printer and marks the order sent", async () => {
    const app = fake({ create_shipment: [{ shipmentId: "wza-12345678-9" }], get_label: ["/labels/a7c41e09-5b2d_wza-1234.pdf"] });
    const steps: string[] = [];
    const outcome = await dispatch(
      {
        order: allegro,
        form: form_of(allegro, { printer: "Zebra", delivery_method_id: "dm-1" }),
        print: true,
        suggested: { receiver: {} },
      },
      app.commands,
      (step) => steps.push(note_text(step, (key) => translate("pl", key))),
    );
    expect(outcome.ok).toBe(true);
    expect(message(outcome)).toBe("Nadano przez Allegro. ID: wza-12345678-9");
    expect(outcome.label_path).toBe("/labels/a7c41e09-5b2d_wza-1234.pdf");
    expect(app.names()).toEqual(["create_shipment", "get_label", "print_label", "mark_order_sent"]);
    expect(app.calls[0].args[0]).toMatchObject({ login: "ceramika", orderId: "a7c41e09-5b2d", orderDbId: 7, deliveryMethodId: "dm-1" });
    expect(app.calls[1].args[0]).toEqual({
      login: "ceramika",
      shipmentIds: ["wza-12345678-9"],
      pageSize: "A6",
      fileName: "a7c41e09-5b2d_wza-1234",
    });
    expect(app.calls[2].args).toEqual(["/labels/a7c41e09-5b2d_wza-1234.pdf", "Zebra"]);
    expect(steps).toEqual(["Tworzę przesyłkę w Allegro…", "Pobieram etykietę…", "Drukuję etykietę…", "Oznaczam zamówienie jako wysłane…"]);
  });

  it("without printing prints nothing; no chosen method is sent as null", async () => {
    const app = fake({ create_shipment: [{ shipmentId: "wza-1" }], get_label: ["/l.pdf"] });
    const outcome = await dispatch({ order: allegro, form: form_of(allegro), print: false }, app.commands);
    expect(outcome.ok).toBe(true);
    expect(app.names()).toEqual(["create_shipment", "get_label", "mark_order_sent"]);
    expect((app.calls[0].args[0] as { deliveryMethodId: unknown }).deliveryMethodId).toBeNull();
  });

  it("a label that fails after the shipment was created offers the label again and never creates a second shipment", async () => {
    const app = fake({
      create_shipment: [{ shipmentId: "wza-77" }],
      get_label: [new Error("Błąd pobierania etykiety: 503"), "/labels/x.pdf"],
    });
    const first = await dispatch({ order: allegro, form: form_of(allegro), print: true }, app.commands);
    expect(first.ok).toBe(false);
    expect(message(first)).toBe(
      "Przesyłka wza-77 została utworzona w Allegro, ale nie udało się pobrać etykiety: Błąd pobierania etykiety: 503",
    );
    expect(first.resume).toEqual({ shipment_id: "wza-77", label_path: "", step: "label", print: true });
    expect(app.names()).toEqual(["create_shipment", "get_label"]);

    // Continued from another tab (the form opened again on its default one).
    const form = switch_tab(form_of(allegro), allegro, "inpost_paczkomat");
    const again = await dispatch({ order: allegro, form, print: true, resume: first.resume }, app.commands);
    expect(again.ok).toBe(true);
    expect(app.names()).toEqual(["create_shipment", "get_label", "get_label", "print_label", "mark_order_sent"]);
  });

  it.each<[string, Script, string[], string]>([
    [
      "a failed print",
      { create_shipment: [{ shipmentId: "wza-5" }], get_label: ["/l.pdf"], print_label: [new Error("Brak drukarki")] },
      ["print_label", "mark_order_sent"],
      "Nie udało się wydrukować etykiety: Brak drukarki",
    ],
    [
      "a failed mark as sent",
      {
        create_shipment: [{ shipmentId: "wza-5" }],
        get_label: ["/l.pdf"],
        mark_order_sent: [new Error("i18n:err_marketplace_unavailable")],
      },
      ["mark_order_sent"],
      "Przesyłka wza-5 została utworzona, a etykieta zapisana, ale nie udało się oznaczyć zamówienia jako wysłane: Nie udało się połączyć z marketplace. Sprawdź połączenie i spróbuj ponownie.",
    ],
  ])("%s is continued from its own step", async (_name, script, resumed, text) => {
    const app = fake(script);
    const first = await dispatch({ order: allegro, form: form_of(allegro), print: true }, app.commands);
    expect(message(first)).toBe(text);
    expect(first.label_path).toBe("/l.pdf");
    const before = app.calls.length;
    const again = await dispatch({ order: allegro, form: form_of(allegro), print: true, resume: first.resume }, app.commands);
    expect(again.ok).toBe(true);
    expect(app.names().slice(before)).toEqual(resumed);
  });

  it("a refused creation leaves nothing to continue", async () => {
    const app = fake({ create_shipment: [new Error("Allegro odrzuciło utworzenie przesyłki: brak wymiarów")] });
    const outcome = await dispatch({ order: allegro, form: form_of(allegro), print: true }, app.commands);
    expect(outcome).toEqual({
      ok: false,
      message: { key: "common_error_with_message", params: { message: { failure: expect.any(Error) } } },
    });
    expect(message(outcome)).toBe("Błąd: Allegro odrzuciło utworzenie przesyłki: brak wymiarów");
    expect(app.names()).toEqual(["create_shipment"]);
  });
});

describe("the InPost roads", () => {
  it("ShipX for an Allegro order: the reply's service and number, the label printed on the saved printer", async () => {
    const app = fake({
      create_inpost_shipment: [{ service: "inpost_courier_standard", trackingNumber: "6200001", labelPath: "/l/inpost_1.pdf" }],
    });
    const form = { ...switch_tab(form_of(allegro), allegro, "inpost_kurier"), cod: "12,50" };
    const outcome = await dispatch({ order: allegro, form, print: true }, app.commands);
    expect(message(outcome)).toBe("Nadano (Przesyłka kurierska standardowa). Nr nadawczy: 6200001");
    expect(app.names()).toEqual(["create_inpost_shipment", "print_label"]);
    expect(app.calls[0].args[0]).toMatchObject({ login: "ceramika", codAmount: 12.5, additionalServices: [] });
    expect(app.calls[1].args).toEqual(["/l/inpost_1.pdf", null]);
  });

  it("the merchant platform for its own orders; a label not ready yet is said and nothing printed", async () => {
    const app = fake({ create_inpost_merchant_shipment: [{ service: "inpost_locker_standard", trackingNumber: "M77", labelPath: "" }] });
    const form = form_of(merchant, { tab: "inpost_paczkomat", service: "inpost_locker_standard" });
    const outcome = await dispatch({ order: merchant, form, print: true }, app.commands);
    expect(message(outcome)).toBe(
      "Nadano (Paczkomaty 24/7 — Przesyłka standardowa). Nr nadawczy: M77 — etykieta jest jeszcze generowana, pojawi się po synchronizacji.",
    );
    expect(app.names()).toEqual(["create_inpost_merchant_shipment"]);
    expect(app.calls[0].args[0]).toMatchObject({ account: "Kubki Hurt", template: "medium" });
  });

  it("a print that fails after the shipment was made says both, as a warning with the label to open", async () => {
    const app = fake({
      create_inpost_shipment: [{ service: "inpost_courier_c2c", trackingNumber: "62", labelPath: "/l/i.pdf" }],
      print_label: [new Error("Drukarka jest wyłączona")],
    });
    const outcome = await dispatch(
      { order: allegro, form: switch_tab(form_of(allegro), allegro, "inpost_kurier"), print: true },
      app.commands,
    );
    expect(outcome).toMatchObject({ ok: true, warning: true, label_path: "/l/i.pdf" });
    expect(message(outcome)).toBe(
      "Nadano (InPost Kurier Standard (C2C)). Nr nadawczy: 62 Nie udało się wydrukować etykiety: Drukarka jest wyłączona",
    );
  });

  it("a cash-on-delivery amount the carrier cannot take in the order's currency calls nothing", async () => {
    const app = fake();
    const order = { ...allegro, currency: "EUR", paymentType: "CASH_ON_DELIVERY", totalToPay: "40.00" };
    const outcome = await dispatch({ order, form: switch_tab(form_of(order), order, "inpost_kurier"), print: true }, app.commands);
    expect(outcome.ok).toBe(false);
    expect(message(outcome)).toMatch(/^Pobranie można nadać tylko w PLN, a zamówienie jest w EUR/);
    expect(app.calls).toEqual([]);
  });
});

describe("the Erli roads", () => {
  it.each<[string, unknown, boolean, string[], string]>([
    [
      "with a label, printed",
      { status: "created", trackingNumber: "ERL1", labelPath: "/l/erli_E-100_5.pdf" },
      true,
      ["create_erli_parcel", "print_label"],
      "Nadano w Erli. Nr nadawczy: ERL1",
    ],
    [
      "with a label, not printed",
      { status: "created", trackingNumber: "", labelPath: "/l/e.pdf" },
      false,
      ["create_erli_parcel"],
      "Nadano w Erli. Nr nadawczy: —",
    ],
    [
      "whose label is still being made",
      { status: "created", trackingNumber: "", labelPath: "" },
      true,
      ["create_erli_parcel"],
      "Nadano w Erli. Etykieta jest jeszcze generowana przez Erli — pojawi się po chwili (synchronizacja).",
    ],
  ])("a parcel %s", async (_name, reply, print, names, text) => {
    const app = fake({ create_erli_parcel: [reply] });
    const outcome = await dispatch({ order: erli, form: form_of(erli), print }, app.commands);
    expect(message(outcome)).toBe(text);
    expect(app.names()).toEqual(names);
  });

  it("marking shipped with another carrier sends the trimmed number; blanks call nothing", async () => {
    const app = fake();
    const blank = await dispatch(
      { order: erli, form: form_of(erli, { tab: "manual", tracking_number: "  " }), print: false },
      app.commands,
    );
    expect(message(blank)).toBe("Podaj numer nadawczy.");
    expect(app.calls).toEqual([]);
    const marked = await dispatch(
      { order: erli, form: form_of(erli, { tab: "manual", tracking_number: " 0042 " }), print: false },
      app.commands,
    );
    expect(message(marked)).toBe("Oznaczono jako wysłane w ERLI (DPD).");
    expect(app.calls[0].args[0]).toEqual({ account: "Sklep Erli", orderId: "E-100", orderDbId: 8, vendor: "dpd", trackingNumber: "0042" });
  });
});

describe("dispatch runs", () => {
  beforeEach(forget_dispatch_runs_for_test);

  it("one runs per order at a time; its step shows while it runs and its outcome after", async () => {
    let finish: (outcome: Outcome) => void = () => {};
    const first = start_dispatch_run(7, (progress) => {
      progress({ key: "ship_creating_allegro" });
      return new Promise<Outcome>((resolve) => (finish = resolve));
    });
    expect(dispatch_run(7)).toEqual({ running: true, progress: { key: "ship_creating_allegro" }, outcome: null });
    expect(await start_dispatch_run(7, async () => ({ ok: true, message: { key: "x" } }))).toBeNull();
    expect(dispatch_run(8).running).toBe(false);
    finish({ ok: true, message: { key: "ship_sent_allegro" } });
    await first;
    expect(dispatch_run(7)).toEqual({ running: false, progress: null, outcome: { ok: true, message: { key: "ship_sent_allegro" } } });
  });
});
