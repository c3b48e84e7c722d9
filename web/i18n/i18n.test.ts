import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { dictionaries, is_message_key, language_from_storage, locale_for, translate } from "./dictionary";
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
