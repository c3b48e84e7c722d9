// @vitest-environment jsdom
// The frame's hand-over between the views: an order shipped from its
// details is gone from the lists the other views read, the courier
// planner's ready-to-ship list above all (it offers, and creates by
// itself, shipments for the orders on it that have none).
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { reset_command_errors_for_test } from "../bridge/call_command";
import { fake_application } from "../bridge/fake_application";
import { set_transport_for_test } from "../bridge/transport";
import { courier_cache } from "../courier/caches";
import { translate } from "../i18n/dictionary";
import { LanguageProvider } from "../i18n/language";
import { forget_dispatch_runs_for_test } from "../shared/shipping/dispatch_runs";
import { App } from "./app";

const LOGIN = "ceramika";

// An Allegro order of the account, to ship with InPost, and no shipment yet.
const row = {
  id: 41,
  externalOrderId: "9f0c-77",
  marketplace: "allegro",
  accountName: LOGIN,
  derivedStatus: "do_wyslania",
  carrier: "inpost",
  deliveryMethodName: "InPost Kurier",
  totalToPay: "120.00",
  currency: "PLN",
  items: [],
  shipments: [] as unknown[],
};

function application() {
  let shipped = false;
  const current = () =>
    shipped ? { ...row, shipments: [{ id: "x-1", provider: "inpost_shipx", carrier: "inpost", trackingNumber: "6200" }] } : row;
  const calls = fake_application({
    server_is_logged_in: true,
    server_account_identity: { userId: "u-1", email: "jan@ceramika.pl" },
    set_current_user: null,
    sync_account_tokens: null,
    check_update: null,
    get_integrations: [{ id: "i-1", platform: "allegro", accountKey: LOGIN, accountName: "Ceramika" }],
    get_current_user: { email: "jan@ceramika.pl" },
    get_allegro_accounts: { accounts: [{ integrationId: "i-1", allegroId: "1", login: LOGIN, accountName: "Ceramika" }] },
    list_printers: [],
    get_inpost_integration: { connected: true },
    run_retention_if_due: { orders: 0 },
    // The register: the ready-to-ship list holds orders without a shipment.
    get_orders_ready_to_ship: () => (shipped ? [] : [row]),
    get_orders_page: () => ({ orders: [current()], total: 1, page: 1, statusCounts: { do_wyslania: shipped ? 0 : 1 } }),
    get_order_details: () => current(),
    get_invoice_for_order: null,
    get_delivery_proposal: { suggestedInput: { packages: [{ weight: { value: 2 } }] } },
    get_delivery_services: [{ deliveryMethodId: "dm-1", carrierId: "INPOST", realCarrier: "InPost", name: "InPost Kurier" }],
    create_inpost_shipment: () => {
      shipped = true;
      return { shipmentId: "x-1", service: "inpost_courier_standard", trackingNumber: "6200", labelPath: "/labels/x-1.pdf" };
    },
    // Allegro's side: one DPD parcel awaits pickup.
    get_pickups: [],
    get_courier_data: {
      created: [{ shipmentId: "s-1", orderId: "aa11-01", carrier: "DPD", status: "Zarejestrowana" }],
      prep: { groups: [{ carrier: "DPD", program: "DPD Kurier", shipmentIds: ["s-1"] }], carriers: [], address: { name: "Ceramika" } },
    },
    // Another run for the order is under way: it gets nothing.
    create_shipments_for_orders: (args: Record<string, unknown>) =>
      (args.orders as { orderId: string; orderDbId: number }[]).map((order) => ({ ...order, error: "i18n:err_shipment_in_progress" })),
  });
  return { calls, count: (command: string) => calls.filter((call) => call.command === command).length };
}

const nav = (name: string) => fireEvent.click(within(document.querySelector("nav")!).getByRole("button", { name }));

beforeEach(() => {
  reset_command_errors_for_test();
  courier_cache.reset_for_test();
  forget_dispatch_runs_for_test();
  window.localStorage.clear();
  window.sessionStorage.clear();
  window.localStorage.setItem("courierSource", `allegro:${LOGIN}`);
});
afterEach(() => {
  cleanup();
  set_transport_for_test(null);
});

describe("the frame's hand-over", () => {
  it("an order shipped from its details leaves the ready-to-ship list, and the courier planner no longer offers it", async () => {
    const app = application();
    render(
      <LanguageProvider>
        <App />
      </LanguageProvider>,
    );
    await waitFor(() => expect(document.querySelector("nav")).not.toBeNull());

    // Before: the planner offers the order, without a shipment, beside the
    // DPD parcel; it opens on the order's carrier and asks for its shipment,
    // which the application refuses in the seller's words.
    nav("Zamów kuriera");
    await waitFor(() => expect(document.querySelector("[data-row-id='s-1']")).not.toBeNull());
    expect(document.querySelector("[data-row-id='order:41']")?.textContent).toContain("bez przesyłki");
    const refused = await screen.findByText(/Przesyłka dla tego zamówienia jest właśnie tworzona/, { selector: ".cp-outcome li" });
    expect(refused.textContent).toBe(`#9F0C-77 ✗ ${translate("pl", "err_shipment_in_progress")}`);
    expect(app.count("create_shipments_for_orders")).toBe(1);

    // The order shipped from its details through ShipX.
    nav("Zamówienia");
    fireEvent.click(await screen.findByText("#9F0C-77"));
    await screen.findByText("Historia");
    fireEvent.click(screen.getByRole("tab", { name: /^InPost Kurier/ }));
    const send = screen.getByRole("button", { name: "Nadaj bez druku" }) as HTMLButtonElement;
    await waitFor(() => expect(send.disabled).toBe(false));
    const loads_before = app.count("get_orders_ready_to_ship");
    const pages_before = app.count("get_orders_page");
    fireEvent.click(send);
    await screen.findByText(/^Nadano \(.*Nr nadawczy: 6200/);
    // The details hand the dispatch to the frame: the ready-to-ship list and
    // the list page are read again.
    await waitFor(() => expect(app.count("get_orders_ready_to_ship")).toBe(loads_before + 1));
    expect(app.count("get_orders_page")).toBeGreaterThan(pages_before);

    // After: the planner lists only the DPD parcel; InPost has nothing to
    // collect, and nothing more is asked for the shipped order.
    nav("Zamów kuriera");
    await waitFor(() => expect(document.querySelector("[data-row-id='s-1']")).not.toBeNull());
    expect(document.querySelector("[data-row-id='order:41']")).toBeNull();
    fireEvent.click(document.querySelector("[data-carrier='INPOST']")!);
    await screen.findByText("Brak przesyłek do odbioru dla „InPost”.");
    expect(app.count("create_shipments_for_orders")).toBe(1);
  });
});
