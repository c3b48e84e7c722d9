// The warehouse's figures and texts, apart from the components: stock value,
// money and number texts, the product list's filters, counts, search, paging
// and key figures, the location code rules and the reason labels.
import type { StockProductRow } from "./api";
import { money_text } from "../shared/money";

type Translate = (key: string, params?: Record<string, unknown>) => string;

// The unit value text read as a number: its first "," as "."; none when
// that is no finite number.
export function unit_value_number(text: string | null | undefined): number | null {
  if (text === null || text === undefined || text.trim() === "") return null;
  const value = Number(text.replace(",", ".").trim());
  return Number.isFinite(value) ? value : null;
}

// max(0, qty) × the unit value; 0 without a readable unit value.
export function stock_value_of(row: { qty: number; unitValue?: string | null }): number {
  const unit = unit_value_number(row.unitValue);
  return unit === null ? 0 : Math.max(0, row.qty) * unit;
}

function grouped(integer_digits: string): string {
  return integer_digits.replace(/\B(?=(\d{3})+(?!\d))/g, " ");
}

// 1234.5 -> "1 234,50 zł" (shared/money.ts); a negative amount starts
// with "−" (U+2212).
export function money_pln_text(amount: number): string {
  const text = money_text(amount, "PLN", "pl-PL");
  return text.startsWith("-") ? `\u2212${text.slice(1)}` : text;
}

// A count grouped in threes by a space, no decimals.
export function grouped_number_text(count: number): string {
  const rounded = Math.round(count);
  return `${rounded < 0 ? "\u2212" : ""}${grouped(String(Math.abs(rounded)))}`;
}

export const FILTERS = ["all", "low", "out", "unplaced", "archived"] as const;
export type Filter = (typeof FILTERS)[number];

export const FILTER_KEYS: Record<Filter, string> = {
  all: "wh_filter_all",
  low: "wh_filter_low",
  out: "wh_filter_out",
  unplaced: "wh_filter_unplaced",
  archived: "wh_filter_archived",
};

export type FilterCounts = Record<Filter, number>;

export function filter_counts(rows: readonly StockProductRow[]): FilterCounts {
  const counts: FilterCounts = { all: 0, low: 0, out: 0, unplaced: 0, archived: 0 };
  for (const row of rows) {
    if (row.archived) continue;
    counts.all += 1;
    if (row.low) counts.low += 1;
    if (row.out) counts.out += 1;
    if (row.unplacedQty > 0) counts.unplaced += 1;
  }
  counts.archived = rows.length - counts.all;
  return counts;
}

// The text a search is matched against: SKU, name, EAN and location joined
// by single spaces, in lower case.
export function search_text_of(row: StockProductRow): string {
  return [row.sku ?? "", row.name ?? "", row.ean ?? "", row.location ?? ""].join(" ").toLowerCase();
}

export function passes_filter(row: StockProductRow, filter: Filter): boolean {
  if (filter === "archived") return row.archived;
  if (row.archived) return false;
  if (filter === "low") return row.low;
  if (filter === "out") return row.out;
  if (filter === "unplaced") return row.unplacedQty > 0;
  return true;
}

// The rows a filter and a search keep; `haystacks` (search_text_of of each
// row, in the same order) may be given to spare building them again.
export function filter_rows(
  rows: readonly StockProductRow[],
  filter: Filter,
  search: string,
  haystacks?: readonly string[],
): StockProductRow[] {
  const needle = search.trim().toLowerCase();
  const kept: StockProductRow[] = [];
  for (let index = 0; index < rows.length; index += 1) {
    const row = rows[index];
    if (!passes_filter(row, filter)) continue;
    if (needle !== "" && !(haystacks ? haystacks[index] : search_text_of(row)).includes(needle)) continue;
    kept.push(row);
  }
  return kept;
}

// The current page held between 1 and the last page (at least 1).
export function held_page(page: number, page_size: number, total: number): number {
  const last = Math.max(1, Math.ceil(total / page_size));
  return Math.min(Math.max(1, page), last);
}

export interface ListFigures {
  value: number;
  products: number;
  units: number;
  low: number;
  out: number;
}

export function list_figures(rows: readonly StockProductRow[]): ListFigures {
  const figures: ListFigures = { value: 0, products: 0, units: 0, low: 0, out: 0 };
  for (const row of rows) {
    if (row.archived) continue;
    figures.products += 1;
    figures.value += stock_value_of(row);
    figures.units += Math.max(0, row.qty);
    if (row.low) figures.low += 1;
    if (row.out) figures.out += 1;
  }
  return figures;
}

// The base of a shelf code: "H1-R01-2" -> "H1-R01"; none unless the code in
// upper case ends in "-" and digits.
export function base_code(code: string): string | null {
  const match = /^(.*)-\d+$/.exec(code.toUpperCase());
  return match ? match[1] : null;
}

export const REASON_KEYS: Record<string, string> = {
  sale: "wh_reason_sale",
  receipt: "wh_reason_receipt",
  adjust: "wh_reason_adjust",
  count: "wh_reason_count",
  import: "wh_reason_import",
  return: "wh_reason_return",
};

export function reason_label(reason: string, t: Translate): string {
  const key = REASON_KEYS[reason];
  return key ? t(key) : reason;
}

// "—" for no time, else the local day, short month, hour and minute.
export function stock_time_text(value: string | null | undefined, locale: string): string {
  if (!value) return "—";
  const at = new Date(value);
  if (Number.isNaN(at.getTime())) return "—";
  return at.toLocaleString(locale, { day: "2-digit", month: "short", hour: "2-digit", minute: "2-digit" });
}

// A text field that keeps digits only.
export const digits_only = (text: string) => text.replace(/\D+/g, "");

// The text read as an integer; null when it is no number.
export function integer_of(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) ? value : null;
}

// The change of a history or movement row: "+n" for 0 or more, else "−n".
export function delta_text(delta: number): string {
  return delta >= 0 ? `+${delta}` : `${delta}`;
}
