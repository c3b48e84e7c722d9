// Names and pictures of sales channels: the platform label of a marketplace
// code, the logo images tried for it, the account label of a row, and the
// options of the channel multi-select built from a page's channel facets.

// Platform codes arrive in any letter case; "woocommerce" and "shopify" are
// the seller's own shop and read a message key instead of a name.
const PLATFORM_NAMES: Record<string, string> = {
  allegro: "Allegro",
  erli: "Erli",
  amazon: "Amazon",
  ebay: "eBay",
  inpost_merchant: "InPost Merchant",
  inpost: "InPost ShipX", // the ShipX connection's platform code
};
const OWN_STORE = new Set(["woocommerce", "shopify"]);

type Translate = (key: string) => string;

// The short names of the import lists and progress steps.
const SHORT_NAMES: Record<string, string> = {
  inpost_merchant: "InPost Merchant",
  inpost: "InPost",
  allegro: "Allegro",
  erli: "ERLI",
};

export function short_platform_name(code: string): string {
  return SHORT_NAMES[code] ?? code;
}

// "—" for no code; a known name; else the code with its first letter in
// upper case.
export function platform_name(code: string | null | undefined): string {
  const text = (code ?? "").trim();
  if (text === "") return "—";
  return PLATFORM_NAMES[text.toLowerCase()] ?? text.charAt(0).toUpperCase() + text.slice(1);
}

// As platform_name, but the seller's own shop reads the own-store text.
export function platform_label(code: string | null | undefined, t: Translate): string {
  if (OWN_STORE.has((code ?? "").trim().toLowerCase())) return t("channel_own_store");
  return platform_name(code);
}

const LOGO_SOURCES: Record<string, string[]> = {
  allegro: ["/logos/allegro.svg", "/logos/allegro.png"],
  erli: ["/logos/erli.png"],
  amazon: ["/logos/amazon.svg"],
  inpost: ["/logos/inpost.png"],
  inpost_merchant: ["/logos/inpost_merchant.png", "/logos/inpost.png"],
};

// The images tried in order for a platform's logo; none for no platform.
// An unknown code is looked up as its own file name (lower case, "-" as "_").
export function platform_logo_sources(platform: string | null | undefined): string[] {
  const code = (platform ?? "").trim().toLowerCase().replace(/-/g, "_");
  if (code === "") return [];
  return LOGO_SOURCES[code] ?? [`/logos/${code}.svg`, `/logos/${code}.png`];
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
  value: string;  // marketplace code in lower case, "::", account name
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
export function with_selected_channels(
  options: readonly ChannelOption[],
  selected: readonly string[],
  t: Translate,
): ChannelOption[] {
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
