// @vitest-environment jsdom
import { fireEvent, render, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { LanguageProvider } from "../i18n/language";
import { translate } from "../i18n/dictionary";
import type { ReturnCase } from "./api";
import { ReturnsTable } from "./returns_table";

function make(fields: Partial<ReturnCase> & { id: number }): ReturnCase {
  return {
    sourcePlatform: "allegro",
    accountName: "ceramika",
    externalOrderId: `A-${fields.id}`,
    customerName: "Anna Nowak",
    returnType: "WITHDRAWAL",
    status: "ACCEPTED",
    resolution: "REFUND",
    reasonCode: "OTHER",
    requestedAt: "2026-12-01T10:00:00Z",
    refundStatus: "PENDING",
    refundAmount: 49,
    currency: "PLN",
    restockPolicy: "INSPECT",
    revision: 1,
    createdAt: "2026-12-01T10:00:00Z",
    updatedAt: "2026-12-01T10:00:00Z",
    items: [{ id: 1, sku: "KUB-1", name: "Kubek", quantity: 1, itemCondition: "NEW", resolution: "REFUND" }],
    ...fields,
  };
}

const t = (key: string, params?: Record<string, unknown>) => translate("pl", key, params as never);

function table(rows: ReturnCase[], busy = false, on_action = vi.fn()) {
  render(
    <LanguageProvider>
      <ReturnsTable
        rows={rows}
        t={t}
        locale="pl-PL"
        today="2026-12-18"
        busy={busy}
        shipx={false}
        platform_name={(code) => code}
        on_action={on_action}
      />
    </LanguageProvider>,
  );
  return on_action;
}

const row_of = (id: number) => document.querySelector(`[data-return-id="${id}"]`) as HTMLElement;

describe("returns table", () => {
  it("shows a refund that needs checking with its reason in the row, other failures with the reason as tooltip", () => {
    table([
      make({
        id: 1,
        refundStatus: "FAILED",
        refundError: "needs checking: Allegro accepted refund R-7 (NEW) but it was not recorded: disk full",
      }),
      make({ id: 2, refundStatus: "FAILED", refundError: "Allegro refused the refund" }),
    ]);
    const checking = within(row_of(1));
    expect(checking.getByText("Refundacja do sprawdzenia — nie ponawiaj")).toBeTruthy();
    expect(checking.getByText("Allegro accepted refund R-7 (NEW) but it was not recorded: disk full")).toBeTruthy();
    expect(checking.queryByText("Refundacja wymaga sprawdzenia")).toBeNull();
    // Not offered again while it is being checked.
    expect(checking.queryByRole("button", { name: "Potwierdź refundację" })).toBeNull();

    const failed = within(row_of(2));
    expect(failed.getByText("Refundacja wymaga sprawdzenia").getAttribute("title")).toBe("Allegro refused the refund");
    for (const id of [1, 2]) expect(row_of(id).querySelector(".ret-status")?.getAttribute("data-tone")).toBe("danger");
  });

  it("names each icon button and holds the steps and the refund while busy", () => {
    const on_action = table(
      [make({ id: 3 }), make({ id: 4, sourcePlatform: "manual", accountName: null, status: "RECEIVED", refundDueAt: "2026-12-17" })],
      true,
    );
    const refund = within(row_of(3)).getByRole("button", { name: "Potwierdź refundację" }) as HTMLButtonElement;
    expect(refund.title).toBe("Potwierdź refundację");
    expect(refund.disabled).toBe(true);
    const manual = within(row_of(4));
    expect((manual.getByRole("button", { name: "Uznaj" }) as HTMLButtonElement).disabled).toBe(true);
    const details = manual.getByRole("button", { name: "Szczegóły zwrotu" }) as HTMLButtonElement;
    expect(details.disabled).toBe(false);
    fireEvent.click(details);
    expect(on_action).toHaveBeenCalledWith(expect.objectContaining({ id: 4 }), { kind: "details" });
    expect(manual.getByText("zgłoszenie ręczne")).toBeTruthy();
    expect(row_of(4).querySelector("[data-overdue]")).not.toBeNull();
    expect(row_of(3).querySelector("[data-overdue]")).toBeNull();
  });
});
