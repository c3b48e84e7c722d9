// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { set_transport_for_test } from "../../bridge/transport";
import { LanguageProvider } from "../../i18n/language";
import { forget_dispatch_runs_for_test } from "./dispatch_runs";
import type { ShipmentOrder } from "./form_model";
import { ShipmentForm } from "./shipment_form";

// The application's side: each command answers from `replies` (a function
// may hold its answer back), every call recorded.
function fake_application(replies: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  set_transport_for_test({
    kind: "http",
    async invoke(command, args) {
      calls.push({ command, args: args as Record<string, unknown> });
      const reply = replies[command];
      if (!reply) throw `Command ${command} not found`;
      return (await reply(args as Record<string, unknown>)) ?? null;
    },
  });
  return calls;
}

const order: ShipmentOrder = {
  id: 51,
  externalOrderId: "b7e2-51",
  marketplace: "allegro",
  accountName: "ceramika",
  carrier: "dpd",
  deliveryMethodId: "dm-1",
};

function show(props: Partial<Parameters<typeof ShipmentForm>[0]> = {}) {
  return render(
    <LanguageProvider>
      <ShipmentForm order={order} printers={["Zebra"]} shipx_connected on_done={() => {}} {...props} />
    </LanguageProvider>,
  );
}

const loads = {
  get_delivery_proposal: () => ({ suggestedInput: { packages: [{ weight: { value: 3 } }] } }),
  get_delivery_services: () => [{ deliveryMethodId: "dm-1", carrierId: "DPD", name: "DPD Kurier" }],
};

beforeEach(() => {
  window.localStorage.clear();
  forget_dispatch_runs_for_test();
});
afterEach(cleanup);

describe("shipment form", () => {
  it("names the currency of a cash-on-delivery order not in PLN and refuses to send its amount", async () => {
    const calls = fake_application(loads);
    show({ order: { ...order, currency: "EUR", paymentType: "CASH_ON_DELIVERY", totalToPay: "40.00" } });
    fireEvent.click(screen.getByRole("tab", { name: "InPost Kurier" }));
    const cod = screen.getByLabelText(/^Pobranie \(EUR\) • za pobraniem$/) as HTMLInputElement;
    expect(cod.value).toBe("40.00");
    const send = screen.getByRole("button", { name: "Nadaj bez druku" });
    await waitFor(() => expect((send as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(send);
    await screen.findByText(/^Pobranie można nadać tylko w PLN, a zamówienie jest w EUR\./);
    expect(calls.map((call) => call.command)).toEqual(["get_delivery_proposal", "get_delivery_services"]);
  });

  it("offers a merchant order only InPost's own locker services, and speaks English in English", async () => {
    fake_application({});
    window.localStorage.setItem("lang", "en");
    show({ order: { ...order, marketplace: "inpost_merchant", carrier: "inpost" } });
    expect(screen.getByRole("heading", { name: "Create a shipment" })).toBeTruthy();
    expect(screen.getByText("Choose how to ship")).toBeTruthy();
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent?.replace(" ★", ""))).toEqual(["InPost Lockers", "InPost Courier"]);
    fireEvent.click(screen.getByRole("tab", { name: /^InPost Lockers/ }));
    const service = screen.getByLabelText("Service") as HTMLSelectElement;
    expect([...service.options].map((option) => option.value)).toEqual(["inpost_locker_standard", "inpost_locker_economy"]);
    expect(service.options[0].textContent).toBe("Parcel Lockers 24/7 — Standard parcel");
  });

  it("offers an Allegro order Allegro's InPost services too", () => {
    fake_application(loads);
    show();
    fireEvent.click(screen.getByRole("tab", { name: /^InPost Paczkomaty/ }));
    const service = screen.getByLabelText("Usługa") as HTMLSelectElement;
    expect([...service.options].map((option) => option.value)).toContain("inpost_locker_allegro");
    expect(screen.getByRole("heading", { name: "Nadanie przesyłki" })).toBeTruthy();
  });

  it("a dispatch goes on while the form is closed; opened again it shows the step, then the outcome", async () => {
    let create: (reply: unknown) => void = () => {};
    const calls = fake_application({
      ...loads,
      create_shipment: () => new Promise((resolve) => (create = resolve)),
      get_label: () => "/labels/b7e2-51_wza-9.pdf",
      mark_order_sent: () => null,
    });
    const first = show();
    const send = screen.getByRole("button", { name: "Nadaj bez druku" }) as HTMLButtonElement;
    await waitFor(() => expect(send.disabled).toBe(false));
    expect((screen.getByLabelText("Waga (kg)") as HTMLInputElement).value).toBe("3");
    fireEvent.click(send);
    await screen.findByText("Tworzę przesyłkę w Allegro…");
    first.unmount();

    show();
    await screen.findByText("Tworzę przesyłkę w Allegro…");
    expect((screen.getByRole("button", { name: "Przetwarzanie…" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => create({ shipmentId: "wza-9" }));
    await screen.findByText("Nadano przez Allegro. ID: wza-9");
    expect(calls.filter((call) => call.command === "create_shipment")).toHaveLength(1);
    expect(calls.find((call) => call.command === "create_shipment")?.args).toMatchObject({ deliveryMethodId: "dm-1" });
    expect(screen.getByRole("button", { name: "Otwórz etykietę" })).toBeTruthy();
  });

  it("asks before another paid shipment for an order that has one; a refusal sends nothing", async () => {
    const calls = fake_application({ ...loads, create_inpost_shipment: () => ({ service: "x", trackingNumber: "1", labelPath: "" }) });
    show({ order: { ...order, shipments: [{ provider: "allegro_wza", status: "CREATED" }] } });
    fireEvent.click(screen.getByRole("tab", { name: "InPost Kurier" }));
    const send = screen.getByRole("button", { name: "Nadaj bez druku" }) as HTMLButtonElement;
    await waitFor(() => expect(send.disabled).toBe(false));
    fireEvent.click(send);
    await screen.findByText("To zamówienie ma już nadane przesyłki: 1. Każda przesyłka jest płatna. Utworzyć kolejną?");
    fireEvent.click(screen.getByRole("button", { name: "Anuluj" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(calls.some((call) => call.command === "create_inpost_shipment")).toBe(false);
    fireEvent.click(send);
    fireEvent.click(await screen.findByRole("button", { name: "Utwórz kolejną" }));
    await screen.findByText(/^Nadano \(x\)/);
    expect(calls.filter((call) => call.command === "create_inpost_shipment")).toHaveLength(1);
  });
});
