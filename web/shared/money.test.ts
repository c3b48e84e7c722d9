import { describe, expect, it } from "vitest";
import { currency_label, money_text } from "./money";

// Intl writes a narrow no-break space between groups in Polish.
const plain = (text: string) => text.replace(/\s/g, " ");

describe("money_text", () => {
  it.each([
    ["PLN", 11887, "pl-PL", "11 887,00 zł"],
    ["pln", 5, "pl-PL", "5,00 zł"],
    [null, 19.5, "en-GB", "19.50 zł"], // no currency stored: a Polish order
    ["", 0, "pl-PL", "0,00 zł"],
    ["CZK", 1887, "pl-PL", "1887,00 CZK"], // Polish groups from five digits on
    ["CZK", 18870, "pl-PL", "18 870,00 CZK"],
    ["EUR", 12345.5, "en-GB", "12,345.50 EUR"],
    [" HUF ", 100, "pl-PL", "100,00 HUF"],
  ])("%s %s in %s", (currency, amount, locale, expected) => {
    expect(plain(money_text(amount, currency, locale))).toBe(expected);
  });

  it("names zł only for PLN", () => {
    expect(currency_label("PLN")).toBe("zł");
    expect(currency_label("CZK")).toBe("CZK");
    expect(currency_label(undefined)).toBe("zł");
  });
});
