// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { reset_command_errors_for_test } from "../../bridge/call_command";
import { set_transport_for_test } from "../../bridge/transport";
import { LanguageProvider } from "../../i18n/language";
import { InvoiceEditor } from "./invoice_editor";
import { new_invoice_value, type InvoiceValue } from "./invoice_value";

const profiles = [
  { id: "p0", displayName: "Stara", nip: "111", legalName: "Stara Sp.", active: false },
  {
    id: "p1",
    displayName: "Sklep",
    nip: "5260250274",
    legalName: "Sklep Sp. z o.o.",
    street: "ul. Długa 5",
    postCode: "00-001",
    city: "Warszawa",
    country: "PL",
    issuePlace: "Warszawa",
    active: true,
  },
];

let latest: InvoiceValue | null = null;
function Host({ start }: { start: InvoiceValue }) {
  const [value, set_value] = useState(start);
  latest = value;
  return (
    <InvoiceEditor
      value={value}
      title="T"
      submit_label="Zapisz"
      busy={false}
      on_change={set_value}
      on_close={() => {}}
      on_submit={() => {}}
    />
  );
}

beforeEach(() => {
  reset_command_errors_for_test();
  latest = null;
  set_transport_for_test({
    kind: "http",
    async invoke(command) {
      if (command === "list_invoice_seller_profiles") return profiles;
      throw `Command ${command} not found`;
    },
  });
});
afterEach(cleanup);

const show = (value: InvoiceValue) =>
  render(
    <LanguageProvider>
      <Host start={value} />
    </LanguageProvider>,
  );

describe("the invoice editor", () => {
  it("applies the active profile to a new value, and its address text", async () => {
    show({ ...new_invoice_value(), sellerName: "Pamiętany" });
    await waitFor(() => expect(latest?.sellerProfileId).toBe("p1"));
    expect(latest).toMatchObject({
      sellerName: "Sklep Sp. z o.o.",
      sellerTaxId: "5260250274",
      sellerAddress: "ul. Długa 5, 00-001 Warszawa",
      issuePlace: "Warszawa",
    });
  });

  it("keeps a stored draft's profile", async () => {
    show({ ...new_invoice_value(), id: 4, sellerProfileId: "p0" });
    await screen.findByRole("option", { name: "Sklep · 5260250274" });
    expect(latest?.sellerProfileId).toBe("p0");
  });

  it("waits for the rate date of a foreign currency; PLN clears the rate", async () => {
    show({
      ...new_invoice_value(),
      buyerName: "Anna",
      buyerStreet: "ul. Krótka 1",
      buyerPostCode: "90-001",
      buyerCity: "Łódź",
      items: [
        { name: "Kubek", sku: "", quantity: 1, unit: "szt.", unitNet: 10, taxRate: "23", ean: "", pkwiu: "", cn: "", pkob: "", gtu: "" },
      ],
    });
    const submit = screen.getByRole("button", { name: "Zapisz" }) as HTMLButtonElement;
    await waitFor(() => expect(submit.disabled).toBe(false));
    expect(screen.getByTestId("invoice-totals").textContent).toContain("12,30");
    const currency = screen.getByLabelText("Waluta");
    fireEvent.change(currency, { target: { value: "EUR" } });
    fireEvent.change(screen.getByLabelText("Kurs do PLN"), { target: { value: "4.3" } });
    expect(submit.disabled).toBe(true);
    fireEvent.change(currency, { target: { value: "PLN" } });
    expect(latest).not.toHaveProperty("currencyRate");
    expect(submit.disabled).toBe(false);
  });

  it("shows the exemption basis while an item is exempt, keeps the typed basis, and never deletes the last item", async () => {
    show(new_invoice_value());
    await waitFor(() => expect(latest?.sellerProfileId).toBe("p1"));
    expect((screen.getByRole("button", { name: "Usuń" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Dodaj pozycję" }));
    fireEvent.change(screen.getAllByLabelText("VAT")[1], { target: { value: "ZW" } });
    fireEvent.change(screen.getByLabelText("Podstawa zwolnienia z VAT"), { target: { value: "art. 43" } });
    fireEvent.click(screen.getAllByRole("button", { name: "Usuń" })[1]);
    expect(screen.queryByLabelText("Podstawa zwolnienia z VAT")).toBeNull();
    expect(latest?.exemptTaxKind).toBe("art. 43");
  });
});
