// The returns list apart from its rendering: the list cache shared by every
// instance of the view, the figures, the three matchings of the filters
// (listed cases, status counts, account counts), the account options, the
// page shown, the status steps and the actions a row offers.
import type { MessageKey } from "../i18n/dictionary";
import type { ChannelOption } from "../shared/channels";
import type { PageCache } from "../shared/list/use_list";
import { money_text } from "../shared/money";
import type { ReturnCase, ReturnStatus } from "./api";
import { RETURN_STATUSES, case_account_key, refund_overdue, refund_sent } from "./return_format";
import { MANUAL_SOURCE, is_manual_source, platform_has } from "../shared/channels/platforms";

type Translate = (key: string, params?: Record<string, unknown>) => string;

// ---- Caches (for the life of the window) ----------------------------------

export const LIST_FRESH_MS = 60_000;

interface ListCache {
  list: ReturnCase[] | null;
  at: number;
}

const list_cache: ListCache = { list: null, at: 0 };

export function cached_list(): ReturnCase[] | null {
  return list_cache.list;
}

// True when the cached list may be shown without asking again.
export function cache_fresh(now: number): boolean {
  return list_cache.list !== null && now - list_cache.at < LIST_FRESH_MS;
}

export function store_list(list: ReturnCase[], now: number): void {
  list_cache.list = list;
  list_cache.at = now;
}

// The list cache as the list's page cache (one entry: the whole list).
export const list_page_cache: PageCache<ReturnCase[]> = {
  get: () => (list_cache.list === null ? undefined : { page: list_cache.list, stored_at: list_cache.at }),
  store: (_key, list, now) => store_list(list, now),
};

export function reset_caches_for_test(): void {
  list_cache.list = null;
  list_cache.at = 0;
}

// ---- Figures ---------------------------------------------------------------

const FINISHED: ReadonlySet<ReturnStatus> = new Set(["CLOSED", "REJECTED", "REFUNDED"]);

export interface ReturnFigures {
  open: number;
  received: number;
  overdue: number;
  // The pending refunds per currency, ordered by currency code, " · " between.
  refunds: string;
  refunds_pending: boolean;
}

export function figures(list: readonly ReturnCase[], today: string, locale: string): ReturnFigures {
  const sums = new Map<string, number>();
  for (const item of list) {
    if (item.refundStatus !== "PENDING") continue;
    const currency = item.currency || "PLN";
    sums.set(currency, (sums.get(currency) ?? 0) + (Number(item.refundAmount) || 0));
  }
  const currencies = [...sums.keys()].sort();
  return {
    open: list.filter((item) => !FINISHED.has(item.status)).length,
    received: list.filter((item) => item.status === "RECEIVED" || item.status === "INSPECTING").length,
    overdue: list.filter((item) => refund_overdue(item, today)).length,
    refunds:
      currencies.length === 0
        ? money_text(0, "PLN", locale)
        : currencies.map((currency) => money_text(sums.get(currency) ?? 0, currency, locale)).join(" · "),
    refunds_pending: currencies.length > 0,
  };
}

// ---- Filters ---------------------------------------------------------------

export type StatusFilter = ReturnStatus | "ALL";

export interface ReturnFilters {
  search: string;
  status: StatusFilter;
  accounts: readonly string[];
}

const needle = (search: string) => search.trim().toLowerCase();

const joined = (parts: readonly (string | null | undefined)[]) =>
  parts
    .map((part) => (part ?? "").trim())
    .filter((part) => part !== "")
    .join(" ")
    .toLowerCase();

const in_accounts = (item: ReturnCase, accounts: readonly string[]) => accounts.length === 0 || accounts.includes(case_account_key(item));

// The listed cases: status, account and the text over order, customer,
// e-mail and each item's SKU (else its name).
export function matches(item: ReturnCase, filters: ReturnFilters): boolean {
  if (filters.status !== "ALL" && item.status !== filters.status) return false;
  if (!in_accounts(item, filters.accounts)) return false;
  const text = needle(filters.search);
  if (text === "") return true;
  const items = (item.items ?? []).map((line) => ((line.sku ?? "").trim() !== "" ? line.sku : line.name));
  return joined([item.externalOrderId, item.customerName, item.customerEmail, ...items]).includes(text);
}

export function filter_cases(list: readonly ReturnCase[], filters: ReturnFilters): ReturnCase[] {
  return list.filter((item) => matches(item, filters));
}

export type StatusCounts = Record<StatusFilter, number>;

// The counts beside the statuses: the account selection and the text over
// order, customer and e-mail only (not the items).
export function status_counts(list: readonly ReturnCase[], filters: ReturnFilters): StatusCounts {
  const counts = Object.fromEntries([...RETURN_STATUSES, "ALL"].map((status) => [status, 0])) as StatusCounts;
  const text = needle(filters.search);
  for (const item of list) {
    if (!in_accounts(item, filters.accounts)) continue;
    if (text !== "" && !joined([item.externalOrderId, item.customerName, item.customerEmail]).includes(text)) continue;
    counts[item.status] = (counts[item.status] ?? 0) + 1;
    counts.ALL += 1;
  }
  return counts;
}

// The counts beside the accounts: the status filter and the text over order
// and customer only.
export function account_counts(list: readonly ReturnCase[], filters: ReturnFilters): Map<string, number> {
  const counts = new Map<string, number>();
  const text = needle(filters.search);
  for (const item of list) {
    if (filters.status !== "ALL" && item.status !== filters.status) continue;
    if (text !== "" && !joined([item.externalOrderId, item.customerName]).includes(text)) continue;
    const key = case_account_key(item);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return counts;
}

let polish: Intl.Collator | null = null;

// One option per account key present in the whole list, ordered by platform
// name and then account name.
export function account_options(
  list: readonly ReturnCase[],
  counts: ReadonlyMap<string, number>,
  t: Translate,
  short_name: (platform: string) => string,
): ChannelOption[] {
  const collator = (polish ??= new Intl.Collator("pl-PL"));
  const seen = new Map<string, ChannelOption>();
  for (const item of list) {
    const value = case_account_key(item);
    if (seen.has(value)) continue;
    const account = item.accountName ?? "";
    seen.set(value, {
      value,
      platform: item.sourcePlatform,
      platformLabel: is_manual_source(item.sourcePlatform) ? MANUAL_SOURCE : short_name(item.sourcePlatform),
      accountName: account,
      accountDisplayName: account !== "" ? account : t("return_manual"),
      count: counts.get(value) ?? 0,
    });
  }
  return [...seen.values()].sort(
    (a, b) => collator.compare(a.platformLabel, b.platformLabel) || collator.compare(a.accountName, b.accountName),
  );
}

export function no_filter(filters: ReturnFilters): boolean {
  return filters.search.trim() === "" && filters.status === "ALL" && filters.accounts.length === 0;
}

// ---- Paging ----------------------------------------------------------------

export interface PageSlice {
  page: number; // the page shown: the chosen one limited to the last
  pages: number;
  rows: ReturnCase[];
}

export function page_slice(list: readonly ReturnCase[], page: number, page_size: number): PageSlice {
  const pages = Math.max(1, Math.ceil(list.length / page_size));
  const shown = Math.min(Math.max(1, page), pages);
  return { page: shown, pages, rows: list.slice((shown - 1) * page_size, shown * page_size) };
}

// ---- Steps and actions -----------------------------------------------------

export interface StatusStep {
  target: ReturnStatus;
  label: MessageKey;
}

const is_refund_resolution = (item: Pick<ReturnCase, "resolution">) => item.resolution === "REFUND" || item.resolution === "PARTIAL_REFUND";

// The local status steps a row offers (the application checks each again).
export function status_steps(item: Pick<ReturnCase, "status" | "sourcePlatform" | "resolution">): StatusStep[] {
  switch (item.status) {
    case "REQUESTED":
      return [{ target: "AUTHORIZED", label: "return_action_authorize" }];
    case "AUTHORIZED":
      return [
        { target: "IN_TRANSIT", label: "return_action_in_transit" },
        { target: "RECEIVED", label: "return_action_receive" },
      ];
    case "IN_TRANSIT":
      return [{ target: "RECEIVED", label: "return_action_receive" }];
    case "RECEIVED":
      return [
        { target: "INSPECTING", label: "return_action_inspect" },
        { target: "ACCEPTED", label: "return_action_accept" },
      ];
    case "INSPECTING":
      return [{ target: "ACCEPTED", label: "return_action_accept" }];
    case "ACCEPTED":
      if (platform_has(item.sourcePlatform, "marketplace_returns")) return [];
      return is_refund_resolution(item)
        ? [{ target: "REFUNDED", label: "return_action_refund" }]
        : [{ target: "CLOSED", label: "return_action_close" }];
    case "REFUNDED":
    case "REJECTED":
      return [{ target: "CLOSED", label: "return_action_close" }];
    default:
      return [];
  }
}

export type RowAction =
  | { kind: "details" }
  | { kind: "label_send" }
  | { kind: "label_create" }
  | { kind: "edit" }
  | { kind: "step"; step: StatusStep }
  | { kind: "reject" }
  | { kind: "refund" }
  | { kind: "delete" };

// Marketplace refund of an accepted Allegro case whose refund is pending
// and not yet sent (a refund Allegro took is not offered again).
export function offers_refund(item: ReturnCase): boolean {
  return (
    platform_has(item.sourcePlatform, "marketplace_returns") &&
    item.status === "ACCEPTED" &&
    is_refund_resolution(item) &&
    item.refundStatus === "PENDING" &&
    !refund_sent(item)
  );
}

// The row's icon buttons, in the order they stand.
export function row_actions(item: ReturnCase, shipx: boolean): RowAction[] {
  const actions: RowAction[] = [{ kind: "details" }];
  if ((item.returnLabelPath ?? "") !== "") actions.push({ kind: "label_send" });
  else if ((item.status === "REQUESTED" || item.status === "AUTHORIZED") && shipx) actions.push({ kind: "label_create" });
  if (item.status === "RECEIVED" || item.status === "INSPECTING") actions.push({ kind: "edit" });
  for (const step of status_steps(item)) actions.push({ kind: "step", step });
  if (item.status === "REQUESTED" || item.status === "INSPECTING") actions.push({ kind: "reject" });
  if (offers_refund(item)) actions.push({ kind: "refund" });
  if (is_manual_source(item.sourcePlatform) && item.status === "REQUESTED") actions.push({ kind: "delete" });
  return actions;
}

// ---- Confirmation and rejection -------------------------------------------

export type ConfirmAction = "refund" | "close" | "reject" | "delete";

export const CONFIRM_TITLES: Record<ConfirmAction, MessageKey> = {
  refund: "return_action_refund",
  close: "return_action_close",
  reject: "return_action_reject",
  delete: "return_action_delete",
};

export const CONFIRM_TEXTS: Record<ConfirmAction, MessageKey> = {
  refund: "return_refund_confirm",
  close: "return_close_confirm",
  reject: "return_reject_confirm",
  delete: "return_delete_confirm",
};

export const REJECTION_CODES: readonly { code: string; label: MessageKey }[] = [
  { code: "REFUND_REJECTED", label: "return_reject_refund" },
  { code: "NEW_ITEM_SENT", label: "return_reject_replaced" },
  { code: "ITEM_FIXED", label: "return_reject_fixed" },
  { code: "MISSING_PART_SENT", label: "return_reject_part" },
  { code: "ITEM_MISMATCH", label: "return_reject_mismatch" },
  { code: "BUSINESS_PURCHASE", label: "return_reject_business" },
  { code: "NO_RETURN_RIGHT", label: "return_reject_no_right" },
];

// A refusal of the refund needs a reason; the other codes may go without.
export function rejection_blocked(code: string, reason: string): boolean {
  return code === "REFUND_REJECTED" && reason.trim() === "";
}
