// The statistics view's arithmetic, free of React: the exchange-rate cache,
// conversion, the display currency, the aggregation of the register's day
// buckets into the figures the view shows, the comparison lines, number
// formats and the chart's geometry.
//
// The register hands over raw day buckets (one per day, marketplace,
// carrier, account and currency, for the chosen period and the one before)
// and the period's product rows. Everything after that, filters and
// conversion included, happens here, so a change of filter or currency
// never asks the backend again.
//
// An amount whose currency cannot be converted into the display currency
// counts as 0 in every figure; the aggregation also returns those amounts
// per currency so the view can say what was left out.
import { carrier_label } from "../shared/channels";
import { read_json, write_json, type StorageArea } from "../state/storage";
import { currency_label, money_text, number_text } from "../shared/money";
import { count_key } from "../i18n/dictionary";
import type { DashboardBucket, DashboardStats, FxRatesReply } from "../state/records";
export type { DashboardBucket, DashboardProduct, DashboardStats, FxRatesReply } from "../state/records";

export type Rates = Record<string, number>;
type Translate = (key: string, params?: Record<string, string | number>) => string;

export const PERIODS = [7, 30, 90] as const;
export type Metric = "revenue" | "orders" | "units" | "aov";
export const METRICS: readonly Metric[] = ["revenue", "orders", "units", "aov"];
export const MONEY_METRICS = new Set<Metric>(["revenue", "aov"]);
export type BreakdownKind = "channel" | "carrier" | "account";

// ---- Rate cache ----------------------------------------------------------

export const FX_RATES_KEY = "fxRates";
export const FX_MAX_AGE_MS = 43_200_000;

export interface RateCacheDeps {
  fetch: () => Promise<FxRatesReply>;
  now: () => number;
  area?: StorageArea | null;
}

function stored_rates(area: StorageArea | null | undefined): { ts: number; data: FxRatesReply } | null {
  const value = read_json(FX_RATES_KEY, area) as { ts?: unknown; data?: { rates?: unknown } } | null;
  if (!value || typeof value !== "object" || typeof value.ts !== "number") return null;
  if (!value.data || typeof value.data.rates !== "object" || value.data.rates === null) return null;
  return { ts: value.ts, data: value.data as FxRatesReply };
}

// The rates: the stored ones while younger than 12 hours, else fetched and
// stored; a failed fetch falls back to the stale stored ones, else none.
export async function fx_rate_cache(deps: RateCacheDeps): Promise<Rates | null> {
  const area = deps.area;
  const stored = stored_rates(area);
  const now = deps.now();
  if (stored && now - stored.ts < FX_MAX_AGE_MS) return stored.data.rates;
  try {
    const data = await deps.fetch();
    write_json(FX_RATES_KEY, { ts: now, data }, area);
    return data.rates;
  } catch {
    return stored ? stored.data.rates : null;
  }
}

// ---- Conversion and display currency --------------------------------------

const code_of = (currency: string | null | undefined) => (currency ?? "").trim().toUpperCase() || "PLN";

// amount in `from` expressed in `to`; null when it cannot be converted.
export function currency_convert(amount: number, from: string, to: string, rates: Rates | null): number | null {
  const a = code_of(from);
  const b = code_of(to);
  if (a === b) return amount;
  if (!rates) return null;
  const rate_a = rates[a];
  const rate_b = rates[b];
  if (typeof rate_a !== "number" || typeof rate_b !== "number" || !(rate_b > 0)) return null;
  return (amount * rate_a) / rate_b;
}

export const DISPLAY_CURRENCY_KEY = "dashCurrency";
export const OTHER_CURRENCIES = ["PLN", "EUR", "USD", "GBP", "CZK", "SEK", "NOK", "DKK", "HUF", "RON", "BGN", "CHF", "UAH"];

// Currencies of the buckets, most orders first (ties by code).
export function currencies_by_orders(buckets: readonly DashboardBucket[]): string[] {
  const counts = new Map<string, number>();
  for (const bucket of buckets) counts.set(code_of(bucket.currency), (counts.get(code_of(bucket.currency)) ?? 0) + bucket.orders);
  return [...counts.entries()].sort((x, y) => y[1] - x[1] || x[0].localeCompare(y[0])).map(([code]) => code);
}

export function display_currency(stored: string | null, buckets: readonly DashboardBucket[]): string {
  const choice = (stored ?? "").trim().toUpperCase();
  if (choice !== "") return choice;
  return currencies_by_orders(buckets)[0] ?? "PLN";
}

// The two groups of the currency select.
export function currency_groups(buckets: readonly DashboardBucket[]): { in_orders: string[]; other: string[] } {
  const in_orders = currencies_by_orders(buckets);
  return { in_orders, other: OTHER_CURRENCIES.filter((code) => !in_orders.includes(code)) };
}

// ---- Labels -------------------------------------------------------------

const CHANNEL_NAMES: Record<string, string> = {
  allegro: "Allegro",
  erli: "Erli",
  amazon: "Amazon",
  ebay: "eBay",
  inpost_merchant: "InPost",
};

export function channel_label(marketplace: string | null | undefined, t: Translate): string {
  const code = (marketplace ?? "").trim().toLowerCase();
  if (code === "") return t("channel_other");
  if (code === "woocommerce" || code === "shopify") return t("channel_own_store");
  return CHANNEL_NAMES[code] ?? code.charAt(0).toUpperCase() + code.slice(1);
}

// ---- Aggregation ----------------------------------------------------------

export interface Filters {
  channels: ReadonlySet<string>;
  accounts: ReadonlySet<string>;
}

export interface Facet {
  value: string;
  label: string;
  count: number;
}

export interface Totals {
  revenue: number;
  orders: number;
  units: number;
  aov: number;
}

export interface BreakdownRow {
  name: string;
  amount: number;
}

export interface TopProduct {
  sku: string;
  name: string;
  units: number;
  revenue: number;
}

export interface Aggregate {
  days: string[]; // the chart's dates, YYYY-MM-DD
  series: Record<Metric, number[]>; // one value per day
  totals: Totals;
  previous: Totals | null; // none without a previous order, or when it was purged
  channels: Facet[];
  accounts: Facet[];
  breakdown: Record<BreakdownKind, BreakdownRow[]>;
  top: TopProduct[];
  unconverted: { currency: string; amount: number }[]; // current, filtered, by amount
}

export interface AggregateInput {
  reply: DashboardStats | null;
  period: number;
  currency: string;
  rates: Rates | null;
  filters: Filters;
  today: string; // YYYY-MM-DD, used without a reply
  t: Translate;
}

function utc_days(start: string, count: number): string[] {
  const base = Date.parse(`${start}T00:00:00Z`);
  if (!Number.isFinite(base)) return [];
  return Array.from({ length: Math.max(0, count) }, (_, i) => new Date(base + i * 86_400_000).toISOString().slice(0, 10));
}

function sorted_facets(counts: Map<string, { label: string; count: number }>): Facet[] {
  return [...counts.entries()]
    .map(([value, entry]) => ({ value, label: entry.label, count: entry.count }))
    .sort((x, y) => y.count - x.count);
}

function add_to(map: Map<string, number>, name: string, amount: number) {
  map.set(name, (map.get(name) ?? 0) + amount);
}

const by_amount = (map: Map<string, number>): BreakdownRow[] =>
  [...map.entries()].map(([name, amount]) => ({ name, amount })).sort((x, y) => y.amount - x.amount);

export function aggregate(input: AggregateInput): Aggregate {
  const { reply, currency, rates, filters, t } = input;
  const range_start = reply?.rangeStart || input.today;
  const days = utc_days(range_start, reply?.days || input.period);
  const buckets = reply?.buckets ?? [];
  const current = buckets.filter((bucket) => bucket.day >= range_start);
  const earlier = buckets.filter((bucket) => bucket.day < range_start);

  const channel_counts = new Map<string, { label: string; count: number }>();
  const account_counts = new Map<string, { label: string; count: number }>();
  for (const bucket of current) {
    const channel = (bucket.marketplace ?? "").toLowerCase();
    const entry = channel_counts.get(channel) ?? { label: channel_label(channel, t), count: 0 };
    entry.count += bucket.orders;
    channel_counts.set(channel, entry);
    if (!bucket.accountName) continue;
    const account = account_counts.get(bucket.accountName) ?? { label: bucket.accountDisplayName || bucket.accountName, count: 0 };
    account.count += bucket.orders;
    account_counts.set(bucket.accountName, account);
  }

  const passes = (row: { marketplace: string; accountName: string }) =>
    (filters.channels.size === 0 || filters.channels.has((row.marketplace ?? "").toLowerCase())) &&
    (filters.accounts.size === 0 || filters.accounts.has(row.accountName));
  const unconverted = new Map<string, number>();
  const converted = (amount: number, from: string, note: boolean) => {
    const value = currency_convert(amount, from, currency, rates);
    if (value !== null) return value;
    if (note) add_to(unconverted, code_of(from), amount);
    return 0;
  };

  const index = new Map(days.map((day, i) => [day, i]));
  const revenue = days.map(() => 0);
  const orders = days.map(() => 0);
  const units = days.map(() => 0);
  const totals: Totals = { revenue: 0, orders: 0, units: 0, aov: 0 };
  const channel_sums = new Map<string, number>();
  const carrier_sums = new Map<string, number>();
  const account_sums = new Map<string, number>();
  for (const bucket of current.filter(passes)) {
    const amount = converted(bucket.revenue, bucket.currency, true);
    totals.revenue += amount;
    totals.orders += bucket.orders;
    totals.units += bucket.units;
    const at = index.get(bucket.day);
    if (at !== undefined) {
      revenue[at] += amount;
      orders[at] += bucket.orders;
      units[at] += bucket.units;
    }
    add_to(channel_sums, channel_label(bucket.marketplace, t), amount);
    if (bucket.carrier) add_to(carrier_sums, carrier_label(bucket.carrier, t), amount);
    const account_name = bucket.accountDisplayName || bucket.accountName;
    if (account_name) add_to(account_sums, account_name, amount);
  }
  totals.aov = totals.orders > 0 ? totals.revenue / totals.orders : 0;

  const before: Totals = { revenue: 0, orders: 0, units: 0, aov: 0 };
  for (const bucket of earlier.filter(passes)) {
    before.revenue += converted(bucket.revenue, bucket.currency, false);
    before.orders += bucket.orders;
    before.units += bucket.units;
  }
  before.aov = before.orders > 0 ? before.revenue / before.orders : 0;

  const products = new Map<string, TopProduct>();
  for (const row of (reply?.products ?? []).filter(passes)) {
    const product = products.get(row.sku) ?? { sku: row.sku, name: row.name, units: 0, revenue: 0 };
    product.units += row.units;
    product.revenue += converted(row.revenue, row.currency, false);
    products.set(row.sku, product);
  }

  return {
    days,
    series: { revenue, orders, units, aov: revenue.map((value, i) => (orders[i] > 0 ? value / orders[i] : 0)) },
    totals,
    // A period the retention run emptied (in part) is nothing to compare with.
    previous: before.orders > 0 && reply?.previousComplete !== false ? before : null,
    channels: sorted_facets(channel_counts),
    accounts: sorted_facets(account_counts),
    breakdown: { channel: by_amount(channel_sums), carrier: by_amount(carrier_sums), account: by_amount(account_sums) },
    top: [...products.values()].sort((x, y) => y.revenue - x.revenue).slice(0, 5),
    unconverted: [...unconverted.entries()].map(([code, amount]) => ({ currency: code, amount })).sort((x, y) => y.amount - x.amount),
  };
}

// ---- Comparison line -----------------------------------------------------

export type Comparison = { kind: "none" } | { kind: "same" } | { kind: "up" | "down"; p: number };

export function compare(total: number, previous: number | null): Comparison {
  if (previous === null || previous === 0) return { kind: "none" };
  const d = Math.round(((total - previous) / previous) * 100);
  if (Math.abs(d) < 5) return { kind: "same" };
  return d > 0 ? { kind: "up", p: d } : { kind: "down", p: Math.abs(d) };
}

export function comparison_text(comparison: Comparison, n: number, t: Translate): string {
  switch (comparison.kind) {
    case "none":
      return t("dash_no_prev");
    case "same":
      return `≈ ${t("dash_about_same")}`;
    case "up":
      return `↑ ${t(count_key("dash_up_vs_prev", n), { p: comparison.p, n })}`;
    case "down":
      return `↓ ${t(count_key("dash_down_vs_prev", n), { p: comparison.p, n })}`;
  }
}

// ---- Formats --------------------------------------------------------------

// One money format for the whole interface (shared/money.ts): "2 417,79 zł",
// "120,00 SEK", always two decimals.
export function format_money(amount: number, code: string, locale: string): string {
  return money_text(amount, code, locale);
}

export function format_count(value: number, locale: string): string {
  return number_text(Math.round(value), locale, 0);
}

export function format_metric(metric: Metric, value: number, code: string, locale: string): string {
  return MONEY_METRICS.has(metric) ? format_money(value, code, locale) : format_count(value, locale);
}

// Millions with at most one decimal: "2,5", "1".
function million_text(millions: number, locale: string): string {
  const rounded = Math.round(millions * 10) / 10;
  return number_text(rounded, locale, Number.isInteger(rounded) ? 0 : 1);
}

export function axis_label(value: number, money_code: string | null, locale: string, t: Translate): string {
  const text = value >= 1_000_000 ? t("dash_axis_mln", { v: million_text(value / 1_000_000, locale) }) : format_count(value, locale);
  return money_code ? `${text} ${currency_label(money_code)}` : text;
}

export function format_day(day: string, locale: string): string {
  const at = Date.parse(`${day}T00:00:00Z`);
  if (!Number.isFinite(at)) return day;
  return new Date(at).toLocaleDateString(locale, { day: "2-digit", month: "short", timeZone: "UTC" });
}

// "120,00 SEK · 45,00 HUF": what could not be converted, in its own currency.
export function unconverted_list(entries: Aggregate["unconverted"], locale: string): string {
  return entries.map((entry) => format_money(entry.amount, entry.currency, locale)).join(" · ");
}

// ---- Chart geometry ---------------------------------------------------------

export const PLOT_WIDTH = 1100;
export const CHART_HEIGHT = 170;
export const BASELINE = 150;
const PLOT_SPAN = 138;
export const TIP_WIDTH = 120;
export const TIP_HEIGHT = 34;
const TIP_INSET = 62; // half the tip and a little air

export interface ChartPoint {
  x: number;
  y: number;
  value: number;
}

export interface ChartGeometry {
  axis: number; // left margin for the axis labels
  width: number; // the drawing area, axis + plot
  top: number; // the series' top value m
  points: ChartPoint[];
  band: number; // width of each point's hover band
  line: string; // path of the line
  area: string; // path of the area under it
  ticks: { value: number; y: number }[];
}

export function chart_geometry(values: readonly number[], money: boolean): ChartGeometry {
  const axis = money ? 88 : 54;
  const n = values.length;
  const top = Math.max(1, ...values);
  const step = Math.max(1, n - 1);
  const points = values.map((value, i) => ({
    x: axis + Math.round((i / step) * PLOT_WIDTH),
    y: Math.round(BASELINE - (value / top) * PLOT_SPAN),
    value,
  }));
  const line = points.map((point, i) => `${i === 0 ? "M" : "L"}${point.x},${point.y}`).join(" ");
  const area =
    points.length > 0
      ? `M${points[0].x},${BASELINE} ${points.map((point) => `L${point.x},${point.y}`).join(" ")} L${points[points.length - 1].x},${BASELINE} Z`
      : "";
  const ticks = [top, top / 2, 0].map((value) => ({ value, y: Math.round(BASELINE - (value / top) * PLOT_SPAN) }));
  return { axis, width: PLOT_WIDTH + axis, top, points, band: PLOT_WIDTH / step, line, area, ticks };
}

// Centre of the hover tip of a point: held inside the plot and clear of the top.
export function tip_centre(point: ChartPoint, axis: number): { x: number; y: number } {
  return {
    x: Math.min(Math.max(point.x, axis + TIP_INSET), axis + PLOT_WIDTH - TIP_INSET),
    y: Math.max(30, point.y - TIP_HEIGHT / 2 - 10),
  };
}

// ---- Loading ---------------------------------------------------------------

// Hands each reply on only while no newer request has started, so a slow
// answer for an old period never overwrites the current one.
export class LatestOnly {
  private serial = 0;

  async run<T>(load: () => Promise<T>, done: (outcome: { ok: true; value: T } | { ok: false; failure: unknown }) => void) {
    const mine = ++this.serial;
    let outcome: { ok: true; value: T } | { ok: false; failure: unknown };
    try {
      outcome = { ok: true, value: await load() };
    } catch (failure) {
      outcome = { ok: false, failure };
    }
    if (mine === this.serial) done(outcome);
  }
}
