import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { invoice_line_amounts, invoice_totals, minor_units } from "./amounts";

describe("invoice amounts", () => {
  it.each([
    [1.005, 101],
    [-1.005, -101],
    [0.1 * 3, 30],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    ["12.30", 1230],
    ["", 0],
  ])("%s is %s minor units", (x, expected) => {
    expect(minor_units(x)).toBe(expected);
  });

  it.each([
    ["1.005 x 1 at 23%", { unitNet: 1.005, quantity: 1, taxRate: "23" }, [101, 23, 124]],
    ["0.10 x 3 at 23%", { unitNet: 0.1, quantity: 3, taxRate: "23" }, [30, 7, 37]],
    ["10.00 x 2 less 1.50 at 8%", { unitNet: 10, quantity: 2, discount: 1.5, taxRate: "8" }, [1850, 148, 1998]],
    ["correction 10.00 x -2 less 1.50 at 23%", { unitNet: 10, quantity: -2, discount: 1.5, taxRate: "23" }, [-1850, -426, -2276]],
    ["0 x 5.00 less 5.00 at 23%", { unitNet: 5, quantity: 0, discount: 5, taxRate: "23" }, [-500, -115, -615]],
    ["exempt", { unitNet: 10, quantity: 1, taxRate: "ZW" }, [1000, 0, 1000]],
    ["not subject", { unitNet: 10, quantity: 1, taxRate: "NP" }, [1000, 0, 1000]],
    ["zero rated", { unitNet: 10, quantity: 1, taxRate: "0" }, [1000, 0, 1000]],
    ["5.5%", { unitNet: 100, quantity: 1, taxRate: "5.5" }, [10000, 550, 10550]],
  ])("%s", (_name, item, [net, tax, gross]) => {
    expect(invoice_line_amounts(item)).toEqual({ net, tax, gross });
  });

  it("sums the lines", () => {
    expect(
      invoice_totals([
        { unitNet: 1.005, quantity: 1, taxRate: "23" },
        { unitNet: 0.1, quantity: 3, taxRate: "23" },
      ]),
    ).toEqual({
      net: 131,
      tax: 30,
      gross: 161,
    });
    expect(invoice_totals(undefined)).toEqual({ net: 0, tax: 0, gross: 0 });
  });
});

// The application's golden FA(3) documents: the client's computation of
// their lines gives the line nets, the tax and the gross the application
// stored and wrote.
const GOLDEN = join(__dirname, "../../../tests/domain/invoices/golden");

function tags(xml: string, name: string): string[] {
  return [...xml.matchAll(new RegExp(`<${name}>([^<]*)</${name}>`, "g"))].map((match) => match[1]);
}

// The FA(3) rate codes as the editor's rates.
function editor_rate(code: string): string {
  if (/^\d+$/.test(code)) return code;
  if (code.startsWith("0")) return "0";
  return code === "zw" ? "ZW" : "NP";
}

describe("the client's amounts on the application's golden invoices", () => {
  const files = readdirSync(GOLDEN).filter((name) => name.endsWith(".xml"));
  it("finds the golden invoices", () => expect(files.length).toBeGreaterThanOrEqual(5));
  it.each(files)("%s", (file) => {
    const xml = readFileSync(join(GOLDEN, file), "utf8");
    const lines = [...xml.matchAll(/<FaWiersz>(.*?)<\/FaWiersz>/g)].map((match) => match[1]);
    const items = lines.map((line) => ({
      quantity: Number(tags(line, "P_8B")[0]),
      unitNet: Number(tags(line, "P_9A")[0]),
      discount: tags(line, "P_10")[0] === undefined ? undefined : Number(tags(line, "P_10")[0]),
      taxRate: editor_rate(tags(line, "P_12")[0]),
    }));
    expect(items.map((item) => invoice_line_amounts(item).net)).toEqual(lines.map((line) => minor_units(tags(line, "P_11")[0])));
    const totals = invoice_totals(items);
    expect(totals.gross).toBe(minor_units(tags(xml, "P_15")[0]));
    const taxes = [...xml.matchAll(/<P_14_\d+>([^<]*)<\/P_14_\d+>/g)].map((match) => minor_units(match[1]));
    if (taxes.length > 0) expect(totals.tax).toBe(taxes.reduce((sum, tax) => sum + tax, 0));
  });
});
