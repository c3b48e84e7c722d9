// @vitest-environment jsdom
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { set_transport_for_test } from "../bridge/transport";
import { fake_application, Failure } from "../bridge/fake_application";
import { LanguageProvider } from "../i18n/language";
import type { ReturnCase } from "./api";
import { reset_caches_for_test } from "./returns_model";
import { ReturnsView } from "./returns_view";

configure({ asyncUtilTimeout: 5000 });

function make(fields: Partial<ReturnCase> & { id: number }): ReturnCase {
  return {
    sourcePlatform: "allegro",
    accountName: "ceramika",
    externalOrderId: `A-${fields.id}`,
    customerName: "Anna Nowak",
    returnType: "WITHDRAWAL",
    status: "REQUESTED",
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
    items: [],
    ...fields,
  };
}

let clock = 1_000_000;
const now = () => clock;
const view = () =>
  render(
    <LanguageProvider>
      <ReturnsView now={now} />
    </LanguageProvider>,
  );
const row_of = (id: number) => within(document.querySelector(`[data-return-id="${id}"]`) as HTMLElement);
const row_shown = (id: number) => waitFor(() => expect(document.querySelector(`[data-return-id="${id}"]`)).not.toBeNull());
const list_calls = (calls: { command: string }[]) => calls.filter((call) => call.command === "list_returns").length;

beforeEach(() => {
  reset_caches_for_test();
  localStorage.clear();
  clock = 1_000_000;
});
afterEach(() => {
  cleanup();
  set_transport_for_test(null);
});

describe("returns view", () => {
  it("shows the cached list on reopening within 60 s without asking, and asks again after", async () => {
    const calls = fake_application({ list_returns: [make({ id: 1, customerName: "Ewa Lis" })], get_integrations: [] });
    const first = view();
    await screen.findByText("Ewa Lis");
    first.unmount();
    clock += 30_000;
    view();
    expect(screen.getByText("Ewa Lis")).toBeTruthy();
    await waitFor(() => expect(calls.filter((call) => call.command === "get_integrations").length).toBe(2));
    expect(list_calls(calls)).toBe(1);
    cleanup();
    clock += 31_000;
    view();
    await waitFor(() => expect(list_calls(calls)).toBe(2));
  });

  it("keeps the list after a failed step and shows the failure", async () => {
    const calls = fake_application({
      list_returns: [make({ id: 2, sourcePlatform: "manual", accountName: null })],
      get_integrations: [],
      transition_return: new Failure("Nie można zmienić statusu"),
    });
    view();
    await row_shown(2);
    fireEvent.click(row_of(2).getByRole("button", { name: "Zatwierdź zwrot" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Nie można zmienić statusu");
    expect(calls.find((call) => call.command === "transition_return")?.args).toEqual({ id: 2, status: "AUTHORIZED" });
    expect(list_calls(calls)).toBe(1);
  });

  it("asks before closing a case and steps at once otherwise", async () => {
    const calls = fake_application({
      list_returns: [
        make({ id: 3, sourcePlatform: "erli", status: "REJECTED" }),
        make({ id: 4, sourcePlatform: "manual", status: "ACCEPTED" }),
      ],
      get_integrations: [],
      transition_return: null,
    });
    view();
    await row_shown(4);
    fireEvent.click(row_of(4).getByRole("button", { name: "Potwierdź refundację" }));
    await waitFor(() => expect(list_calls(calls)).toBe(2));
    expect(calls.find((call) => call.command === "transition_return")?.args).toEqual({ id: 4, status: "REFUNDED" });
    // The step stays busy until the reloaded list is shown; its buttons wait for it.
    const close = () => row_of(3).getByRole("button", { name: "Zamknij sprawę" });
    await waitFor(() => expect(close().hasAttribute("disabled")).toBe(false));
    fireEvent.click(close());
    const dialog = within(await screen.findByRole("dialog"));
    expect(dialog.getByText("Czy na pewno chcesz zamknąć sprawę A-3?")).toBeTruthy();
    fireEvent.click(dialog.getByRole("button", { name: "Potwierdź" }));
    await waitFor(() => expect(list_calls(calls)).toBe(3));
    expect(calls.filter((call) => call.command === "transition_return").at(-1)?.args).toEqual({ id: 3, status: "CLOSED" });
  });

  it("opens the Allegro rejection form prefilled, and keeps it open with the failure", async () => {
    const calls = fake_application({
      list_returns: [make({ id: 5, reasonDetails: "Pęknięty kubek" })],
      get_integrations: [],
      reject_marketplace_return: new Failure("Allegro odrzuciło żądanie"),
    });
    view();
    await row_shown(5);
    fireEvent.click(row_of(5).getByRole("button", { name: "Odrzuć" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Potwierdź" }));
    const form = within(await screen.findByRole("dialog", { name: "Odrzuć" }));
    expect((form.getByLabelText("Opis zgłoszenia") as HTMLTextAreaElement).value).toBe("Pęknięty kubek");
    fireEvent.change(form.getByLabelText("Sposób rozstrzygnięcia"), { target: { value: "ITEM_FIXED" } });
    fireEvent.change(form.getByLabelText("Opis zgłoszenia"), { target: { value: "" } });
    fireEvent.click(form.getByRole("button", { name: "Odrzuć" }));
    await form.findByText("Allegro odrzuciło żądanie");
    expect(calls.find((call) => call.command === "reject_marketplace_return")?.args).toEqual({ input: { id: 5, code: "ITEM_FIXED" } });
    expect(screen.getByRole("dialog", { name: "Odrzuć" })).toBeTruthy();
    expect(list_calls(calls)).toBe(1);
  });

  it("shows the inline import when the register is empty, and the empty state under a filter", async () => {
    fake_application({ list_returns: [], get_integrations: [] });
    view();
    await screen.findByText("Nie masz jeszcze pobranych zwrotów");
    fireEvent.change(screen.getByPlaceholderText("Szukaj po RMA, zamówieniu, kliencie lub SKU"), { target: { value: "x" } });
    expect(screen.getByText("Brak zwrotów")).toBeTruthy();
  });

  it("shows a stored import progress in the header on opening", async () => {
    fake_application({ list_returns: [make({ id: 6 })], get_integrations: [] });
    const snapshot = {
      title: "Pobierz zwroty z integracji",
      startedAt: clock - 5000,
      updatedAt: clock - 1000,
      steps: [],
      fetched: 3,
      saved: 2,
      accountsSynced: 1,
    };
    const services = {
      consume: () => true,
      refund: () => undefined,
      imports_left: () => 3,
      write_snapshot: () => undefined,
      remove_snapshot: () => undefined,
      read_snapshot: () => snapshot,
    };
    render(
      <LanguageProvider>
        <ReturnsView
          now={now}
          slots={{ import_services: services, progress_panel: (shown) => <div data-testid="progress">{shown.saved}</div> }}
        />
      </LanguageProvider>,
    );
    expect(screen.getByTestId("progress").textContent).toBe("2");
    await row_shown(6);
  });

  it("runs one refund at a time: the row's refund waits while it runs", async () => {
    let release: (value: unknown) => void = () => undefined;
    const calls = fake_application({
      list_returns: [make({ id: 7, status: "ACCEPTED" })],
      get_integrations: [],
      execute_return_refund: () => new Promise((resolve) => (release = resolve)),
    });
    view();
    await row_shown(7);
    const refund = () => row_of(7).getByRole("button", { name: "Potwierdź refundację" }) as HTMLButtonElement;
    fireEvent.click(refund());
    const dialog = within(await screen.findByRole("dialog"));
    expect(dialog.getByText("Czy na pewno chcesz potwierdzić refundację dla sprawy A-7?")).toBeTruthy();
    fireEvent.click(dialog.getByRole("button", { name: "Potwierdź" }));
    await waitFor(() => expect(refund().disabled).toBe(true));
    fireEvent.click(refund());
    expect(screen.queryByRole("dialog")).toBeNull();
    release("R-1");
    await waitFor(() => expect(refund().disabled).toBe(false));
    expect(calls.filter((call) => call.command === "execute_return_refund")).toEqual([
      { command: "execute_return_refund", args: { id: 7 } },
    ]);
    expect(list_calls(calls)).toBe(2);
  });

  it.each([
    [
      "finished at once",
      { status: "REFUNDED", refundStatus: "COMPLETED" },
      /^Allegro zwróciło kupującemu 49,00\s?zł \(sprawa A-8\)/,
      false,
    ],
    ["under way", { status: "ACCEPTED", refundStatus: "PENDING" }, /^Allegro przyjęło zwrot 49,00\s?zł \(sprawa A-8\)/, true],
  ] as const)("a refund that went through (%s) says so and is not offered again", async (_name, after, words, in_progress) => {
    let refunded = false;
    fake_application({
      list_returns: () => [make({ id: 8, ...(refunded ? { ...after, refundId: "R-8" } : { status: "ACCEPTED" }) })],
      get_integrations: [],
      execute_return_refund: () => {
        refunded = true;
        return "R-8";
      },
    });
    view();
    await row_shown(8);
    fireEvent.click(row_of(8).getByRole("button", { name: "Potwierdź refundację" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Potwierdź" }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toMatch(words));
    expect(row_of(8).queryByRole("button", { name: "Potwierdź refundację" })).toBeNull();
    expect(row_of(8).queryByText("Zwrot pieniędzy w toku") !== null).toBe(in_progress);
  });
});
