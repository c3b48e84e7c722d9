// Names and logos of the sales platforms as the sync pieces show them: the
// platform label of the channel widgets, the short name of the import lists,
// and a logo that falls back image by image to a lettered badge.
import { useEffect, useState } from "react";

const PLATFORM_NAMES: Record<string, string> = {
  allegro: "Allegro",
  erli: "Erli",
  amazon: "Amazon",
  ebay: "eBay",
  inpost_merchant: "InPost Merchant",
};
const OWN_STORE = new Set(["woocommerce", "shopify"]);

// "—" when empty; the known name; an own store's text; else the code with
// its first letter in upper case.
export function platform_label(code: string | null | undefined, t: (key: string) => string): string {
  const value = (code ?? "").trim();
  if (value === "") return "—";
  const lower = value.toLowerCase();
  if (PLATFORM_NAMES[lower]) return PLATFORM_NAMES[lower];
  if (OWN_STORE.has(lower)) return t("channel_own_store");
  return value[0].toUpperCase() + value.slice(1);
}

const SHORT_NAMES: Record<string, string> = {
  inpost_merchant: "InPost Merchant",
  inpost: "InPost",
  allegro: "Allegro",
  erli: "ERLI",
};

export function short_platform_name(code: string): string {
  return SHORT_NAMES[code] ?? code;
}

export function platform_logo_sources(platform: string): string[] {
  const code = platform.toLowerCase().replace(/-/g, "_");
  switch (code) {
    case "allegro":
      return ["/logos/allegro.svg", "/logos/allegro.png"];
    case "erli":
      return ["/logos/erli.png"];
    case "amazon":
      return ["/logos/amazon.svg"];
    case "inpost":
      return ["/logos/inpost.png"];
    case "inpost_merchant":
      return ["/logos/inpost_merchant.png", "/logos/inpost.png"];
    default:
      return code === "" ? [] : [`/logos/${code}.svg`, `/logos/${code}.png`];
  }
}

export function PlatformLogo({ platform, fallback, size = 26 }: { platform: string; fallback?: string; size?: number }) {
  const sources = platform_logo_sources(platform);
  const [attempt, set_attempt] = useState(0);
  useEffect(() => set_attempt(0), [platform]);
  if (attempt >= sources.length) {
    const letter = ([...(fallback || platform || "?")][0] ?? "?").toUpperCase();
    return (
      <span className="sync-logo-badge" style={{ width: size, height: size, fontSize: Math.round(size * 0.5) }} aria-hidden="true">
        {letter}
      </span>
    );
  }
  return (
    <img
      className="sync-logo"
      src={sources[attempt]}
      alt=""
      width={size}
      height={size}
      onError={() => set_attempt((n) => n + 1)}
    />
  );
}
