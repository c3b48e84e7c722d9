// Amounts as the interface shows them: two decimals in the interface's
// locale, then the order's currency: "zł" for PLN (also for an amount that
// names no currency, which the register holds only for Polish orders), the
// ISO code as stored otherwise ("1 887,00 CZK").
//
// Grouping is done here rather than by Intl: the web view's Polish format
// groups only from five digits on ("2417,79" but "12 417,79"), and the
// interface, its charts and the invoice PDF write every amount of four
// digits and more in groups of three ("2 417,79 zł").

// A no-break space between Polish groups, so an amount never wraps.
const GROUP_PL = "\u00a0";

function grouped(digits: string, separator: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, separator);
}

// `value` with `decimals` digits after the separator, grouped in threes from
// four digits on: "2 417,79" in Polish, "2,417.79" in English (any locale
// but "en-…" writes the Polish way). A value that rounds to zero has no sign.
export function number_text(value: number, locale: string, decimals = 2): string {
  const english = locale.toLowerCase().startsWith("en");
  const fixed = Math.abs(Number.isFinite(value) ? value : 0).toFixed(decimals);
  const [whole, fraction] = fixed.split(".");
  const sign = value < 0 && Number(fixed) !== 0 ? "-" : "";
  const body = grouped(whole, english ? "," : GROUP_PL);
  return `${sign}${body}${fraction === undefined ? "" : (english ? "." : ",") + fraction}`;
}

export function currency_label(currency: string | null | undefined): string {
  const code = (currency ?? "").trim();
  return code === "" || code.toUpperCase() === "PLN" ? "zł" : code;
}

export function money_text(amount: number, currency: string | null | undefined, locale: string): string {
  return `${number_text(amount, locale)} ${currency_label(currency)}`;
}
