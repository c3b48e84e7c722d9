// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { reset_command_errors_for_test } from "../bridge/call_command";
import { set_transport_for_test } from "../bridge/transport";
import { fake_application } from "../bridge/fake_application";
import { LanguageProvider } from "../i18n/language";
import type { DashboardBucket, DashboardStats } from "./stats_model";
import { StatsView } from "./stats_view";

configure({ asyncUtilTimeout: 5000 });

function stats(buckets: Partial<DashboardBucket>[], days = 7): DashboardStats {
  return {
    days,
    rangeStart: "2026-03-10",
    previousStart: "2026-03-03",
    buckets: buckets.map((fields) => ({
      day: "2026-03-11",
      marketplace: "allegro",
      carrier: "inpost",
      accountName: "sklep_a",
      accountDisplayName: "",
      currency: "PLN",
      orders: 1,
      units: 1,
      revenue: 100,
      ...fields,
    })),
    products: [],
  };
}

const revenue_text = () => document.querySelector("[data-metric=revenue] .dash-metric-value")?.textContent ?? "";
const show = () =>
  render(
    <LanguageProvider>
      <StatsView />
    </LanguageProvider>,
  );

beforeEach(() => {
  localStorage.clear();
  reset_command_errors_for_test();
});

afterEach(() => {
  cleanup();
  set_transport_for_test(null);
});

describe("statistics view", () => {
  it("keeps the newest period's figures when an older reply arrives late", async () => {
    let finish_30: (reply: DashboardStats) => void = () => {};
    fake_application({
      get_dashboard_stats: ({ days }: Record<string, unknown>) =>
        days === 30 ? new Promise((resolve) => (finish_30 = resolve)) : stats([{ revenue: 70 }], 7),
      get_fx_rates: () => ({ rates: { PLN: 1 } }),
      stock_overview: () => ({ low: 0 }),
    });
    show();
    expect(screen.getByText("Ładowanie…")).toBeTruthy();
    fireEvent.click(screen.getByRole("radio", { name: "7 dni" }));
    await waitFor(() => expect(revenue_text()).toMatch(/^70,00\szł$/));
    await act(async () => finish_30(stats([{ revenue: 3000 }], 30)));
    expect(revenue_text()).toMatch(/^70,00\szł$/);
    expect(document.querySelectorAll(".dash-band")).toHaveLength(7);
  });

  it("shows a failure as the subtitle over the reply it had", async () => {
    fake_application({
      get_dashboard_stats: ({ days }: Record<string, unknown>) => {
        if (days === 90) throw "Baza danych zajęta";
        return stats([{ revenue: 55 }], 30);
      },
      get_fx_rates: () => ({ rates: { PLN: 1 } }),
      stock_overview: () => {
        throw "stock down";
      },
    });
    show();
    await waitFor(() => expect(revenue_text()).toMatch(/^55,00\szł$/));
    fireEvent.click(screen.getByRole("radio", { name: "90 dni" }));
    await screen.findByText("Baza danych zajęta");
    expect(revenue_text()).toMatch(/^55,00\szł$/);
    expect(document.querySelector(".dash-low-stock")).toBeNull();
  });

  it("names what had no rate only once the rates have settled, and stores the chosen currency", async () => {
    let finish_rates: (reply: unknown) => void = () => {};
    fake_application({
      get_dashboard_stats: () =>
        stats([
          { revenue: 100, orders: 2 },
          { currency: "EUR", revenue: 10 },
          { currency: "SEK", revenue: 120 },
        ]),
      get_fx_rates: () => new Promise((resolve) => (finish_rates = resolve)),
      stock_overview: () => ({ low: 3 }),
    });
    show();
    await waitFor(() => expect(revenue_text()).toMatch(/^100,00\szł$/));
    expect(document.querySelector(".dash-unconverted")).toBeNull();
    await act(async () => finish_rates({ rates: { PLN: 1, EUR: 4.3 } }));
    expect(revenue_text()).toMatch(/^143,00\szł$/);
    expect(document.querySelector(".dash-unconverted")?.textContent).toMatch(/^Bez kursu wymiany — nie wliczono: 120,00\sSEK$/);
    expect(screen.getByText("Niski stan: 3 produkty wymagają uzupełnienia — sprawdź Magazyn.")).toBeTruthy();

    fireEvent.change(screen.getByRole("combobox"), { target: { value: "EUR" } });
    expect(localStorage.getItem("dashCurrency")).toBe("EUR");
    await waitFor(() => expect(revenue_text()).toMatch(/^33,26\sEUR$/));
  });
});
