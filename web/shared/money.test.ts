import { describe, expect, it } from "vitest";
import { currency_label, money_text, number_text } from "./money";

// Polish groups are joined by a no-break space.
const plain = (text: string) => text.replace(/\u00a0/g, " ");

describe("money_text", () => {
  it.each([
    ["PLN", 11887, "pl-PL", "11 887,00 zł"],
    ["PLN", 2417.79, "pl-PL", "2 417,79 zł"], // groups from four digits on, unlike the web view's own format
    ["pln", 5, "pl-PL", "5,00 zł"],
    [null, 19.5, "en-GB", "19.50 zł"], // no currency stored: a Polish order
    ["", 0, "pl-PL", "0,00 zł"],
    ["CZK", 1887, "pl-PL", "1 887,00 CZK"],
    ["CZK", 1234567.891, "pl-PL", "1 234 567,89 CZK"],
    ["EUR", 12345.5, "en-GB", "12,345.50 EUR"],
    ["PLN", 999.999, "pl-PL", "1 000,00 zł"],
    ["PLN", -2417.79, "pl-PL", "-2 417,79 zł"],
    ["PLN", -0.001, "pl-PL", "0,00 zł"],
    [" HUF ", 100, "pl-PL", "100,00 HUF"],
  ])("%s %s in %s", (currency, amount, locale, expected) => {
    expect(plain(money_text(amount, currency, locale))).toBe(expected);
  });

  it("never breaks an amount between its groups", () => {
    expect(money_text(2417.79, "PLN", "pl-PL")).toBe("2\u00a0417,79 zł");
  });

  it("writes whole numbers the same way", () => {
    expect(plain(number_text(3942, "pl-PL", 0))).toBe("3 942");
    expect(number_text(3942, "en-GB", 0)).toBe("3,942");
    expect(number_text(394, "pl-PL", 0)).toBe("394");
  });

  it("names zł only for PLN", () => {
    expect(currency_label("PLN")).toBe("zł");
    expect(currency_label("CZK")).toBe("CZK");
    expect(currency_label(undefined)).toBe("zł");
  });
});
