// The platforms the interface knows, in one table: their names and logos,
// and what the interface does with an account of each (orders pulled,
// offers created and copied, returns imported, stock read from offers, the
// sign-in that connects one). A platform code is read once, by
// `parse_platform`, and the views ask the table instead of comparing codes.
// Also the account label of a row and the options of the channel
// multi-select built from a page's channel facets.
import type { OrderSyncCommand } from "../../state/records";

export type Platform = "allegro" | "erli" | "inpost_merchant" | "inpost" | "amazon" | "ebay";

export interface PlatformEntry {
  name: string;
  // The name of the import lists and progress steps.
  short_name?: string;
  logos: readonly string[];
  // A carrier connection (InPost ShipX): it sends parcels and holds no
  // orders, offers or stock of its own.
  carrier?: boolean;
  // The command that pulls an account's orders.
  order_sync?: OrderSyncCommand;
  // Offers are created on it and copied to it; the offer import reads them.
  offers?: boolean;
  // Its returns are imported.
  returns?: boolean;
  // Its returns are refused and their commission claimed through the platform.
  marketplace_returns?: boolean;
  // Shipments are marked sent through `mark_order_sent`.
  mark_order_sent?: boolean;
  // Connected through its sign-in page in the system browser.
  browser_sign_in?: "start_allegro_auth" | "start_inpost_merchant_auth";
}

export const PLATFORMS = {
  allegro: {
    name: "Allegro",
    short_name: "Allegro",
    logos: ["/logos/allegro.svg", "/logos/allegro.png"],
    order_sync: "sync_allegro_orders",
    offers: true,
    returns: true,
    marketplace_returns: true,
    mark_order_sent: true,
    browser_sign_in: "start_allegro_auth",
  },
  erli: {
    name: "Erli",
    short_name: "ERLI",
    logos: ["/logos/erli.png"],
    order_sync: "sync_erli_orders",
    offers: true,
    returns: true,
  },
  inpost_merchant: {
    name: "InPost Merchant",
    short_name: "InPost Merchant",
    logos: ["/logos/inpost_merchant.png", "/logos/inpost.png"],
    order_sync: "sync_inpost_merchant_orders",
    offers: true,
    browser_sign_in: "start_inpost_merchant_auth",
  },
  // The ShipX connection's platform code.
  inpost: { name: "InPost ShipX", short_name: "InPost", logos: ["/logos/inpost.png"], carrier: true },
  amazon: { name: "Amazon", logos: ["/logos/amazon.svg"] },
  ebay: { name: "eBay", logos: [] },
} as const satisfies Record<Platform, PlatformEntry>;

// The platform of a code as it arrives (any letter case, spaces around), or
// null for a code the table does not hold.
export function parse_platform(code: string | null | undefined): Platform | null {
  const text = (code ?? "").trim().toLowerCase();
  return Object.prototype.hasOwnProperty.call(PLATFORMS, text) ? (text as Platform) : null;
}

// The table's entry of a code, or null.
export function platform_entry(code: string | null | undefined): PlatformEntry | null {
  const platform = parse_platform(code);
  return platform ? (PLATFORMS[platform] as PlatformEntry) : null;
}

// Whether a code's platform does what `flag` names.
export function platform_has(code: string | null | undefined, flag: PlatformFlag): boolean {
  return platform_entry(code)?.[flag] === true;
}
export type PlatformFlag = "carrier" | "offers" | "returns" | "marketplace_returns" | "mark_order_sent";

// The platforms that do what `flag` names, in the table's order.
export function platforms_with(flag: PlatformFlag): Platform[] {
  return (Object.keys(PLATFORMS) as Platform[]).filter((platform) => (PLATFORMS[platform] as PlatformEntry)[flag] === true);
}

// The origin of what the seller entered by hand (offers, returns): no platform.
export const MANUAL_SOURCE = "manual";
export const is_manual_source = (code: string | null | undefined) => code === MANUAL_SOURCE;

// "woocommerce" and "shopify" are the seller's own shop and read a message
// key instead of a name.
const OWN_STORE = new Set(["woocommerce", "shopify"]);

type Translate = (key: string) => string;

export function short_platform_name(code: string): string {
  const entry: PlatformEntry | undefined = Object.prototype.hasOwnProperty.call(PLATFORMS, code) ? PLATFORMS[code as Platform] : undefined;
  return entry?.short_name || code;
}

// "—" for no code; a known name; else the code with its first letter in
// upper case.
export function platform_name(code: string | null | undefined): string {
  const text = (code ?? "").trim();
  if (text === "") return "—";
  return platform_entry(text)?.name ?? text.charAt(0).toUpperCase() + text.slice(1);
}

// As platform_name, but the seller's own shop reads the own-store text.
export function platform_label(code: string | null | undefined, t: Translate): string {
  if (OWN_STORE.has((code ?? "").trim().toLowerCase())) return t("channel_own_store");
  return platform_name(code);
}

// The images tried in order for a platform's logo; none for no platform.
// A code without logos in the table is looked up as its own file name
// (lower case, "-" as "_").
export function platform_logo_sources(platform: string | null | undefined): string[] {
  const code = (platform ?? "").trim().toLowerCase().replace(/-/g, "_");
  if (code === "") return [];
  const logos = platform_entry(code)?.logos ?? [];
  return logos.length > 0 ? [...logos] : [`/logos/${code}.svg`, `/logos/${code}.png`];
}

export interface AccountRow {
  accountDisplayName?: string | null;
  accountName?: string | null;
}

export function account_label(row: AccountRow): string {
  return row.accountDisplayName || row.accountName || "Konto";
}

// A facet row of a page reply.
export interface ChannelFacet {
  marketplace?: string | null;
  accountName?: string | null;
  accountDisplayName?: string | null;
  count?: number | null;
}

export interface ChannelOption {
  value: string; // marketplace code in lower case, "::", account name
  platform: string;
  platformLabel: string;
  accountName: string;
  accountDisplayName: string;
  count: number;
}

export function channel_value(marketplace: string, account_name: string): string {
  return `${marketplace.toLowerCase()}::${account_name}`;
}

// Rows without a marketplace are dropped; the rest sort by platform label,
// then by account name, both with Polish collation.
let polish: Intl.Collator | null = null;

export function channel_options(facets: readonly ChannelFacet[] | null | undefined, t: Translate): ChannelOption[] {
  const collator = (polish ??= new Intl.Collator("pl-PL"));
  return (facets ?? [])
    .filter((facet) => (facet.marketplace ?? "").trim() !== "")
    .map((facet) => {
      const platform = (facet.marketplace ?? "").toLowerCase();
      const account_name = facet.accountName ?? "";
      return {
        value: channel_value(platform, account_name),
        platform,
        platformLabel: platform_label(platform, t),
        accountName: account_name,
        accountDisplayName: account_label(facet),
        count: Number(facet.count) || 0,
      };
    })
    .sort((a, b) => collator.compare(a.platformLabel, b.platformLabel) || collator.compare(a.accountName, b.accountName));
}

// The options with every selected value among them: a selected channel that
// the page's facets no longer list (no order matches it now) still filters,
// so it stays on screen with a count of 0, where it can be cleared. Such an
// option is read from its value (marketplace code, "::", account name) and
// sorts with the others.
export function with_selected_channels(options: readonly ChannelOption[], selected: readonly string[], t: Translate): ChannelOption[] {
  const known = new Set(options.map((option) => option.value));
  const missing: ChannelFacet[] = selected
    .filter((value) => !known.has(value) && value.includes("::"))
    .map((value) => {
      const split = value.indexOf("::");
      return { marketplace: value.slice(0, split), accountName: value.slice(split + 2), count: 0 };
    });
  if (missing.length === 0) return [...options];
  const collator = (polish ??= new Intl.Collator("pl-PL"));
  return [...options, ...channel_options(missing, t)].sort(
    (a, b) => collator.compare(a.platformLabel, b.platformLabel) || collator.compare(a.accountName, b.accountName),
  );
}
