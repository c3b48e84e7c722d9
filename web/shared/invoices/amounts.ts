// Invoice line amounts as the interface computes them for values not yet
// stored: signed integers in minor units (grosze), halves away from zero.
// A stored invoice shows the totals the application stored (document.ts);
// these serve the editor's running totals and unsaved documents.

export interface AmountItem {
  quantity?: number | string | null;
  unitNet?: number | string | null;
  taxRate?: string | null;
  discount?: number | string | null;
}

export interface Amounts {
  net: number;
  tax: number;
  gross: number;
}

function round_half_away(x: number): number {
  return x < 0 ? -Math.round(-x) : Math.round(x);
}

// x rounded to six decimal places first, so that 1.005 x 100 (100.49999…)
// counts as 100.5.
function round_six_then_whole(x: number): number {
  return round_half_away(Number(x.toFixed(6)));
}

export function minor_units(x: unknown): number {
  const value = typeof x === "string" ? Number(x.trim() === "" ? NaN : x) : typeof x === "number" ? x : NaN;
  if (!Number.isFinite(value)) return 0;
  return round_six_then_whole(value * 100);
}

function number_of(x: unknown): number {
  const value = typeof x === "string" ? Number(x) : typeof x === "number" ? x : NaN;
  return Number.isFinite(value) ? value : 0;
}

// "23" gives 2300, "5.5" 550; "ZW", "NP" and other words 0.
export function rate_basis_points(rate: unknown): number {
  const text = typeof rate === "number" ? String(rate) : typeof rate === "string" ? rate.trim() : "";
  if (!/^[-+]?\d+(\.\d+)?$/.test(text)) return 0;
  return minor_units(Number(text));
}

export function invoice_line_amounts(item: AmountItem): Amounts {
  const unit = minor_units(item.unitNet);
  const quantity = number_of(item.quantity);
  const line = quantity === 1 ? unit : round_six_then_whole(unit * quantity);
  const discount = item.discount === null || item.discount === undefined || item.discount === "" ? 0 : minor_units(item.discount);
  const sign = line < 0 ? -1 : 1;
  const net = line - discount * sign;
  const tax = round_half_away((net * rate_basis_points(item.taxRate)) / 10000);
  return { net, tax, gross: net + tax };
}

export function invoice_totals(items: readonly AmountItem[] | null | undefined): Amounts {
  const totals = { net: 0, tax: 0, gross: 0 };
  for (const item of items ?? []) {
    const line = invoice_line_amounts(item);
    totals.net += line.net;
    totals.tax += line.tax;
    totals.gross += line.gross;
  }
  return totals;
}
