// Amounts as the interface shows them: two decimals in the interface's
// locale, then the order's currency: "zł" for PLN (also for an amount that
// names no currency, which the register holds only for Polish orders), the
// ISO code as stored otherwise ("1 887,00 CZK").
const formats = new Map<string, Intl.NumberFormat>();

// Formatters are costly to make (milliseconds each) and a page formats many
// amounts: one per locale, made on first use.
function amount_format(locale: string): Intl.NumberFormat {
  let format = formats.get(locale);
  if (!format) formats.set(locale, (format = new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 })));
  return format;
}

export function currency_label(currency: string | null | undefined): string {
  const code = (currency ?? "").trim();
  return code === "" || code.toUpperCase() === "PLN" ? "zł" : code;
}

export function money_text(amount: number, currency: string | null | undefined, locale: string): string {
  return `${amount_format(locale).format(amount)} ${currency_label(currency)}`;
}
