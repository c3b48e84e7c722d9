import { describe, expect, it } from "vitest";
import {
  allegro_input,
  apply_proposal,
  default_erli_type,
  default_tab,
  erli_request,
  group_delivery_services,
  initial_form,
  inpost_request,
  matching_point,
  pick_locker_size,
  positive_amount,
  standing_shipments,
  read_decimal,
  supports_mark_sent,
  switch_tab,
  tabs_of,
  validate,
  type ShipmentForm,
  type ShipmentOrder,
} from "./form_model";
import { note_text } from "../notes/note";
import { translate } from "../../i18n/dictionary";

const allegro: ShipmentOrder = { id: 7, externalOrderId: "a7c4-01", marketplace: "allegro", accountName: "ceramika", carrier: "dpd" };
const erli: ShipmentOrder = { id: 8, externalOrderId: "E-100", marketplace: "erli", accountName: "Sklep Erli" };
const merchant: ShipmentOrder = { id: 9, externalOrderId: "M-9", marketplace: "inpost_merchant", accountName: "Kubki Hurt" };
const text = (value: ReturnType<typeof validate>) => (value ? note_text(value, (key, params) => translate("pl", key, params)) : null);

describe("road choice", () => {
  it.each([
    ["Erli", erli, ["erli", "manual"], "erli"],
    [
      "InPost merchant with a pickup point",
      { ...merchant, pickupPointId: "KRA01M" },
      ["inpost_paczkomat", "inpost_kurier"],
      "inpost_paczkomat",
    ],
    ["InPost merchant without one", merchant, ["inpost_paczkomat", "inpost_kurier"], "inpost_kurier"],
    [
      "Allegro with carrier inpost and a point",
      { ...allegro, carrier: "inpost", pickupPointName: "KRA01M" },
      ["allegro", "inpost_paczkomat", "inpost_kurier", "inne"],
      "inpost_paczkomat",
    ],
    [
      "Allegro with carrier inpost, no point",
      { ...allegro, carrier: "InPost" },
      ["allegro", "inpost_paczkomat", "inpost_kurier", "inne"],
      "inpost_kurier",
    ],
    ["Allegro with DPD", allegro, ["allegro", "inpost_paczkomat", "inpost_kurier", "inne"], "allegro"],
    [
      "an order of no known platform",
      { ...allegro, marketplace: null },
      ["allegro", "inpost_paczkomat", "inpost_kurier", "inne"],
      "allegro",
    ],
  ])("%s", (_name, order, tabs, first) => {
    expect(tabs_of(order)).toEqual(tabs);
    expect(default_tab(order)).toBe(first);
  });

  it.each([
    ["allegro", true],
    ["erli", false],
    ["inpost_merchant", false],
    ["amazon", false],
    [null, false],
  ])("marking %s orders shipped through mark_order_sent: %s", (marketplace, offered) => {
    expect(supports_mark_sent({ marketplace })).toBe(offered);
  });

  it.each([
    [{ carrier: "inpost", pickupPointId: "P" }, "erliPaczkomat"],
    [{ carrier: "orlen", pickupPointId: "P" }, "erliOrlenPaczkaM"],
    [{ carrier: "dhl", pickupPointId: "P" }, "erliDHLPunktyOdbioru10kg"],
    [{ carrier: "ups", pickupPointId: "P" }, "erliPaczkomat"],
    [{ carrier: "inpost" }, "erliKurier24InPost10kg"],
    [{ carrier: "dhl" }, "erliDHL10kg"],
    [{ carrier: "dpd" }, "erliDPDKurier10kg"],
    [{ carrier: null }, "erliPocztexKurierM"],
  ])("the Erli shipping type of %j is %s", (facts, type) => {
    expect(default_erli_type({ ...erli, ...facts })).toBe(type);
  });

  it("entering a tab picks its service; a locker size sets the three sides and keeps the weight", () => {
    let form = initial_form(allegro);
    expect(form.service).toBe("inpost_locker_allegro");
    form = switch_tab(form, allegro, "inpost_kurier");
    expect(form.service).toBe("inpost_courier_standard");
    form = switch_tab(form, merchant, "inpost_paczkomat");
    expect(form.service).toBe("inpost_locker_standard");
    form = pick_locker_size({ ...form, weight: "2,5" }, "large");
    expect([form.length, form.width, form.height, form.weight]).toEqual(["64", "38", "41", "2,5"]);
  });
});

describe("typed amounts", () => {
  it.each([
    ["12,50", 12.5],
    ["12.50", 12.5],
    [" 7 ", 7],
    ["1 250,40", 1250.4],
    [",5", 0.5],
    ["", 0],
    ["12,5,0", null],
    ["12zł", null],
    ["abc", null],
    ["1e3", null],
  ])("%j reads as %s", (typed, value) => {
    expect(read_decimal(typed)).toBe(value);
  });

  it.each([
    ["12,50", 12.5],
    ["0", null],
    ["-3", null],
    ["", null],
    ["x", null],
    ["10,005", 10.01],
  ])("%j is sent as the amount %s", (typed, amount) => {
    expect(positive_amount(typed)).toBe(amount);
  });
});

describe("cash on delivery", () => {
  const cod_order: ShipmentOrder = { ...allegro, paymentType: "CASH_ON_DELIVERY", totalToPay: "149.90" };

  it("is prefilled from the total of an order paid on delivery, empty otherwise", () => {
    expect(initial_form(cod_order).cod).toBe("149.90");
    expect(initial_form({ ...allegro, deliveryMethodName: "Kurier DPD za pobraniem", totalToPay: "20.00" }).cod).toBe("20.00");
    expect(initial_form({ ...allegro, totalToPay: "20.00" }).cod).toBe("");
  });

  it("typed with a decimal comma goes to ShipX as that amount", () => {
    const form: ShipmentForm = { ...switch_tab(initial_form(cod_order), cod_order, "inpost_kurier"), cod: "12,50" };
    expect(validate(form, cod_order)).toBeNull();
    expect(inpost_request(form, cod_order)).toMatchObject({
      codAmount: 12.5,
      login: "ceramika",
      serviceOverride: "inpost_courier_standard",
      template: null,
    });
  });

  it.each([
    ["PLN", "149.90", null],
    [null, "149.90", null],
    ["EUR", "", null],
    ["EUR", "0", null],
    [
      "EUR",
      "35,00",
      "Pobranie można nadać tylko w PLN, a zamówienie jest w EUR. Wyczyść pole pobrania albo nadaj przesyłkę poza aplikacją.",
    ],
    ["czk", "10", "Pobranie można nadać tylko w PLN, a zamówienie jest w CZK. Wyczyść pole pobrania albo nadaj przesyłkę poza aplikacją."],
  ])("an order in %s with the amount %j: %s", (currency, cod, failure) => {
    const order = { ...cod_order, currency };
    const form = { ...switch_tab(initial_form(order), order, "inpost_kurier"), cod };
    expect(text(validate(form, order))).toBe(failure);
  });

  it("is not checked on the Allegro tab, which sends no amount of its own", () => {
    const order = { ...cod_order, currency: "EUR" };
    const form = initial_form(order);
    expect(form.tab).toBe("allegro");
    expect(validate(form, order)).toBeNull();
    expect(JSON.stringify(allegro_input({ receiver: {} }, form, order))).not.toContain("149");
  });
});

describe("validation", () => {
  const base = initial_form(allegro);
  it.each<[string, Partial<ShipmentForm>, ShipmentOrder, string | null]>([
    ["the starting form", {}, allegro, null],
    ["a weight with a comma", { weight: "0,5" }, allegro, null],
    ["an unreadable length", { length: "dwadzieścia" }, allegro, "Długość (cm): wpisz liczbę, np. 12,50."],
    ["a zero weight", { weight: "0" }, allegro, "Wymiary i waga muszą być liczbami większymi od zera."],
    ["an empty height", { height: "" }, allegro, "Wymiary i waga muszą być liczbami większymi od zera."],
    [
      "an unreadable insurance on an InPost tab",
      { tab: "inpost_kurier", insurance: "sto" },
      allegro,
      "Ubezpieczenie (PLN): wpisz liczbę, np. 12,50.",
    ],
    ["an unreadable insurance on the Allegro tab", { insurance: "sto" }, allegro, null],
    ["the manual tab with blanks", { tab: "manual", tracking_number: "   " }, erli, "Podaj numer nadawczy."],
    ["the manual tab with a number", { tab: "manual", tracking_number: " 00123 " }, erli, null],
    ["Erli without a shipping type", { tab: "erli", erli_type: "" }, erli, "Wybierz sposób dostawy."],
    [
      "an order without an account",
      {},
      { ...allegro, accountName: " " },
      "Zamówienie nie ma przypisanego konta — nie można nadać przesyłki.",
    ],
  ])("%s", (_name, change, order, failure) => {
    expect(text(validate({ ...base, ...change }, order))).toBe(failure);
  });
});

describe("dispatch arguments", () => {
  it("an InPost merchant request names the account and carries no extra services", () => {
    const form = { ...initial_form(merchant), extras: { sms: true, email: false, saturday: false, rod: false, rl: false } };
    const request = inpost_request(form, merchant);
    expect(request).toEqual({
      account: "Kubki Hurt",
      orderId: "M-9",
      orderDbId: 9,
      template: null,
      lengthCm: 20,
      widthCm: 15,
      heightCm: 10,
      weightKg: 1,
      sendingMethod: null,
      serviceOverride: "inpost_courier_standard",
      codAmount: null,
      insuranceAmount: null,
      comments: null,
    });
  });

  it("a ShipX locker request carries the locker size and the switched-on services in order", () => {
    const form: ShipmentForm = {
      ...switch_tab(initial_form(allegro), allegro, "inpost_paczkomat"),
      extras: { sms: false, email: true, saturday: true, rod: false, rl: true },
      insurance: "200",
      content: " Kubki ",
    };
    expect(inpost_request(form, allegro)).toMatchObject({
      login: "ceramika",
      template: "medium",
      serviceOverride: "inpost_locker_allegro",
      insuranceAmount: 200,
      comments: "Kubki",
      additionalServices: ["email", "saturday", "rl"],
    });
  });

  it("an Erli parcel sends the posting point as a number, none as null", () => {
    const form = { ...initial_form(erli), posting_point: "5501" };
    expect(erli_request(form, erli)).toEqual({
      account: "Sklep Erli",
      orderId: "E-100",
      orderDbId: 8,
      shippingTypeId: "erliPocztexKurierM",
      lengthCm: 20,
      widthCm: 15,
      heightCm: 10,
      weightKg: 1,
      postingPointId: 5501,
    });
    expect(erli_request({ ...form, posting_point: "" }, erli).postingPointId).toBeNull();
  });

  it("the Allegro input takes one package of the form's size and sendingAtPoint once for InPost", () => {
    const inpost = { ...allegro, carrier: "inpost" };
    const form = { ...initial_form(inpost), length: "30,5" };
    const input = allegro_input({ receiver: { name: "A" }, additionalServices: ["sendingAtPoint"], packages: [{}, {}] }, form, inpost);
    expect(input.additionalServices).toEqual(["sendingAtPoint"]);
    expect(input.receiver).toEqual({ name: "A" });
    expect(input.packages).toEqual([
      {
        type: "PACKAGE",
        length: { value: 30.5, unit: "CENTIMETER" },
        width: { value: 15, unit: "CENTIMETER" },
        height: { value: 10, unit: "CENTIMETER" },
        weight: { value: 1, unit: "KILOGRAMS" },
      },
    ]);
    expect(allegro_input(null, form, inpost).additionalServices).toEqual(["sendingAtPoint"]);
    expect(allegro_input(null, form, allegro).additionalServices).toBeUndefined();
  });

  it("the proposal's first package fills the size it holds", () => {
    const form = apply_proposal(initial_form(allegro), { packages: [{ length: { value: 40 }, weight: { value: 2.5 } }] });
    expect([form.length, form.width, form.height, form.weight]).toEqual(["40", "15", "10", "2.5"]);
    expect(apply_proposal(form, { packages: [] })).toBe(form);
  });
});

describe("lists", () => {
  it("delivery services drop those without a method and group by carrier once per name", () => {
    expect(
      group_delivery_services([
        { deliveryMethodId: "m1", carrierId: "DPD", name: "DPD Kurier" },
        { deliveryMethodId: null, carrierId: "DPD", name: "bez metody" },
        { deliveryMethodId: "m2", carrierId: "INPOST", name: "Paczkomat" },
        { deliveryMethodId: "m3", carrierId: "DPD", name: "DPD Kurier" },
        { deliveryMethodId: "m4", carrierId: null, name: null },
      ]),
    ).toEqual([
      { carrier: "DPD", services: [{ id: "m1", label: "DPD Kurier" }] },
      { carrier: "INPOST", services: [{ id: "m2", label: "Paczkomat" }] },
      { carrier: "—", services: [{ id: "m4", label: "m4" }] },
    ]);
  });

  it.each([
    ["erliPaczkomat", "11"],
    ["erliOrlenPaczkaM", "12"],
    ["erliDPDKurier10kg", ""],
  ])("the posting point of %s is %j", (type, id) => {
    const points = [
      { id: 10, groupId: "" },
      { id: 11, groupId: "erliPaczkomat" },
      { id: 12, groupId: "erliOrlen", isDefault: true },
    ];
    expect(matching_point(points, type)).toBe(id);
  });
});

describe("standing shipments", () => {
  it.each([
    [[], 0],
    [[{ provider: "allegro_wza", status: "CREATED" }], 1],
    [
      [
        { provider: "inpost_shipx", status: null },
        { provider: "erli", status: "canceled" },
      ],
      1,
    ],
    [[{ status: "CANCELLED" }, { status: "FAILED" }], 0],
  ])("%j: %i", (shipments, count) => {
    expect(standing_shipments({ shipments })).toBe(count);
  });
});
