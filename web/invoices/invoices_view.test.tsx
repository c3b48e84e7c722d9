// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_command_errors_for_test } from "../bridge/call_command";
import { fake_application, Failure } from "../bridge/fake_application";
import { LanguageProvider } from "../i18n/language";
import { InvoicesView } from "./invoices_view";

const profile = {
  id: "p1",
  displayName: "Sklep",
  legalName: "Sklep Sp. z o.o.",
  nip: "5260250274",
  active: true,
  ksefConnectionStatus: "VERIFIED",
};
const issued = {
  id: 5,
  invoiceNumber: "FV/2025/03/0001",
  documentType: "INVOICE",
  invoiceKind: "VAT",
  status: "ISSUED",
  ksefStatus: "NOT_SENT",
  buyerName: "Anna Nowak",
  buyerTaxId: "7740001454",
  issueDate: "2025-03-07",
  grossTotal: 123,
  paidAmount: 0,
  currency: "PLN",
  revision: 2,
  fa3XmlHash: "aGFzaA==",
  items: [{ id: 1, name: "Kubek", quantity: 1, unit: "szt.", unitNet: 100, taxRate: "23", netAmount: 100, grossAmount: 123 }],
};
const draft = { ...issued, id: 6, invoiceNumber: null, status: "DRAFT", fa3XmlHash: null, revision: 1 };

beforeEach(() => reset_command_errors_for_test());
afterEach(cleanup);

const show = () =>
  render(
    <LanguageProvider>
      <InvoicesView />
    </LanguageProvider>,
  );

describe("invoices view", () => {
  it("without any profile shows the warning bar and offers no new invoice", async () => {
    fake_application({ list_invoices: [], list_invoice_seller_profiles: [] });
    show();
    await screen.findByText("Brak dokumentów");
    expect((screen.getByRole("button", { name: "Nowa faktura" }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(screen.getByRole("status")).getByRole("button", { name: "Dodaj firmę" })).toBeTruthy();
  });

  it("shows a refused action in the error bar and reloads the list", async () => {
    const calls = fake_application({
      list_invoices: [issued],
      list_invoice_seller_profiles: [profile],
      mark_invoice_paid: new Failure("i18n:err_invoice_operation"),
    });
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Oznacz jako opłaconą" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Nie udało się wykonać operacji na fakturze.");
    await waitFor(() => expect(calls.filter((call) => call.command === "list_invoices")).toHaveLength(2));
    expect(calls.find((call) => call.command === "mark_invoice_paid")!.args).toEqual({ id: 5 });
  });

  it("corrects an invoice and opens the editor on the new correction draft", async () => {
    const correction = {
      ...draft,
      id: 9,
      documentType: "CORRECTION",
      correctedInvoiceId: 5,
      correctionReason: "zwrot",
      sellerProfileId: "p1",
    };
    let list: unknown[] = [issued];
    const calls = fake_application({
      list_invoices: () => list,
      list_invoice_seller_profiles: [profile],
      create_invoice_correction: () => {
        list = [correction, issued];
        return 9;
      },
    });
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Utwórz korektę" }));
    const dialog = screen.getByRole("dialog", { name: "Utwórz korektę" });
    const submit = within(dialog).getByRole("button", { name: "Utwórz korektę" }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.change(within(dialog).getByLabelText("Podaj przyczynę korekty"), { target: { value: "  zwrot  " } });
    fireEvent.click(submit);
    const editor = await screen.findByRole("dialog", { name: "Edytuj fakturę" });
    expect(calls.find((call) => call.command === "create_invoice_correction")!.args).toEqual({ originalId: 5, reason: "zwrot" });
    expect((within(editor).getByLabelText("Rodzaj FA(3)") as HTMLSelectElement).disabled).toBe(true);
  });

  it("deletes a draft after its confirmation", async () => {
    const calls = fake_application({ list_invoices: [draft], list_invoice_seller_profiles: [profile], delete_invoice_draft: null });
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Usuń szkic" }));
    const dialog = screen.getByRole("dialog", { name: "Usuń szkic" });
    expect(dialog.textContent).toContain("Usunąć ten szkic faktury?");
    fireEvent.click(within(dialog).getByRole("button", { name: "Usuń" }));
    await waitFor(() => expect(calls.some((call) => call.command === "delete_invoice_draft")).toBe(true));
    expect(calls.find((call) => call.command === "delete_invoice_draft")!.args).toEqual({ id: 6 });
  });

  it("saves the FA(3) XML under the invoice number", async () => {
    fake_application({ list_invoices: [issued], list_invoice_seller_profiles: [profile], get_invoice_fa3_xml: "<Faktura/>" });
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return "blob:x";
    });
    URL.revokeObjectURL = vi.fn();
    const names: string[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    show();
    fireEvent.click(await screen.findByRole("button", { name: "XML FA(3)" }));
    await waitFor(() => expect(names).toEqual(["FV-2025-03-0001.xml"]));
    expect(blobs[0].type).toBe("application/xml;charset=utf-8");
    expect(blobs[0].size).toBe("<Faktura/>".length);
  });

  it("saves an edited draft with its expected revision and keeps the editor open when refused", async () => {
    const complete = {
      ...draft,
      sellerProfileId: "p1",
      issueDate: "2025-03-07",
      saleDate: "2025-03-07",
      sellerName: "Sklep Sp. z o.o.",
      sellerTaxId: "5260250274",
      sellerStreet: "ul. Polna 1",
      sellerPostCode: "90-001",
      sellerCity: "Łódź",
      sellerCountry: "PL",
      buyerStreet: "ul. Długa 5",
      buyerPostCode: "00-001",
      buyerCity: "Warszawa",
      buyerCountry: "PL",
    };
    const calls = fake_application({
      list_invoices: [complete],
      list_invoice_seller_profiles: [profile],
      save_invoice: new Failure("i18n:err_invoice_operation"),
    });
    show();
    fireEvent.click(await screen.findByRole("button", { name: "Edytuj" }));
    const editor = await screen.findByRole("dialog", { name: "Edytuj fakturę" });
    const submit = within(editor).getByRole("button", { name: "Zapisz" }) as HTMLButtonElement;
    await waitFor(() => expect(submit.disabled).toBe(false));
    fireEvent.click(submit);
    expect((await within(editor).findByRole("alert")).textContent).toBe("Nie udało się wykonać operacji na fakturze.");
    const input = calls.find((call) => call.command === "save_invoice")!.args.input as Record<string, unknown>;
    expect(input).toMatchObject({ id: 6, expectedRevision: 1, sellerProfileId: "p1", ksefOfflineMode: false });
    expect(input).not.toHaveProperty("grossTotal");
    expect(screen.getByRole("dialog", { name: "Edytuj fakturę" })).toBeTruthy();
  });
});
