import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { count_key, dictionaries, is_message_key, language_from_storage, locale_for, translate } from "./dictionary";
import { plural_pl } from "./plural";

describe("dictionary", () => {
  it("is complete in both languages, with the same placeholders", () => {
    const pl = Object.keys(dictionaries.pl).sort();
    expect(Object.keys(dictionaries.en).sort()).toEqual(pl);
    for (const key of pl) {
      const names = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
      expect(names(dictionaries.en[key as keyof typeof dictionaries.en]), key).toEqual(
        names(dictionaries.pl[key as keyof typeof dictionaries.pl]),
      );
    }
    expect(is_message_key("err_order_sync")).toBe(true);
    expect(is_message_key("err_nothing")).toBe(false);
  });

  // A call that buys something refuses with these codes: the seller is told
  // to wait, or which platform to check, never only to try again.
  it.each([
    ["err_shipment_in_progress", /Poczekaj/, /Wait/],
    ["err_pickup_in_progress", /Poczekaj/, /Wait/],
    ["err_return_label_in_progress", /Poczekaj/, /Wait/],
    ["err_shipment_unresolved_allegro", /Sprawdź przesyłki zamówienia w Allegro/, /on Allegro/],
    ["err_shipment_unresolved_erli", /Sprawdź przesyłki zamówienia w Erli/, /on Erli/],
    ["err_shipment_unresolved_inpost_merchant", /na platformie InPost/, /on the InPost platform/],
    ["err_shipment_unresolved_shipx", /Sprawdź przesyłki w InPost ShipX/, /in InPost ShipX/],
    ["err_pickup_unresolved_allegro", /Sprawdź zamówione odbiory w Allegro/, /booked pickups on Allegro/],
    ["err_return_label_unresolved_shipx", /Sprawdź przesyłki zwrotne w InPost ShipX/, /return shipments in InPost ShipX/],
  ])("%s tells the seller what to do", (key, polish, english) => {
    expect(is_message_key(key)).toBe(true);
    expect(translate("pl", key)).toMatch(polish);
    expect(translate("en", key)).toMatch(english);
    if (key.includes("_unresolved_")) {
      expect(translate("pl", key)).toMatch(/nie (utworzy|zamówi) drugi/);
      expect(translate("en", key)).toMatch(/never (creates|books) a second/);
    }
  });

  // Every interface code the application's C++ sources name reaches the
  // seller as words of the dictionary, never as the raw code.
  it("holds every code the application replies with", () => {
    const sources = join(__dirname, "..", "..", "src");
    const files = (readdirSync(sources, { recursive: true }) as string[]).filter((name) => /\.(cpp|h)$/.test(name));
    const codes = new Set<string>();
    for (const file of files)
      for (const match of readFileSync(join(sources, file), "utf8").matchAll(/"(?:i18n:)?(err_[a-z0-9_]+)"/g))
        // A prefix ending in "_" is completed with a platform's code in the
        // C++ (err_offer_create_ambiguous_ + allegro): not a code itself.
        if (!match[1].endsWith("_")) codes.add(match[1]);
    // The database lock's own failure text of the oldest commands, which the
    // interface shows as the generic failure.
    codes.delete("err_db_lock");
    expect(codes.size).toBeGreaterThan(30);
    expect([...codes].filter((code) => !is_message_key(code)).sort()).toEqual([]);
  });

  it("looks up in the language, then Polish, then the key; fills only given placeholders", () => {
    expect(translate("en", "common_error_with_message", { message: "x" })).toBe("Error: x");
    expect(translate("pl", "common_error_with_message", { message: "x" })).toBe("Błąd: x");
    expect(translate("pl", "common_error_with_message")).toBe("Błąd: {message}");
    expect(translate("en", "offer_pagination_info", { from: 41, to: 45 })).toBe("Showing 41–45 of {total}");
    expect(translate("en", "no_such_key")).toBe("no_such_key");
  });

  it.each([
    [null, "pl"],
    ["de", "pl"],
    ["EN", "pl"],
    ["en", "en"],
    ["pl", "pl"],
  ])("stored %j speaks %s", (stored, language) => {
    expect(language_from_storage(stored)).toBe(language);
  });

  it("formats with the language's locale", () => {
    expect(locale_for("en")).toBe("en-GB");
    expect(locale_for("pl")).toBe("pl-PL");
  });
});

// The placeholders that hold a number, and the words that may follow a
// count without changing with it (prepositions, "więcej", the unit "h").
const NUMBER_PLACEHOLDERS = new Set(
  "n count total ok saved fetched pending accounts orders offers returns products c m q units racks pallets sections qty max min limit hours".split(
    " ",
  ),
);
const INVARIANT_WORDS = new Set(["z", "do", "w", "więcej", "h"]);

// The counted words of a Polish text: a number placeholder followed by a
// word (an abbreviation ending in "." does not change with the count).
function counted(text: string): string[] {
  return [...text.matchAll(/\{(\w+)\} (\p{L}+)(\.?)/gu)]
    .filter(([, name, word, dot]) => NUMBER_PLACEHOLDERS.has(name) && dot === "" && !INVARIANT_WORDS.has(word))
    .map(([whole]) => whole);
}

describe("counts", () => {
  const pl = dictionaries.pl as Record<string, string>;

  it("every text counting something has its three Polish forms", () => {
    const missing: string[] = [];
    for (const [key, text] of Object.entries(pl)) {
      if (counted(text).length === 0) continue;
      const stem = key.replace(/_(one|few|many)$/, "");
      const family = [`${stem}_one`, `${stem}_few`, `${stem}_many` in pl ? `${stem}_many` : stem];
      if (!family.includes(key) || !family.every((member) => member in pl)) missing.push(key);
    }
    expect(missing).toEqual([]);
    // The rule sees the counts it is meant to.
    expect(counted("{n} zamówień")).toEqual(["{n} zamówień"]);
    expect(counted("Nr nadawczy: {n} · {n} szt. · {n} z {total}")).toEqual([]);
  });

  it.each([
    ["ord_count_many", 392, { n: 392 }, "392 zamówienia", "392 orders"],
    ["ord_count_many", 1, { n: 1 }, "1 zamówienie", "1 order"],
    ["ord_count_many", 412, { n: 412 }, "412 zamówień", "412 orders"],
    ["sync_done_detail", 4, { accounts: 4, fetched: 9, saved: 9 }, "4 konta · pobrano 9 · zapisano 9", "4 accounts · fetched 9 · saved 9"],
    [
      "return_sync_result",
      2,
      { saved: 2, pending: 0 },
      "Zapisano 2 zwroty, refundacje w toku: 0.",
      "Saved 2 returns, refunds in progress: 0.",
    ],
    ["offer_transfer_images_count_many", 1, { n: 1 }, "1 zdjęcie w ofercie źródłowej", "1 image in the source offer"],
    ["wh_rcv_lines", 2, { n: 2, q: 5 }, "2 pozycje · 5 szt.", "2 lines · 5 pcs"],
    [
      "dash_low_stock_alert",
      2,
      { n: 2 },
      "Niski stan: 2 produkty wymagają uzupełnienia — sprawdź Magazyn.",
      "Low stock: 2 products need restocking — check the Warehouse.",
    ],
    ["offer_platform_accounts_many", 4, { n: 4 }, "4 konta", "4 accounts"],
  ])("%s of %i", (key, n, params, polish, english) => {
    expect(translate("pl", count_key(key, n), params)).toBe(polish);
    expect(translate("en", count_key(key, n), params)).toBe(english);
  });

  it("counts the shipments the same way", () => {
    const count = (n: number) => plural_pl(n, "shp_count_one", "shp_count_few", "shp_count_many");
    expect([1, 4, 5, 22].map((n) => translate("pl", count(n), { n }))).toEqual([
      "1 przesyłka",
      "4 przesyłki",
      "5 przesyłek",
      "22 przesyłki",
    ]);
  });

  // A code the interface reads from the application ("PAID", "PL_VAT",
  // "CONFIGURED") is never itself a text shown.
  it("shows no code as a text", () => {
    const root = join(__dirname, "..");
    const sources = (readdirSync(root, { recursive: true }) as string[]).filter(
      (name) => /\.tsx?$/.test(name) && !/node_modules|\.test\.|^i18n\//.test(name),
    );
    const codes = new Set<string>();
    for (const file of sources)
      for (const match of readFileSync(join(root, file), "utf8").matchAll(/"([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*)"/g)) codes.add(match[1]);
    expect(codes).toContain("UNPAID");
    // Abbreviations that are words of their own in both languages.
    for (const word of ["NIP", "VAT", "SKU", "EAN"]) codes.delete(word);
    const texts = [...Object.values(dictionaries.pl), ...Object.values(dictionaries.en)];
    expect(texts.filter((text) => codes.has(text))).toEqual([]);
  });
});

describe("plural_pl", () => {
  it.each([
    [1, "one"],
    [0, "many"],
    [5, "many"],
    [11, "many"],
    [12, "many"],
    [13, "many"],
    [14, "many"],
    [21, "many"],
    [25, "many"],
    [111, "many"],
    [112, "many"],
    [2, "few"],
    [4, "few"],
    [22, "few"],
    [24, "few"],
    [102, "few"],
    [1004, "few"],
  ])("%i -> %s", (n, form) => {
    expect(plural_pl(n, "one", "few", "many")).toBe(form);
  });
});
