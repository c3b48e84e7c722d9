// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { on_command_error_class, reset_command_errors_for_test } from "../bridge/call_command";
import { set_transport_for_test } from "../bridge/transport";
import { fake_application, Failure, type Reply } from "../bridge/fake_application";
import { LanguageProvider } from "../i18n/language";
import { MovementsPanel } from "./movements_panel";
import { WarehouseView } from "./warehouse_view";

// Several loads follow one another here; a loaded machine may take longer than the default second.
configure({ asyncUtilTimeout: 5000 });

const product = {
  id: 7,
  sku: "KUB-1",
  ean: "5901234123457",
  name: "Kubek",
  imageUrl: null,
  unitValue: "12,5",
  currency: "PLN",
  qty: 4,
  minQty: 0,
  effectiveMinQty: 5,
  location: "H1-R01",
  archived: false,
  placedQty: 4,
  unplacedQty: 0,
  placeCount: 1,
  offerCount: 1,
  low: true,
  out: false,
};
const card = {
  ...product,
  lowThreshold: 5,
  createdAt: "2026-11-02T10:00:00Z",
  lastPushedQty: 4,
  reserved: 0,
  available: 4,
  sold30: 1,
  received30: 5,
  placements: [{ code: "H1-R01", qty: 4, onMap: true, name: "R01" }],
  history: Array.from({ length: 9 }, (_, index) => ({
    delta: index - 4,
    reason: index % 2 ? "sale" : "receipt",
    note: null,
    refId: null,
    createdAt: "2026-12-01T10:00:00Z",
  })),
  channels: [
    {
      marketplace: "allegro",
      account: "Ceramika",
      offerId: "9001",
      title: "Kubek",
      url: null,
      channelQty: 7,
      price: 29.9,
      currency: "PLN",
      sold30: 1,
      status: "ACTIVE",
      syncedAt: null,
    },
  ],
};

const base = (over: Record<string, Reply> = {}) => ({
  stock_list_products: [product],
  stock_get_settings: { lowThreshold: 5, defaultLowThreshold: 5 },
  stock_import_candidates_count: 0,
  stock_get_product: card,
  stock_location_map: { nodes: [] },
  get_integrations: [{ id: "a1", platform: "allegro", accountName: "Ceramika" }],
  ...over,
});

const show = (element = <WarehouseView />) => render(<LanguageProvider>{element}</LanguageProvider>);

beforeEach(() => {
  reset_command_errors_for_test();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  set_transport_for_test(null);
});

describe("warehouse view", () => {
  it("shows an import failure that reads like an outage in the dialog, never as an outage", async () => {
    const calls = fake_application(base({ stock_import_allegro_offers: new Failure("Allegro: Usługa chwilowo niedostępna (503)") }));
    const heard: string[] = [];
    on_command_error_class((error_class) => heard.push(error_class));
    show();
    await screen.findByText("Kubek");
    fireEvent.click(screen.getAllByRole("button", { name: "Zaciągnij z ofert" })[0]);
    const dialog = await screen.findByRole("dialog", { name: "Zaciągnij z ofert" });
    await within(dialog).findByText("Ceramika");
    fireEvent.click(within(dialog).getByRole("button", { name: "Pobierz listę" }));
    await within(dialog).findByText("Nie udało się pobrać z kont: Ceramika. Reszta jest na liście.");
    expect(calls.find((call) => call.command === "stock_import_allegro_offers")?.args).toEqual({ account: "Ceramika" });
    expect(heard).toEqual([]);
  });

  it("writes off shrinkage with its note and shows the push's outcome", async () => {
    const calls = fake_application(base({ stock_adjust_qty: { qty: -8, pushed: 0, pushError: "HTTP 502" } }));
    show();
    fireEvent.click(await screen.findByText("Kubek"));
    const quantity = await screen.findByLabelText("Ilość (szt.)");
    const shrink = screen.getByRole("button", { name: "− Ubytek" });
    const count = screen.getByRole("button", { name: "Spis z natury: ustaw …" });
    expect(shrink).toHaveProperty("disabled", true);
    expect(count).toHaveProperty("disabled", true);
    fireEvent.change(quantity, { target: { value: "0" } });
    expect(shrink).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Spis z natury: ustaw 0" })).toHaveProperty("disabled", false);
    fireEvent.change(quantity, { target: { value: "1a2" } });
    fireEvent.click(shrink);
    await screen.findByText("Stan zapisany lokalnie, ale nie udało się zaktualizować aukcji: HTTP 502");
    expect(calls.find((call) => call.command === "stock_adjust_qty")?.args).toEqual({
      id: 7,
      delta: -12,
      reason: "adjust",
      note: "Ubytek",
      location: null,
    });
    // The listing's 7 differs from the warehouse's 4: drift. History shows 8 of 9.
    screen.getByText("Stan w aukcji różni się od magazynu — synchronizacja to wyrówna.");
    expect(screen.getByRole("region", { name: "Historia zmian stanu" }).querySelectorAll("li")).toHaveLength(8);
    screen.getByRole("button", { name: "Pokaż wszystko" });
  });

  it("starts one synchronisation for two quick clicks and never runs by itself without an interval", async () => {
    let release: () => void = () => {};
    const calls = fake_application(
      base({
        sync_allegro_orders: new Failure("offline"),
        sync_erli_orders: null,
        sync_inpost_merchant_orders: null,
        stock_sync: () => new Promise((resolve) => (release = () => resolve({ pushed: 2, errors: 0 }))),
      }),
    );
    show();
    await screen.findByText("Kubek");
    const button = screen.getByRole("button", { name: /Synchronizuj/ });
    fireEvent.click(button);
    fireEvent.click(button);
    await waitFor(() => expect(calls.filter((call) => call.command === "stock_sync")).toHaveLength(1));
    await act(async () => release());
    await waitFor(() => expect(Number(localStorage.getItem("stockLastSync"))).toBeGreaterThan(0));
    expect(calls.filter((call) => call.command === "sync_allegro_orders")).toHaveLength(1);
  });
});

describe("movements", () => {
  it("asks 250 ms after the last key of a search, at once for a cleared one, page 1 after a reason", async () => {
    vi.useFakeTimers();
    const empty = { summary: { received: 0, sold: 0, adjusted: 0, counted: 0 }, series: [], topSellers: [], rows: [], total: 0, page: 1 };
    const calls = fake_application({ stock_movements: empty });
    show(<MovementsPanel on_open_product={() => {}} />);
    await act(async () => {});
    expect(calls).toHaveLength(1);
    const search = screen.getByPlaceholderText("Szukaj produktu…");
    fireEvent.change(search, { target: { value: "ku" } });
    await act(async () => vi.advanceTimersByTime(200));
    fireEvent.change(search, { target: { value: "kub" } });
    await act(async () => vi.advanceTimersByTime(249));
    expect(calls).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(calls).toHaveLength(2);
    expect(calls[1].args).toEqual({ days: 30, reason: null, search: "kub", page: 1, pageSize: 20 });
    fireEvent.change(search, { target: { value: "" } });
    await act(async () => {});
    expect(calls).toHaveLength(3);
    fireEvent.change(screen.getByRole("combobox", { name: "Rodzaj ruchu" }), { target: { value: "sale" } });
    await act(async () => {});
    expect(calls.at(-1)?.args).toMatchObject({ reason: "sale", page: 1, search: null });
  });
});
