// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { set_transport_for_test } from "../bridge/transport";
import { fake_application } from "../bridge/fake_application";
import { LanguageProvider, useLanguage } from "../i18n/language";
import { note_text, type Note } from "../shared/notes";
import type { ReturnCase } from "./api";
import { LABEL_ADDRESS_KEY } from "./label_model";
import { useReturnLabels } from "./return_labels";
import type { ReturnViewOps } from "./view_ops";

const requested: ReturnCase = {
  id: 42,
  sourcePlatform: "manual",
  externalOrderId: null,
  customerName: "Jan Kowalski",
  customerEmail: "jan@example.pl",
  returnType: "COMPLAINT",
  status: "REQUESTED",
  resolution: "PENDING",
  reasonCode: "DAMAGED",
  requestedAt: "2026-12-01",
  refundStatus: "NOT_REQUIRED",
  refundAmount: 0,
  currency: "PLN",
  restockPolicy: "INSPECT",
  revision: 1,
  createdAt: "2026-12-01T10:00:00Z",
  updatedAt: "2026-12-01T10:00:00Z",
  items: [],
};
const labelled: ReturnCase = { ...requested, returnLabelPath: "/data/labels/zwrot_RMA-42_700001.pdf", returnLabelTracking: "620000000042" };

// The view's share of the flow: one busy flag, the two bars and a reload.
function Harness({ item, reload, order_email }: { item: ReturnCase; reload: () => Promise<void>; order_email?: string }) {
  const { t, set_language } = useLanguage();
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<Note | null>(null);
  const [success, set_success] = useState<Note | null>(null);
  const ops: ReturnViewOps = { busy, set_busy, set_error, set_success, error, success, reload, integrations: [] };
  const labels = useReturnLabels(ops);
  return (
    <div>
      <output data-bar="error">{note_text(error, t)}</output>
      <output data-bar="success">{note_text(success, t)}</output>
      <button onClick={() => labels.open_create(item)}>create</button>
      <button onClick={() => void labels.send(item, order_email)}>send</button>
      <button onClick={() => void labels.open_file(item)}>open</button>
      <button onClick={() => void labels.copy_tracking(item)}>copy</button>
      <button onClick={() => set_language("en")}>english</button>
      {labels.dialog}
    </div>
  );
}

const show = (item: ReturnCase, reload = vi.fn(async () => {}), order_email?: string) =>
  render(
    <LanguageProvider>
      <Harness item={item} reload={reload} order_email={order_email} />
    </LanguageProvider>,
  );
const bar = (name: string) => document.querySelector(`[data-bar="${name}"]`)!.textContent;
const dialog = () => screen.getByRole("dialog", { name: "Etykieta zwrotna dla kupującego" });
const submit = () => within(dialog()).getByRole("button", { name: "Wystaw etykietę na mój koszt" });
const type = (label: string, value: string) => fireEvent.change(within(dialog()).getByLabelText(label), { target: { value } });
// The buyer's address a case without an order needs.
const type_buyer = () => {
  type("Ulica i numer kupującego", "Długa 12/3");
  type("Miasto kupującego", "Kraków");
  type("Kod pocztowy kupującego", "30-001");
};
const buyer = { name: "Jan Kowalski", email: "jan@example.pl", street: "Długa 12/3", city: "Kraków", postCode: "30-001" };

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  set_transport_for_test(null);
  vi.unstubAllGlobals();
});

describe("label dialog", () => {
  it("opens on the remembered address, sends a locker label once and reloads", async () => {
    localStorage.setItem(LABEL_ADDRESS_KEY, JSON.stringify({ companyName: "Ceramika", street: "Polna 1", countryCode: "PL" }));
    let finish: (reply: unknown) => void = () => {};
    const calls = fake_application({ create_return_label: () => new Promise((resolve) => (finish = resolve)) });
    const reload = vi.fn(async () => {});
    show(requested, reload);
    fireEvent.click(screen.getByText("create"));
    expect(within(dialog()).getByLabelText("Firma")).toHaveProperty("value", "Ceramika");
    expect(within(dialog()).getByPlaceholderText("np. KRA01A")).toBeTruthy();
    // A street without city and post code is not enough; a locker is.
    expect(submit()).toHaveProperty("disabled", true);
    type("Paczkomat odbiorczy", "KRA01A");
    type("Waga (kg)", "");
    // A case entered by hand has no order: the buyer's address is asked for.
    expect(within(dialog()).getByText(/nie znamy adresu kupującego/)).toBeTruthy();
    expect(within(dialog()).getByLabelText("Imię i nazwisko kupującego")).toHaveProperty("value", "Jan Kowalski");
    expect(submit()).toHaveProperty("disabled", true);
    type_buyer();
    fireEvent.click(submit());
    fireEvent.click(within(dialog()).getByRole("button", { name: "Proszę czekać…" }));
    fireEvent.submit(dialog().querySelector("form")!);
    expect(calls).toEqual([
      {
        command: "create_return_label",
        args: {
          request: {
            returnId: 42,
            receiver: { companyName: "Ceramika", street: "Polna 1", countryCode: "PL", targetPoint: "KRA01A" },
            sender: buyer,
            weightKg: 1,
          },
        },
      },
    ]);
    expect(JSON.parse(localStorage.getItem(LABEL_ADDRESS_KEY)!)).toMatchObject({ targetPoint: "KRA01A" });
    finish({ trackingNumber: "620000000042", labelPath: "/x.pdf", carrier: "inpost" });
    await waitFor(() => expect(bar("success")).toBe("Etykieta zwrotna gotowa — numer 620000000042. Wyślij ją kupującemu."));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(reload).toHaveBeenCalledTimes(1);
    // The weight stays as typed for the next label while the view is shown.
    fireEvent.click(screen.getByText("create"));
    expect(within(dialog()).getByLabelText("Waga (kg)")).toHaveProperty("value", "");
  });

  it("keeps the dialog open on a refusal and still remembers the typed address", async () => {
    const calls = fake_application({
      create_return_label: () => {
        throw "i18n:return_label_requires_inpost";
      },
    });
    const reload = vi.fn(async () => {});
    const first = show(requested, reload);
    fireEvent.click(screen.getByText("create"));
    type("Ulica i numer", "Polna 1");
    type("Miasto", "Kraków");
    expect(submit()).toHaveProperty("disabled", true);
    type("Kod pocztowy", "31-000");
    type_buyer();
    type("Waga (kg)", "2.5");
    fireEvent.click(submit());
    await within(dialog()).findByRole("alert");
    expect(within(dialog()).getByRole("alert").textContent).toBe("Etykiety zwrotne wymagają podłączonego konta InPost ShipX.");
    expect(bar("error")).toBe("Etykiety zwrotne wymagają podłączonego konta InPost ShipX.");
    expect(calls[0].args).toMatchObject({ request: { weightKg: 2.5 } });
    expect(reload).not.toHaveBeenCalled();
    expect(submit()).toHaveProperty("disabled", false);
    // The view opened again reads the address of the failed attempt.
    first.unmount();
    show(requested);
    fireEvent.click(screen.getByText("create"));
    expect(within(dialog()).getByLabelText("Kod pocztowy")).toHaveProperty("value", "31-000");
    expect(within(dialog()).getByLabelText("Waga (kg)")).toHaveProperty("value", "1");
  });

  it("words a refusal again in the language chosen after it", async () => {
    fake_application({
      create_return_label: () => {
        throw "i18n:return_label_requires_inpost";
      },
    });
    show(requested);
    fireEvent.click(screen.getByText("create"));
    type("Ulica i numer", "Polna 1");
    type("Miasto", "Kraków");
    type("Kod pocztowy", "31-000");
    type_buyer();
    fireEvent.click(submit());
    await within(dialog()).findByRole("alert");
    fireEvent.click(screen.getByText("english"));
    const shown = "Return labels need a connected InPost ShipX account.";
    expect(screen.getByRole("dialog").querySelector("[role=alert]")!.textContent).toBe(shown);
    expect(bar("error")).toBe(shown);
  });
});

describe("the buyer's address", () => {
  it("is taken from the linked order: nothing typed, nothing sent", async () => {
    const calls = fake_application({ create_return_label: () => ({ trackingNumber: "1", labelPath: "/x.pdf", carrier: "inpost" }) });
    show({ ...requested, sourcePlatform: "allegro", orderDbId: 5, externalOrderId: "A-5" });
    fireEvent.click(screen.getByText("create"));
    expect(within(dialog()).getByText("Puste pola uzupełnimy danymi kupującego z zamówienia.")).toBeTruthy();
    expect(within(dialog()).getByLabelText("Imię i nazwisko kupującego")).toHaveProperty("value", "");
    type("Paczkomat odbiorczy", "KRA01A");
    fireEvent.click(submit());
    await waitFor(() => expect(calls).toHaveLength(1));
    expect(calls[0].args.request).not.toHaveProperty("sender");
  });

  it("a refusal of the buyer's street names it inside the dialog", async () => {
    fake_application({
      create_return_label: () => {
        throw "i18n:err_return_label_sender_address";
      },
    });
    show({ ...requested, orderDbId: 5 });
    fireEvent.click(screen.getByText("create"));
    type("Paczkomat odbiorczy", "KRA01A");
    fireEvent.click(submit());
    expect((await within(dialog()).findByRole("alert")).textContent).toMatch(/^Brakuje adresu kupującego \(nadawcy\)/);
  });
});

describe("label actions", () => {
  it("mails the buyer, then shows the file to attach", async () => {
    const calls = fake_application({ open_mail: () => null, reveal_file: () => null });
    show(labelled);
    fireEvent.click(screen.getByText("send"));
    await waitFor(() => expect(bar("success")).toBe("Otworzyliśmy wiadomość — załącz plik PDF przed wysłaniem."));
    await waitFor(() => expect(calls).toHaveLength(2));
    expect(calls[0].command).toBe("open_mail");
    expect(calls[0].args.mailto).toMatch(
      /^mailto:jan%40example\.pl\?subject=Etykieta%20zwrotna%20do%20zam%C3%B3wienia%20%2342&body=Dzie%C5%84%20dobry%2C%0A%0A/,
    );
    expect(decodeURIComponent(String(calls[0].args.mailto))).toContain("Numer nadania: 620000000042\n");
    expect(calls[1]).toEqual({ command: "reveal_file", args: { path: labelled.returnLabelPath } });
  });

  it.each([
    [
      "a list row of a case without an address",
      undefined,
      "Nie znamy adresu e-mail kupującego. Pobierz plik i odeślij go wiadomością na platformie sprzedaży.",
      0,
    ],
    ["the details with the order's address", "order@example.pl", "", 2],
  ])("%s", async (_, order_email, error, call_count) => {
    const calls = fake_application({ open_mail: () => null, reveal_file: () => null });
    show({ ...labelled, customerEmail: null }, undefined, order_email);
    fireEvent.click(screen.getByText("send"));
    await waitFor(() => expect(bar("error")).toBe(error));
    await waitFor(() => expect(calls).toHaveLength(call_count));
    if (call_count) expect(calls[0].args.mailto).toMatch(/^mailto:order%40example\.pl\?/);
  });

  it("shows a failure to open the file", async () => {
    fake_application({
      open_file: () => {
        throw "Error: no such file";
      },
    });
    show(labelled);
    fireEvent.click(screen.getByText("open"));
    await waitFor(() => expect(bar("error")).toBe("no such file"));
  });

  it.each([
    ["a written clipboard", () => Promise.resolve(), "Numer nadania skopiowany."],
    ["a refused clipboard", () => Promise.reject(new Error("NotAllowedError")), ""],
  ])("copying the tracking number to %s", async (_, write, success) => {
    const writeText = vi.fn(write);
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    show(labelled);
    fireEvent.click(screen.getByText("copy"));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith("620000000042"));
    // The write has settled before the bar is read.
    await act(async () => {});
    expect(bar("success")).toBe(success);
  });
});
