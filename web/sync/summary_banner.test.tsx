// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LanguageProvider } from "../i18n/language";
import { SyncSummaryBanner } from "./summary_banner";

afterEach(cleanup);

describe("sync summary banner", () => {
  it("lists the set-aside orders by order id with their reason", () => {
    render(
      <LanguageProvider>
        <SyncSummaryBanner
          summary={{
            ok: false,
            title: "Synchronizacja zakończona, część zamówień odłożono",
            detail: "1 kont · pobrano 3 · zapisano 1",
            at: 1,
            setAside: [
              { account: "a", orderId: "29b6-11", reason: "missing field `fulfillment`" },
              { account: "a", orderId: "7c1e-02", reason: "" },
            ],
          }}
          on_dismiss={() => {}}
        />
      </LanguageProvider>,
    );
    expect(screen.getByRole("alert").textContent).toContain("Odłożone zamówienia (2)");
    const lines = screen.getAllByRole("listitem").map((item) => item.textContent);
    expect(lines).toEqual(["29b6-11: missing field `fulfillment`", "7c1e-02"]);
  });

  it("shows no list without set-aside orders", () => {
    render(
      <LanguageProvider>
        <SyncSummaryBanner summary={{ ok: true, title: "Synchronizacja zakończona", detail: "", at: 1 }} on_dismiss={() => {}} />
      </LanguageProvider>,
    );
    expect(screen.queryByRole("list")).toBeNull();
  });
});
