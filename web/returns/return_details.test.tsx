// @vitest-environment jsdom
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_command_errors_for_test } from "../bridge/call_command";
import { set_transport_for_test } from "../bridge/transport";
import { fake_application, Failure } from "../bridge/fake_application";
import { LanguageProvider, useLanguage } from "../i18n/language";
import { note_text, type Note } from "../shared/notes";
import type { ReturnCase } from "./api";
import { ReturnDetailsDialog, ReturnEditorDialog } from "./return_details";
import type { ReturnLabels } from "./return_labels";
import type { ReturnViewOps } from "./view_ops";

configure({ asyncUtilTimeout: 5000 });

const allegro_case: ReturnCase = {
  id: 12,
  sourcePlatform: "allegro",
  accountName: "Ceramika",
  orderDbId: null,
  externalOrderId: "A-100",
  customerName: "Anna Nowak",
  customerEmail: null,
  returnType: "MARKETPLACE_RETURN",
  status: "ACCEPTED",
  resolution: "REFUND",
  reasonCode: "DAMAGED",
  requestedAt: "2025-01-30T09:15:00Z",
  refundStatus: "PENDING",
  refundAmount: 59.9,
  currency: "PLN",
  restockPolicy: "INSPECT",
  revision: 2,
  createdAt: "2025-01-30T09:15:00Z",
  updatedAt: "2025-02-04T12:00:00Z",
  items: [{ id: 1, orderItemId: "OF-1", sku: null, name: "Kubek", quantity: 1, itemCondition: "NEW", resolution: "REFUND" }],
};

const order = {
  id: 7,
  externalOrderId: "A-100",
  orderCreatedAt: "2025-01-20T10:00:00Z",
  buyerEmail: "kupujacy@allegro.test",
  items: [
    { externalOfferId: "OF-1", productName: "Kubek", quantity: 1 },
    { externalOfferId: "OF-2", productName: "Talerz", quantity: 2 },
  ],
  totalToPay: "129.80",
  currency: "PLN",
};

const labels: ReturnLabels = {
  open_create: vi.fn(),
  send: vi.fn(async () => {}),
  open_file: vi.fn(async () => {}),
  reveal_file: vi.fn(async () => {}),
  copy_tracking: vi.fn(async () => {}),
  dialog: null,
};

// The view's part: one busy flag, the message bars and a reload that
// replaces the open case with the reloaded record.
function Host({
  initial,
  reloaded,
  editor = false,
  on_closed,
  integrations = [],
}: {
  initial: ReturnCase;
  reloaded?: ReturnCase;
  editor?: boolean;
  on_closed?: () => void;
  integrations?: ReturnViewOps["integrations"];
}) {
  const [busy, set_busy] = useState(false);
  const { t } = useLanguage();
  const [error, set_error] = useState<Note | null>(null);
  const [success, set_success] = useState<Note | null>(null);
  const [item, set_item] = useState(initial);
  const [open, set_open] = useState(true);
  const ops: ReturnViewOps = {
    busy,
    set_busy,
    set_error,
    set_success,
    error,
    success,
    reload: async () => set_item(reloaded ?? item),
    integrations,
  };
  const close = () => {
    set_open(false);
    on_closed?.();
  };
  return (
    <>
      {error && <div data-testid="error">{note_text(error, t)}</div>}
      {success && <div data-testid="success">{note_text(success, t)}</div>}
      {open &&
        (editor ? (
          <ReturnEditorDialog ops={ops} item={item} on_close={close} />
        ) : (
          <ReturnDetailsDialog ops={ops} item={item} labels={labels} on_close={close} on_edit={() => {}} />
        ))}
    </>
  );
}

const show = (props: Parameters<typeof Host>[0]) =>
  render(
    <LanguageProvider>
      <Host {...props} />
    </LanguageProvider>,
  );

beforeEach(() => {
  reset_command_errors_for_test();
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  set_transport_for_test(null);
});

describe("return details", () => {
  it("finds the order by its number and marks the returned line", async () => {
    const calls = fake_application({ get_orders_page: { orders: [{ ...order, externalOrderId: "A-1000" }, order] } });
    show({ initial: allegro_case });
    const dialog = await screen.findByRole("dialog", { name: "Szczegóły zwrotu" });
    await within(dialog).findByText("Pozycje zamówienia");
    expect(calls).toEqual([{ command: "get_orders_page", args: { query: { search: "A-100", status: "all", pageSize: 5 } } }]);
    const lines = dialog.querySelectorAll(".rd-line");
    expect([...lines].map((line) => line.getAttribute("data-returned"))).toEqual(["true", null]);
    expect(within(lines[0] as HTMLElement).getByText("Zwrot: 1 / Nowy")).toBeTruthy();
    expect(within(dialog).getByRole("heading", { name: "#A-100" })).toBeTruthy();
    // The buyer's address known only from the order is the customer's e-mail.
    expect(within(dialog).getByText("kupujacy@allegro.test")).toBeTruthy();
  });

  it("shows the case alone when the order lookup fails", async () => {
    fake_application({ get_order_details: new Failure("i18n:err_backend_database") });
    show({ initial: { ...allegro_case, orderDbId: 7 } });
    const dialog = await screen.findByRole("dialog", { name: "Szczegóły zwrotu" });
    await within(dialog).findByText("Zwracane produkty");
    expect(within(dialog).getByRole("heading", { name: "Kubek" })).toBeTruthy();
    expect(within(dialog).queryByText("Do zapłaty")).toBeNull();
  });

  it("claims the commission once however often it is pressed, then shows the claim's status", async () => {
    let claims = 0;
    const calls = fake_application({ get_orders_page: { orders: [] }, claim_return_commission: () => void claims++ });
    show({ initial: allegro_case, reloaded: { ...allegro_case, commissionClaimIds: "c-1", commissionClaimStatus: "IN_PROGRESS" } });
    const claim = await screen.findByRole("button", { name: "Złóż wniosek o zwrot prowizji" });
    fireEvent.click(claim);
    fireEvent.click(claim);
    expect(await screen.findByTestId("success")).toHaveProperty("textContent", "Wniosek o rabat transakcyjny został złożony.");
    expect(claims).toBe(1);
    expect(calls.find((call) => call.command === "claim_return_commission")?.args).toEqual({ id: 12 });
    await screen.findByText("W toku");
    fake_application({ refresh_return_commission: new Failure("Allegro: 404") });
    fireEvent.click(screen.getByRole("button", { name: "Sprawdź status wniosku" }));
    expect(await screen.findByTestId("error")).toHaveProperty("textContent", "Allegro: 404");
    expect(screen.queryByTestId("success")).toBeNull();
    // The dialog covers the view's bars, so it shows the failure itself.
    expect(within(screen.getByRole("dialog", { name: "Szczegóły zwrotu" })).getByRole("alert").textContent).toBe("Allegro: 404");
  });

  it("offers no commission panel for an Erli case and warns of a refund to check", async () => {
    fake_application({ get_orders_page: { orders: [] } });
    show({
      initial: {
        ...allegro_case,
        sourcePlatform: "erli",
        refundStatus: "FAILED",
        refundError: "needs checking: refund r-9 accepted, not stored",
      },
    });
    const dialog = await screen.findByRole("dialog", { name: "Szczegóły zwrotu" });
    await within(dialog).findByText("Zwracane produkty");
    expect(within(dialog).queryByText("Rabat transakcyjny")).toBeNull();
    const note = within(dialog).getByRole("alert");
    expect(note.textContent).toContain("Refundacja do sprawdzenia");
    expect(note.textContent).toContain("refund r-9 accepted, not stored");
  });
});

describe("label panel of the details", () => {
  const labelled: ReturnCase = { ...allegro_case, returnLabelPath: "/data/labels/12.pdf", returnLabelTracking: "6200123" };

  it("mails the label to the buyer's address known only from the order", async () => {
    fake_application({ get_orders_page: { orders: [order] } });
    show({ initial: labelled });
    const dialog = await screen.findByRole("dialog", { name: "Szczegóły zwrotu" });
    await within(dialog).findByText("Pozycje zamówienia");
    const send = within(dialog).getByRole("button", { name: "Wyślij kupującemu" });
    expect(send).toHaveProperty("disabled", false);
    expect(send.getAttribute("title")).toBe("kupujacy@allegro.test");
    fireEvent.click(send);
    expect(labels.send).toHaveBeenCalledWith(labelled, "kupujacy@allegro.test");
    expect(within(dialog).getByText("6200123")).toBeTruthy();
    expect(within(dialog).queryByRole("button", { name: "Wystaw etykietę na mój koszt" })).toBeNull();
  });

  it("cannot mail the label without any known address", async () => {
    fake_application({});
    show({ initial: { ...labelled, externalOrderId: null } });
    const send = await screen.findByRole("button", { name: "Wyślij kupującemu" });
    expect(send).toHaveProperty("disabled", true);
    expect(send.getAttribute("title")).toContain("Nie znamy adresu e-mail kupującego.");
  });

  it.each([
    ["without a ShipX connection", [{ id: "i1", platform: "inpost", status: "ERROR" }], true],
    ["with a ShipX connection, whatever the status", [{ id: "i1", platform: "inpost", status: "ACTIVE" }], false],
  ])("offers the label %s", async (_name, integrations, disabled) => {
    fake_application({ get_orders_page: { orders: [] } });
    show({ initial: { ...allegro_case, status: "RECEIVED" }, integrations: integrations as ReturnViewOps["integrations"] });
    const create = await screen.findByRole("button", { name: "Wystaw etykietę na mój koszt" });
    expect(create).toHaveProperty("disabled", disabled);
    expect(screen.queryByText("Etykiety zwrotne wymagają podłączonego konta InPost ShipX.") !== null).toBe(disabled);
  });

  it("copies the buyer's bank account, the IBAN when there is one", async () => {
    fake_application({ get_orders_page: { orders: [] } });
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: { writeText: async (text: string) => void written.push(text) },
    });
    show({
      initial: {
        ...allegro_case,
        refundBankAccount: { owner: "Jan Kowalski", accountNumber: "61109010140000071219812874", iban: "PL61109010140000071219812874" },
      },
    });
    fireEvent.click(await screen.findByRole("button", { name: "Kopiuj numer rachunku" }));
    expect(await screen.findByTestId("success")).toHaveProperty("textContent", "Skopiowano numer rachunku.");
    expect(written).toEqual(["PL61109010140000071219812874"]);
  });

  it("stops sending the seller to a bank transfer once the refund went through Allegro", async () => {
    fake_application({ get_orders_page: { orders: [] } });
    const bank = { owner: "Jan Kowalski", accountNumber: "61109010140000071219812874" };
    show({ initial: { ...allegro_case, refundBankAccount: bank } });
    expect(await screen.findByText(/Płatność nie da się cofnąć przez API/)).toBeTruthy();
    cleanup();
    show({ initial: { ...allegro_case, refundBankAccount: bank, refundStatus: "PENDING", refundId: "R-1" } });
    expect(await screen.findByText(/Zwrot 59,90\s?zł zlecony w Allegro/)).toBeTruthy();
    expect(screen.queryByText(/Płatność nie da się cofnąć przez API/)).toBeNull();
  });
});

describe("case editor", () => {
  const received: ReturnCase = { ...allegro_case, status: "RECEIVED", resolution: "REPLACEMENT", refundDueAt: null };

  it("sets the refund deadline with a refund, blocks a fractional quantity and saves the case", async () => {
    const calls = fake_application({ save_return: received });
    const closed = vi.fn();
    show({ initial: received, editor: true, on_closed: closed });
    const dialog = await screen.findByRole("dialog", { name: "Edytuj zgłoszenie" });
    expect(within(dialog).queryByLabelText("Termin refundacji")).toBeNull();
    fireEvent.change(within(dialog).getByLabelText("Rozstrzygnięcie"), { target: { value: "REFUND" } });
    expect(within(dialog).getByLabelText("Termin refundacji")).toHaveProperty("value", "2025-02-13");
    const save = within(dialog).getByRole("button", { name: "Zapisz" });
    fireEvent.change(within(dialog).getByLabelText("Ilość"), { target: { value: "1.5" } });
    expect(save).toHaveProperty("disabled", true);
    fireEvent.change(within(dialog).getByLabelText("Ilość"), { target: { value: "2" } });
    fireEvent.change(within(dialog).getByLabelText("Numer przesyłki zwrotnej"), { target: { value: "6200" } });
    fireEvent.click(save);
    await waitFor(() => expect(closed).toHaveBeenCalled());
    const input = calls.find((call) => call.command === "save_return")?.args.input as Record<string, unknown>;
    expect(input).toMatchObject({ id: 12, expectedRevision: 2, resolution: "REFUND", refundDueAt: "2025-02-13", trackingNumber: "6200" });
    expect(input.items).toEqual([
      { orderItemId: "OF-1", sku: null, name: "Kubek", quantity: 2, itemCondition: "NEW", resolution: "REFUND" },
    ]);
  });

  it("stays open with the failure when the save is refused", async () => {
    fake_application({ save_return: new Failure("i18n:err_backend_database") });
    const closed = vi.fn();
    show({ initial: received, editor: true, on_closed: closed });
    fireEvent.click(await screen.findByRole("button", { name: "Zapisz" }));
    await screen.findByTestId("error");
    expect(closed).not.toHaveBeenCalled();
    expect(within(screen.getByRole("dialog", { name: "Edytuj zgłoszenie" })).getByRole("alert").textContent).not.toBe("");
    expect(screen.getByRole("button", { name: "Usuń pozycję" })).toHaveProperty("disabled", true);
  });
});
