import { describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import type { StorageArea } from "../state/storage";
import {
  LABEL_ADDRESS_KEY,
  label_address_complete,
  label_mail_address,
  label_mail_texts,
  label_mailto,
  label_weight_kg,
  read_label_address,
  write_label_address,
} from "./label_model";

function memory_area(stored?: string): StorageArea & { items: Map<string, string> } {
  const items = new Map<string, string>(stored === undefined ? [] : [[LABEL_ADDRESS_KEY, stored]]);
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

const pl = (key: string, params?: Record<string, unknown>) => translate("pl", key, params);

describe("remembered receiver address", () => {
  it.each([
    ["nothing stored", undefined],
    ["text that is not JSON", "{name:"],
    ["JSON that is not an object", '"Magazyn"'],
    ["an array", '["Magazyn"]'],
    ["null", "null"],
  ])("%s reads as Poland and nothing else", (_, stored) => {
    expect(read_label_address(memory_area(stored))).toEqual({ countryCode: "PL" });
  });

  it("keeps the text members of what was stored and drops the rest", () => {
    const stored = JSON.stringify({ name: "Jan", street: "Polna 1", postCode: 31000, countryCode: "CZ", extra: "x" });
    expect(read_label_address(memory_area(stored))).toEqual({ name: "Jan", street: "Polna 1", countryCode: "CZ" });
  });

  it("reads back what was written; a storage that refuses does not stop the label", () => {
    const area = memory_area();
    const address = { companyName: "Ceramika", targetPoint: "KRA01A", countryCode: "PL" };
    expect(write_label_address(address, area)).toBe(true);
    expect(read_label_address(area)).toEqual(address);
    const refusing: StorageArea = {
      getItem: () => null,
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
      removeItem: () => {},
    };
    expect(write_label_address(address, refusing)).toBe(false);
  });
});

describe("label dialog rules", () => {
  it.each([
    ["a locker code alone", { targetPoint: "KRA01A" }, true],
    ["a blank locker code", { targetPoint: "  " }, false],
    ["street, city and post code", { street: "Polna 1", city: "Kraków", postCode: "31-000" }, true],
    ["a street without a post code", { street: "Polna 1", city: "Kraków" }, false],
    ["a blank city", { street: "Polna 1", city: " ", postCode: "31-000" }, false],
    ["only the country", { countryCode: "PL" }, false],
  ])("%s → %s", (_, address, enabled) => {
    expect(label_address_complete(address)).toBe(enabled);
  });

  it.each([
    ["1", 1],
    ["2.5", 2.5],
    ["0,3", 0.3],
    ["", 1],
    ["0", 1],
    ["-2", 1],
    ["abc", 1],
  ])("weight field %j sends %d kg", (field, kg) => {
    expect(label_weight_kg(field)).toBe(kg);
  });
});

describe("mail to the buyer", () => {
  it.each([
    ["the case's address, trimmed", " kupujacy@example.pl ", "order@example.pl", "kupujacy@example.pl"],
    ["the order's address when the case has none", null, " order@example.pl", "order@example.pl"],
    ["the order's address when the case's is blank", "  ", "order@example.pl", "order@example.pl"],
    ["none from a list row", null, undefined, null],
    ["none when both are blank", "", " ", null],
  ])("%s", (_, customer, order, expected) => {
    expect(label_mail_address({ customerEmail: customer }, order)).toBe(expected);
  });

  it("writes the Polish subject and body with the order number and the tracking number", () => {
    const { subject, body } = label_mail_texts(pl, { id: 5, externalOrderId: "A-77", returnLabelTracking: "6200000001" });
    expect(subject).toBe("Etykieta zwrotna do zamówienia A-77");
    expect(body.split("\n")).toEqual([
      "Dzień dobry,",
      "",
      "w załączniku przesyłamy opłaconą etykietę zwrotną do zamówienia A-77.",
      "Numer nadania: 6200000001",
      "",
      "Co zrobić:",
      "1. Wydrukuj etykietę i naklej ją na paczkę.",
      "2. Nadaj paczkę w paczkomacie lub punkcie InPost.",
      "",
      "Po otrzymaniu i sprawdzeniu towaru zwrócimy pieniądze.",
      "",
      "Pozdrawiamy",
    ]);
  });

  it("names a manual case without an order number by its id, and a missing tracking number as -", () => {
    const { subject, body } = label_mail_texts(pl, { id: 42, externalOrderId: null, returnLabelTracking: null });
    expect(subject).toBe("Etykieta zwrotna do zamówienia #42");
    expect(body).toContain("do zamówienia #42.\nNumer nadania: -\n");
  });

  it("percent-encodes each part as a URI component", () => {
    expect(label_mailto("jan.kowalski+zwrot@example.pl", "Zwrot #42", "Dzień dobry,\n\nNr: 1 (A)*!~'_-.")).toBe(
      "mailto:jan.kowalski%2Bzwrot%40example.pl?subject=Zwrot%20%2342" + "&body=Dzie%C5%84%20dobry%2C%0A%0ANr%3A%201%20(A)*!~'_-.",
    );
  });
});
