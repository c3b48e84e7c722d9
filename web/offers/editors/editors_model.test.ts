// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { PROVINCES, duration_text, province_label, required_findings, type ParameterDefinition } from "./allegro_model";
import { translate } from "../../i18n/dictionary";
import { marketplaces_in_use, toggle_ai_mark } from "./allegro_extras";
import { set_path } from "./payload";
import { erli_link, erli_price_grosze, erli_stock, inpost_images, inpost_images_from } from "./small_editors_model";

const t = (key: string) => key;

const COMPLETE = {
  name: "Kubek ceramiczny 300 ml",
  category: { id: "cat-1" },
  sellingMode: { format: "BUY_NOW", price: { amount: "1", currency: "PLN" } },
  stock: { available: 3 },
  images: ["https://img/1.jpg"],
  description: { sections: [{ items: [{ type: "TEXT", content: "<p>Opis</p>" }] }] },
  productSet: [
    { quantity: { value: 1 }, product: { name: "Kubek", parameters: [] }, safetyInformation: { type: "TEXT", description: "Bezpieczny" } },
  ],
  delivery: { shippingRates: { id: "r1" } },
  afterSalesServices: { returnPolicy: { id: "p1" }, impliedWarranty: { id: "w1" } },
  location: { city: "Kraków", postCode: "30-001", countryCode: "PL", province: "MALOPOLSKIE" },
};

describe("Allegro required-field check", () => {
  it("finds nothing in a complete offer", () => {
    expect(required_findings(COMPLETE, [], t)).toEqual([]);
  });

  it.each([
    [["name"], "Kubek 300 m", ["offer_field_title"]],
    [["name"], "Kubek 300 ml", []],
    [["sellingMode", "price", "amount"], "0.99", ["offer_field_price"]],
    [["images"], Array.from({ length: 17 }, (_, i) => `u${i}`), ["offer_images"]],
    [["images"], Array.from({ length: 16 }, (_, i) => `u${i}`), []],
    [["sellingMode", "format"], "AUCTION", ["offer_starting_price"]],
    [["stock", "available"], 1.5, ["offer_field_stock"]],
    [["productSet", 0, "safetyInformation"], { type: "ATTACHMENTS", attachments: [{}] }, ["offer_safety_description"]],
  ] as const)("%j = %j finds %j", (path, value, found) => {
    expect(required_findings(set_path(COMPLETE, path, value), [], t)).toEqual(found);
  });

  it("lists a required product parameter once per product, prefixed when there are several", () => {
    const definitions: ParameterDefinition[] = [
      { id: "11323", name: "Stan", required: true, options: { describesProduct: true } },
      { id: "9", name: "Kolor", required: true },
    ];
    const two = set_path(COMPLETE, ["productSet", 1], COMPLETE.productSet[0]);
    expect(required_findings(two, definitions, t)).toEqual([
      "offer_product 1: Stan",
      "offer_product 1: Kolor",
      "offer_product 2: Stan",
      "offer_product 2: Kolor",
      "Kolor",
    ]);
  });
});

describe("Allegro extras", () => {
  it("adds allegro-cz with 0.00 CZK and keeps only marketplaces in use", () => {
    const { options, in_use } = marketplaces_in_use(
      { "allegro-cz": { sellingMode: { price: { amount: "0.00", currency: "CZK" } } }, "allegro-hu": {} },
      {},
    );
    expect(options.find((o) => o.id === "allegro-cz")).toMatchObject({ label: "Allegro Czechy", currency: "CZK" });
    expect(in_use).toEqual(["allegro-cz"]);
  });

  it("unmarking the last AI image empties images and drops the images path", () => {
    const marked = toggle_ai_mark({ paths: ["x", "/images"] }, "u1");
    expect(marked).toEqual({ paths: ["x", "images"], images: [{ url: "u1" }] });
    expect(toggle_ai_mark(marked, "u1")).toEqual({ paths: ["x"], images: [] });
  });
});

describe("InPost Merchant and Erli rules", () => {
  it("reads plain image addresses as numbered entries and keeps file names when reordered", () => {
    const images = inpost_images({ images: ["a", "b"] });
    expect(images).toEqual([
      { fileName: "image-1", fileUrl: "a", priority: 1 },
      { fileName: "image-2", fileUrl: "b", priority: 2 },
    ]);
    expect(inpost_images_from(["b", "a"], images)).toEqual([
      { fileName: "image-2", fileUrl: "b", priority: 1 },
      { fileName: "image-1", fileUrl: "a", priority: 2 },
    ]);
  });

  it("stores Erli prices in grosze and whole stock", () => {
    expect(erli_price_grosze("12.345")).toBe(1235);
    expect(erli_price_grosze("-3")).toBe(0);
    expect(erli_stock("3.9")).toBe(3);
  });

  it("links an Erli offer by its slug and number, or not at all", () => {
    expect(erli_link({ marketplaceId: 123 }, "Łódź i Kraków", "", "https://erli.pl")).toBe("https://erli.pl/produkt/lodz-i-krakow,123");
    expect(erli_link({}, "Kubek", "0", "https://erli.pl")).toBeNull();
  });
});

describe("Allegro choices in words", () => {
  it("names the voivodeships with their Polish letters", () => {
    expect(PROVINCES.slice(1, 6).map(province_label)).toEqual(["Dolnośląskie", "Kujawsko-pomorskie", "Lubelskie", "Lubuskie", "Łódzkie"]);
    expect(["MALOPOLSKIE", "SLASKIE", "SWIETOKRZYSKIE", "WARMINSKO_MAZURSKIE"].map(province_label)).toEqual([
      "Małopolskie",
      "Śląskie",
      "Świętokrzyskie",
      "Warmińsko-mazurskie",
    ]);
  });

  it.each([
    ["P3D", "3 dni", "3 days"],
    ["P1D", "1 dzień", "1 day"],
    ["P30D", "30 dni", "30 days"],
  ])("duration %s", (code, polish, english) => {
    expect(duration_text(code, (key) => translate("pl", key))).toBe(polish);
    expect(duration_text(code, (key) => translate("en", key))).toBe(english);
  });
});
