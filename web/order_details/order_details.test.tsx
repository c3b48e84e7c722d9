// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_command_errors_for_test } from "../bridge/call_command";
import { set_transport_for_test } from "../bridge/transport";
import { LanguageProvider } from "../i18n/language";
import { CustomerCard } from "./customer_card";
import { PaymentCard } from "./facts_cards";
import { InvoiceCard } from "./invoice_card";
import { ItemsCard } from "./items_card";
import { OrderDetails } from "./order_details";
import { ShipmentsCard } from "./shipments_card";
import type { OrderRecord } from "./order_record";

type Reply = unknown | ((args: Record<string, unknown>) => unknown);

class Failure {
  constructor(readonly text: string) {}
}

// Answers each command from `replies` (a Failure rejects with its text);
// a command without a reply fails as the application does for unknown names.
function fake_application(replies: Record<string, Reply>) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  set_transport_for_test({
    kind: "http",
    async invoke(command, args) {
      calls.push({ command, args: args as Record<string, unknown> });
      if (!(command in replies)) throw `Command ${command} not found`;
      const reply = replies[command];
      const value =
        typeof reply === "function" ? (reply as (a: Record<string, unknown>) => unknown)(args as Record<string, unknown>) : reply;
      if (value instanceof Failure) throw value.text;
      return value ?? null;
    },
  });
  return calls;
}

const order: OrderRecord = {
  id: 41,
  externalOrderId: "9f0c-77",
  accountName: "ceramika",
  deliveryFirstName: "Anna",
  deliveryLastName: "Nowak",
  deliveryCompany: "Ceramika Sp. z o.o.",
  deliveryStreet: "ul. Długa 5",
  deliveryZipCode: "00-001",
  deliveryCity: "Warszawa",
  deliveryCountry: "PL",
  buyerEmail: "anna@example.pl",
  buyerPhone: "+48500100200",
  invoiceRequired: true,
  invoiceCompany: "Ceramika Sp. z o.o.",
  invoiceTaxId: "5250000000",
};

beforeEach(() => {
  reset_command_errors_for_test();
  window.localStorage.clear();
});
afterEach(cleanup);

const field = (name: string) => screen.getByPlaceholderText(name) as HTMLInputElement;

describe("delivery address form", () => {
  it("opens with the order's values every time, whatever was typed and cancelled", () => {
    fake_application({});
    render(
      <LanguageProvider>
        <CustomerCard order={order} on_saved={() => {}} />
      </LanguageProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Edytuj" }));
    expect(field("Firma").value).toBe("Ceramika Sp. z o.o.");
    expect(field("Telefon").value).toBe("");
    fireEvent.change(field("Miasto"), { target: { value: "Kraków" } });
    fireEvent.click(screen.getByRole("button", { name: "Anuluj" }));
    expect(screen.getByTestId("od-delivery-address").textContent).toContain("00-001 Warszawa");
    fireEvent.click(screen.getByRole("button", { name: "Edytuj" }));
    expect(field("Miasto").value).toBe("Warszawa");
  });

  it("sends all eight fields, an emptied one as an empty text, and closes on success", async () => {
    const calls = fake_application({ update_order_delivery: null });
    const saved = vi.fn();
    render(
      <LanguageProvider>
        <CustomerCard order={order} on_saved={saved} />
      </LanguageProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Edytuj" }));
    fireEvent.change(field("Firma"), { target: { value: "" } });
    fireEvent.change(field("Adres"), { target: { value: "ul. Krótka 1" } });
    fireEvent.click(screen.getByRole("button", { name: "Zapisz" }));
    await waitFor(() => expect(saved).toHaveBeenCalledOnce());
    expect(calls).toEqual([
      {
        command: "update_order_delivery",
        args: {
          request: {
            orderId: 41,
            firstName: "Anna",
            lastName: "Nowak",
            company: "",
            street: "ul. Krótka 1",
            zipCode: "00-001",
            city: "Warszawa",
            country: "PL",
            phone: "",
          },
        },
      },
    ]);
    expect(screen.queryByPlaceholderText("Firma")).toBeNull();
  });

  it("alerts a failed save and keeps the form with what was typed", async () => {
    fake_application({ update_order_delivery: new Failure("i18n:err_backend_database") });
    const saved = vi.fn();
    render(
      <LanguageProvider>
        <CustomerCard order={order} on_saved={saved} />
      </LanguageProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Edytuj" }));
    fireEvent.change(field("Miasto"), { target: { value: "Gdańsk" } });
    fireEvent.click(screen.getByRole("button", { name: "Zapisz" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toMatch(/^Nie udało się zapisać adresu: /);
    expect(alert.textContent).not.toContain("i18n:");
    expect(saved).not.toHaveBeenCalled();
    expect(field("Miasto").value).toBe("Gdańsk");
    expect((screen.getByRole("button", { name: "Zapisz" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

function render_invoice_card() {
  return render(
    <LanguageProvider>
      <InvoiceCard order={order} />
    </LanguageProvider>,
  );
}

describe("invoice card", () => {
  it("shows a failed load and a failed draft in its message line, the command's text as it came", async () => {
    const calls = fake_application({});
    render_invoice_card();
    await screen.findByText("Command get_invoice_for_order not found");
    fireEvent.click(screen.getByRole("button", { name: "Utwórz fakturę" }));
    await screen.findByText("Command invoice_draft_from_order not found");
    expect(screen.queryByText("Command get_invoice_for_order not found")).toBeNull();
    expect(calls.map((call) => [call.command, call.args])).toEqual([
      ["get_invoice_for_order", { orderId: 41 }],
      ["invoice_draft_from_order", { orderId: 41 }],
    ]);
    // The buyer's invoice data shows regardless.
    expect(screen.getByText("5250000000")).toBeTruthy();
  });

  it("heads a stored invoice with its number, type and states, and offers no new one", async () => {
    fake_application({
      get_invoice_for_order: { id: 3, invoiceNumber: null, documentType: "INVOICE", status: "DRAFT", ksefStatus: "NOT_SENT" },
    });
    render_invoice_card();
    await screen.findByText("Szkic bez numeru");
    expect(screen.getByText("Faktura sprzedaży")).toBeTruthy();
    expect(screen.getByText("Szkic | KSeF Niewysłana")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Utwórz fakturę" })).toBeNull();
  });

  // A draft the editor accepts as it comes: a complete buyer and one line.
  const drafted = {
    sellerName: "",
    sellerTaxId: "",
    buyerName: "Anna Nowak",
    buyerStreet: "ul. Długa 5",
    buyerPostCode: "00-001",
    buyerCity: "Warszawa",
    buyerCountry: "PL",
    buyerTaxId: null,
    documentType: "INVOICE",
    invoiceKind: "VAT",
    issueDate: "2025-03-07",
    saleDate: "2025-03-07",
    currency: "PLN",
    items: [{ name: "Kubek", quantity: 1, unit: "szt.", unitNet: 10, taxRate: "23", sku: null }],
  };
  const profile = {
    id: "p1",
    displayName: "Sklep",
    legalName: "Sklep Sp. z o.o.",
    nip: "5260250274",
    street: "ul. Polna 1",
    postCode: "90-001",
    city: "Łódź",
    country: "PL",
    active: true,
  };

  it("drafts with the remembered seller, takes the active profile, issues, remembers the seller and shows the number", async () => {
    window.localStorage.setItem("invoiceSeller", JSON.stringify({ sellerName: "Pamiętany", sellerEmail: "p@sklep.pl" }));
    let stored: unknown = null;
    const calls = fake_application({
      get_invoice_for_order: () => stored,
      invoice_draft_from_order: drafted,
      list_invoice_seller_profiles: [profile],
      save_invoice: 88,
      issue_invoice: () => {
        stored = { id: 88, invoiceNumber: "FV/3/2025", documentType: "INVOICE", status: "ISSUED", ksefStatus: "NOT_SENT" };
        return { invoiceNumber: "FV/3/2025", ksefStatus: "NOT_SENT", warningCode: "KSEF_QUEUE_FAILED" };
      },
    });
    render_invoice_card();
    fireEvent.click(await screen.findByRole("button", { name: "Utwórz fakturę" }));
    await screen.findByRole("dialog", { name: "Sprawdź i wystaw fakturę" });
    const submit = within(screen.getByRole("dialog")).getByRole("button", { name: "Utwórz fakturę" }) as HTMLButtonElement;
    await waitFor(() => expect(submit.disabled).toBe(false));
    fireEvent.click(submit);
    await screen.findByText("Wystawiono fakturę FV/3/2025. · Niewysłana");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("FV/3/2025")).toBeTruthy();
    const saved = calls.find((call) => call.command === "save_invoice")!.args.input as Record<string, unknown>;
    expect(saved).toMatchObject({
      sellerProfileId: "p1",
      sellerName: "Sklep Sp. z o.o.",
      sellerEmail: "",
      sellerAddress: "ul. Polna 1, 90-001 Łódź",
    });
    expect(saved).not.toHaveProperty("buyerTaxId");
    expect(saved).not.toHaveProperty("id");
    expect(calls.find((call) => call.command === "issue_invoice")!.args).toEqual({ id: 88 });
    expect(JSON.parse(window.localStorage.getItem("invoiceSeller")!)).toMatchObject({
      sellerName: "Sklep Sp. z o.o.",
      sellerTaxId: "5260250274",
    });
  });

  it("after an issue that failed once its draft was saved, offers to issue the saved draft and never saves a second one", async () => {
    let stored: Record<string, unknown> | null = null;
    let issue_fails = true;
    const calls = fake_application({
      get_invoice_for_order: () => stored,
      invoice_draft_from_order: drafted,
      list_invoice_seller_profiles: [profile],
      save_invoice: (args: Record<string, unknown>) => {
        const input = args.input as Record<string, unknown>;
        // The unique index: one draft per order.
        if (stored && input.id === undefined) return new Failure("i18n:err_invoice_operation");
        stored = {
          id: 88,
          invoiceNumber: null,
          documentType: "INVOICE",
          status: "DRAFT",
          ksefStatus: "NOT_SENT",
          revision: stored ? 2 : 1,
        };
        return 88;
      },
      issue_invoice: () => {
        if (issue_fails) return new Failure("i18n:err_invoice_operation");
        stored = { id: 88, invoiceNumber: "FV/4/2025", documentType: "INVOICE", status: "ISSUED", ksefStatus: "NOT_SENT" };
        return { invoiceNumber: "FV/4/2025", ksefStatus: "NOT_SENT", warningCode: null };
      },
    });
    render_invoice_card();
    fireEvent.click(await screen.findByRole("button", { name: "Utwórz fakturę" }));
    const dialog = await screen.findByRole("dialog");
    const submit = within(dialog).getByRole("button", { name: "Utwórz fakturę" }) as HTMLButtonElement;
    await waitFor(() => expect(submit.disabled).toBe(false));
    fireEvent.click(submit);
    await within(dialog).findByRole("alert");
    expect(within(dialog).getByRole("alert").textContent).toBe("Nie udało się wykonać operacji na fakturze.");
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(window.localStorage.getItem("invoiceSeller")).toBeNull();
    // The saved draft is the order's invoice now, offered for its issue.
    await screen.findByText("Szkic bez numeru");
    // A second submit changes that draft (its id and revision), then issues it.
    fireEvent.click(submit);
    await waitFor(() => expect(calls.filter((call) => call.command === "issue_invoice")).toHaveLength(2));
    const second = calls.filter((call) => call.command === "save_invoice")[1].args.input as Record<string, unknown>;
    expect(second).toMatchObject({ id: 88, expectedRevision: 1 });
    // Closing the editor leaves the button that issues the draft.
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Anuluj" }));
    issue_fails = false;
    fireEvent.click(await screen.findByRole("button", { name: "Wystaw zapisany szkic" }));
    await screen.findByText("Wystawiono fakturę FV/4/2025.");
    expect(calls.filter((call) => call.command === "save_invoice")).toHaveLength(2);
    expect(calls.at(-2)).toEqual({ command: "issue_invoice", args: { id: 88 } });
    expect(screen.queryByRole("button", { name: "Wystaw zapisany szkic" })).toBeNull();
  });
});

describe("shipments card", () => {
  it("shows parcels made outside Allegro from the record, with the actions their facts allow", () => {
    const calls = fake_application({ open_url: null, open_file: null, print_label: null });
    render(
      <LanguageProvider>
        <ShipmentsCard
          order={{
            ...order,
            carrier: "dpd",
            shipments: [
              { id: "e1", provider: "erli", labelPath: "/tmp/erli.pdf", status: "CREATED" },
              { id: "x1", provider: "inpost_shipx", carrier: "inpost", trackingNumber: "6200 11", status: "IN_TRANSIT" },
            ],
          }}
          on_refresh={() => {}}
        />
      </LanguageProvider>,
    );
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((row) => row.textContent)).toEqual([
      "Erli (paczka)—NadanaEtykietaDrukuj",
      "InPost ShipX (Twoja umowa)6200 11NadanaŚledź",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Śledź" }));
    fireEvent.click(screen.getByRole("button", { name: "Drukuj" }));
    expect(calls.map((call) => [call.command, call.args])).toEqual([
      ["open_url", { url: "https://inpost.pl/sledzenie-przesylek?number=6200%2011" }],
      ["print_label", { pdfPath: "/tmp/erli.pdf", kind: "label", printerName: null }],
    ]);
    expect(screen.queryByText("Nie nadano żadnych paczek — użyj formularza poniżej, aby wygenerować przesyłkę.")).toBeNull();
  });

  it.each([
    [
      "Śledź",
      "open_url",
      "i18n:err_open_link_failed",
      "Nie udało się otworzyć strony śledzenia przesyłki: System nie ma ustawionej domyślnej przeglądarki",
    ],
    [
      "Etykieta",
      "open_file",
      "i18n:err_open_file_failed",
      "Nie udało się otworzyć etykiety: System nie ma programu, który otworzy ten plik",
    ],
    ["Drukuj", "print_label", "i18n:err_print_no_printer", "Nie udało się wydrukować etykiety: Nie ma domyślnej drukarki."],
  ])("a failed %s says what is missing, in an alert", async (button, command, failure, shown) => {
    fake_application({ [command]: new Failure(failure) });
    render(
      <LanguageProvider>
        <ShipmentsCard
          order={{
            ...order,
            carrier: "inpost",
            shipments: [{ id: "x1", provider: "inpost_shipx", carrier: "inpost", trackingNumber: "62", labelPath: "/tmp/l.pdf" }],
          }}
          on_refresh={() => {}}
        />
      </LanguageProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: button }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain(shown);
    expect(alert.textContent).not.toContain("Spróbuj ponownie");
  });

  it("asks Allegro for its shipments and gives an unsupported cancel its own alert", async () => {
    const calls = fake_application({
      get_shipments_info: [
        { id: "wza-1", createdDate: null, transport: ["DPD Kurier"], waybills: ["W1"], canceled: false },
        { id: "wza-2", carrier: "DHL", waybills: [], canceled: true },
      ],
      cancel_shipment: new Failure("Allegro odrzuciło anulowanie (paczka mogła zostać już odebrana): CARRIER_OPERATION_UNSUPPORTED"),
    });
    const refreshed = vi.fn();
    render(
      <LanguageProvider>
        <ShipmentsCard
          order={{
            ...order,
            shipments: [
              { id: "wza-1", provider: "allegro_wza" },
              { id: "wza-2", provider: "allegro_wza" },
            ],
          }}
          on_refresh={refreshed}
        />
      </LanguageProvider>,
    );
    expect(screen.getByText("Ładowanie danych przesyłek…")).toBeTruthy();
    await screen.findByText("DPD Kurier");
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((row) => row.textContent)).toEqual([
      "—DPD KurierW1ZarejestrowanaEtykietaDrukujProtokółAnuluj przesyłkę",
      "—DHL—Anulowana",
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Anuluj przesyłkę" }));
    // The question comes in the interface's own dialog; nothing is sent before it is answered.
    const question = await screen.findByRole("dialog", { name: "Anuluj przesyłkę" });
    expect(question.textContent).toContain("Anulować tę przesyłkę w Allegro?");
    expect(calls.some((call) => call.command === "cancel_shipment")).toBe(false);
    // Its two answers do not both begin with "Anuluj".
    expect(
      within(question)
        .getAllByRole("button")
        .map((button) => button.textContent),
    ).toEqual(["×", "Wróć", "Anuluj przesyłkę"]);
    fireEvent.click(within(question).getByRole("button", { name: "Anuluj przesyłkę" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Ten przewoźnik nie wspiera anulowania przez API. Anuluj przesyłkę w panelu Allegro / przewoźnika.");
    expect(refreshed).not.toHaveBeenCalled();
    expect(calls[0]).toEqual({ command: "get_shipments_info", args: { login: "ceramika", shipmentIds: ["wza-1", "wza-2"] } });
    expect(calls[1]).toEqual({
      command: "cancel_shipment",
      args: { login: "ceramika", shipmentId: "wza-1", orderId: "9f0c-77", orderDbId: 41 },
    });
  });
});

describe("order amounts", () => {
  it.each([
    ["CZK", "CZK"],
    ["PLN", "zł"],
  ])("carry the order's currency: %s as %s", (currency, shown) => {
    const priced: OrderRecord = {
      ...order,
      currency,
      totalToPay: "1917.00",
      deliveryCost: "30.00",
      items: [{ externalOfferId: "o-1", productName: "Kubek", quantity: 3, price: "629.00", currency }],
    };
    const { container } = render(
      <LanguageProvider>
        <ItemsCard order={priced} />
      </LanguageProvider>,
    );
    const amounts = [...container.querySelectorAll(".od-num, .od-sums dd")]
      .map((cell) => (cell.textContent ?? "").replace(/\s/g, " "))
      .filter((text) => /\d,\d\d/.test(text));
    expect(amounts).toEqual([`629,00 ${shown}`, `1 887,00 ${shown}`, `1 887,00 ${shown}`, `30,00 ${shown}`, `1 917,00 ${shown}`]);
  });
});

describe("order details", () => {
  it("closes when the order is gone", async () => {
    fake_application({ get_order_details: null });
    const closed = vi.fn();
    render(
      <LanguageProvider>
        <OrderDetails order_id="41" on_close={closed} />
      </LanguageProvider>,
    );
    await waitFor(() => expect(closed).toHaveBeenCalledOnce());
  });

  it.each([
    ["allegro", 1],
    ["erli", 0],
    ["inpost_merchant", 0],
  ])("offers marking a %s order shipped through Allegro's command %i times", async (marketplace, count) => {
    fake_application({ get_order_details: { ...order, marketplace, derivedStatus: "do_wyslania" }, get_invoice_for_order: null });
    render(
      <LanguageProvider>
        <OrderDetails order_id="41" on_close={() => {}} shipment_form={() => null} />
      </LanguageProvider>,
    );
    await screen.findByText("#9F0C-77");
    expect(screen.queryAllByRole("button", { name: "Oznacz jako wysłane" })).toHaveLength(count);
  });

  it("offers neither shipping nor the mark-as-shipped action for a cancelled order", async () => {
    fake_application({ get_order_details: { ...order, derivedStatus: "anulowane" }, get_invoice_for_order: null });
    const form = vi.fn(() => <div>formularz</div>);
    render(
      <LanguageProvider>
        <OrderDetails order_id="41" on_close={() => {}} shipment_form={form} />
      </LanguageProvider>,
    );
    await screen.findByText("#9F0C-77");
    expect(screen.queryByRole("button", { name: "Oznacz jako wysłane" })).toBeNull();
    expect(screen.queryByText("formularz")).toBeNull();
    expect(form).not.toHaveBeenCalled();
  });
});

describe("payment card", () => {
  it.each([
    // Cash on delivery not yet collected: owed at the door, no paid amount.
    [{ derivedStatus: "do_wyslania", paymentType: "CASH_ON_DELIVERY", paymentAmount: "59.00" }, "Płatne przy odbiorze", false],
    [{ derivedStatus: "nieoplacone", paymentType: "ONLINE", paymentAmount: "59.00" }, "Nieopłacone", false],
    [{ derivedStatus: "do_wyslania", paymentType: "ONLINE", paymentAmount: "59.00" }, "Opłacone", true],
  ])("%j shows %s", (change, tag, amount_shown) => {
    render(
      <LanguageProvider>
        <PaymentCard order={{ ...order, ...change }} />
      </LanguageProvider>,
    );
    const card = screen.getByRole("region", { name: "Płatność i dokument" });
    expect(within(card).getByText(tag)).toBeTruthy();
    expect(within(card).queryByText("Zapłacona kwota") !== null).toBe(amount_shown);
  });
});
