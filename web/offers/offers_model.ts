// The offers list's model: the page reply and its query, the page cache kept
// for the life of the interface, the account filter options built from the
// page's account facets, the key figures, and the texts of a row (status
// badge, VAT rate, row actions). Pure functions; the view and its hook
// (use_offers_list.ts) hold the state.
import type { BadgeTone } from "../shared/commerce/commerce";
import type { ChannelOption } from "../shared/channels";
import { money_text } from "../shared/money";
import { integration_account_key } from "../state/records";
import type { OfferStatus, OfferRecord, OfferFacet, OfferStockValue, OfferPage, OfferListQuery } from "../state/records";
import { is_manual_source } from "../shared/channels/platforms";
export type { OfferStatus, OfferIssue, OfferRecord, OfferFacet, OfferStockValue, OfferPage, OfferListQuery } from "../state/records";

export type StatusFilter = OfferStatus | "ALL";

export const EMPTY_PAGE: OfferPage = {
  offers: [],
  total: 0,
  page: 1,
  pageSize: 20,
  platformFacets: [],
  accountFacets: [],
  statusCounts: {},
  activeStockValues: [],
};

// The marker of the manual offers among the account filter values; the
// query carries it as the empty account name.
export const MANUAL_ACCOUNT = "__manual";

export interface ListState {
  page: number;
  page_size: number;
  search: string;
  status: StatusFilter;
  accounts: readonly string[];
}

export function list_query(state: ListState): OfferListQuery {
  const search = state.search.trim();
  return {
    page: state.page,
    pageSize: state.page_size,
    search: search === "" ? null : search,
    status: state.status === "ALL" ? null : state.status,
    accounts: state.accounts.map((value) => (value === MANUAL_ACCOUNT ? "" : value)),
  };
}

export function cache_key(state: ListState): string {
  return JSON.stringify([state.page, state.page_size, state.search.trim(), state.status, [...state.accounts].sort()]);
}

export const CACHE_FRESH_MS = 60_000;
export const CACHE_ENTRIES = 12;

export interface CacheEntry {
  page: OfferPage;
  stored_at: number;
}

// The page cache: at most 12 entries, the newest stored last; storing an
// entry makes it the newest and drops the oldest beyond 12.
export class OfferPageCache {
  private entries = new Map<string, CacheEntry>();

  get(key: string): CacheEntry | undefined {
    return this.entries.get(key);
  }

  store(key: string, page: OfferPage, now: number): void {
    this.entries.delete(key);
    this.entries.set(key, { page, stored_at: now });
    while (this.entries.size > CACHE_ENTRIES) {
      const oldest = this.entries.keys().next().value as string;
      this.entries.delete(oldest);
    }
  }

  clear(): void {
    this.entries.clear();
  }

  keys(): string[] {
    return [...this.entries.keys()];
  }
}

// The one cache of the interface's life: leaving the view keeps it.
export const offer_page_cache = new OfferPageCache();

export function page_count(total: number, page_size: number): number {
  return Math.max(1, Math.ceil(total / page_size));
}

export const STATUSES: readonly OfferStatus[] = ["DRAFT", "READY", "ACTIVE", "PAUSED", "ENDED", "ERROR"];

export const STATUS_LABEL: Record<OfferStatus, string> = {
  DRAFT: "offer_status_draft",
  READY: "offer_status_ready",
  ACTIVE: "offer_status_active",
  PAUSED: "offer_status_paused",
  ENDED: "offer_status_ended",
  ERROR: "offer_status_error",
};

const STATUS_TONE: Record<OfferStatus, BadgeTone> = {
  DRAFT: "neutral",
  READY: "accent",
  ACTIVE: "good",
  PAUSED: "warn",
  ENDED: "neutral",
  ERROR: "danger",
};

export function status_label_key(status: string): string {
  return STATUS_LABEL[status as OfferStatus] ?? "offer_status_draft";
}

export function badge_tone(offer: Pick<OfferRecord, "status" | "syncStatus">): BadgeTone {
  if (offer.syncStatus === "ERROR" || offer.syncStatus === "CONFLICT") return "danger";
  return STATUS_TONE[offer.status] ?? "neutral";
}

export function sync_label_key(sync_status: string): string {
  switch (sync_status) {
    case "SYNCED":
      return "offer_sync_synced";
    case "PENDING":
      return "offer_sync_pending";
    case "CONFLICT":
      return "offer_sync_conflict";
    case "ERROR":
      return "offer_sync_error";
    default:
      return "offer_sync_local";
  }
}

export function issue_codes(offer: Pick<OfferRecord, "validationIssues">): string {
  return (offer.validationIssues ?? []).map((issue) => issue.code).join(", ");
}

export function tax_text(rate: string | null | undefined): string {
  const text = (rate ?? "").trim();
  if (text === "" || text.toUpperCase() === "UNKNOWN") return "-";
  if (/^\d+(?:[.,]\d+)?%?$/.test(text)) return text.endsWith("%") ? text : `${text}%`;
  return text;
}

export const is_manual = (offer: Pick<OfferRecord, "sourcePlatform">) => is_manual_source(offer.sourcePlatform);

export type RowAction = "edit" | "transfer" | "ready" | "activate" | "pause" | "end" | "delete";

export function row_actions(offer: Pick<OfferRecord, "status" | "sourcePlatform" | "externalOfferId">): RowAction[] {
  const actions: RowAction[] = [];
  if (offer.status !== "ENDED") actions.push("edit");
  actions.push("transfer");
  if (offer.status === "DRAFT") actions.push("ready");
  if (offer.status === "READY" || offer.status === "PAUSED") actions.push("activate");
  if (offer.status === "ACTIVE" && is_manual(offer)) actions.push("pause");
  if (offer.status === "ACTIVE" && !is_manual(offer)) actions.push("end");
  if (offer.status === "DRAFT" && (offer.externalOfferId ?? "").trim() === "") actions.push("delete");
  return actions;
}

export const ACTION_STATUS: Partial<Record<RowAction, OfferStatus>> = {
  ready: "READY",
  activate: "ACTIVE",
  pause: "PAUSED",
  end: "ENDED",
};

export interface Kpis {
  all: number;
  active: number;
  attention: number;
  attention_tone: "danger" | "warn";
  value: string;
}

export function kpis(page: OfferPage, locale: string): Kpis {
  const counts = page.statusCounts ?? {};
  const all = Object.values(counts).reduce<number>((sum, count) => sum + (Number(count) || 0), 0);
  const error = counts.ERROR ?? 0;
  return {
    all,
    active: counts.ACTIVE ?? 0,
    attention: error + (counts.READY ?? 0),
    attention_tone: error !== 0 ? "danger" : "warn",
    value: stock_value_text(page.activeStockValues ?? [], locale),
  };
}

// The active stock per currency, ordered by code, joined with " · "; 0 PLN
// without any.
export function stock_value_text(values: readonly OfferStockValue[], locale: string): string {
  const sums = new Map<string, number>();
  for (const value of values) sums.set(value.currency, (sums.get(value.currency) ?? 0) + (Number(value.amount) || 0));
  if (sums.size === 0) return money_text(0, "PLN", locale);
  return [...sums.keys()]
    .sort()
    .map((currency) => money_text(sums.get(currency) ?? 0, currency, locale))
    .join(" · ");
}

export interface IntegrationLike {
  id?: string | number | null;
  platform?: string | null;
  accountKey?: string | null;
  accountName?: string | null;
  status?: string | null;
}

export { integration_account_key };

export function account_options(
  facets: readonly OfferFacet[],
  integrations: readonly IntegrationLike[],
  t: (key: string) => string,
  short_name: (platform: string) => string,
): ChannelOption[] {
  return facets.map((facet) => {
    const manual = facet.key === "" || facet.key === MANUAL_ACCOUNT;
    const integration = integrations.find((entry) => integration_account_key(entry) === facet.key);
    const platforms = facet.platforms ?? [];
    const platform = manual ? "manual" : (platforms[0] ?? integration?.platform ?? "");
    const label =
      manual || platform === "" ? t("offer_manual") : (platforms.length > 0 ? platforms : [platform]).map(short_name).join(" · ");
    const name = manual ? "—" : facet.label || integration?.accountName || facet.key;
    return {
      value: manual ? MANUAL_ACCOUNT : facet.key,
      platform,
      platformLabel: label,
      accountName: manual ? "" : facet.key,
      accountDisplayName: name,
      count: Number(facet.count) || 0,
    };
  });
}

export interface ManualForm {
  id: number;
  expectedRevision: number;
  title: string;
  sku: string;
  ean: string;
  priceAmount: string;
  currency: string;
  availableQuantity: string;
  taxRate: string;
  category: string;
  brand: string;
  conditionCode: string;
  description: string;
}

export function manual_form(offer: OfferRecord): ManualForm {
  return {
    id: offer.id,
    expectedRevision: offer.revision,
    title: offer.title,
    sku: offer.sku,
    ean: offer.ean ?? "",
    priceAmount: String(offer.priceAmount ?? 0),
    currency: offer.currency || "PLN",
    availableQuantity: String(offer.availableQuantity ?? 0),
    taxRate: offer.taxRate || "23",
    category: offer.category ?? "",
    brand: offer.brand ?? "",
    conditionCode: offer.conditionCode || "NEW",
    description: offer.description ?? "",
  };
}

export function manual_form_valid(form: ManualForm): boolean {
  const price = Number(form.priceAmount);
  const quantity = Number(form.availableQuantity);
  return (
    form.title.trim() !== "" &&
    form.sku.trim() !== "" &&
    form.priceAmount.trim() !== "" &&
    Number.isFinite(price) &&
    price >= 0 &&
    form.availableQuantity.trim() !== "" &&
    Number.isInteger(quantity) &&
    quantity >= 0 &&
    /^[A-Z]{3}$/.test(form.currency)
  );
}

export function manual_input(form: ManualForm) {
  return {
    id: form.id,
    expectedRevision: form.expectedRevision,
    title: form.title,
    sku: form.sku,
    ean: form.ean,
    priceAmount: Number(form.priceAmount),
    currency: form.currency,
    availableQuantity: Number(form.availableQuantity),
    taxRate: form.taxRate,
    category: form.category,
    brand: form.brand,
    conditionCode: form.conditionCode,
    description: form.description,
  };
}
