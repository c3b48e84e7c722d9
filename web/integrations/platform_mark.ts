// How the page names and pictures a platform: its label and the logo images
// to try in order (the shared channel widgets follow the same rules).
const PLATFORM_NAMES: Record<string, string> = {
  allegro: "Allegro",
  erli: "Erli",
  amazon: "Amazon",
  ebay: "eBay",
  inpost_merchant: "InPost Merchant",
};

export function platform_label(platform: string | null | undefined): string {
  const code = (platform ?? "").trim();
  if (code === "") return "—";
  return PLATFORM_NAMES[code.toLowerCase()] ?? code.charAt(0).toUpperCase() + code.slice(1);
}

const LOGOS: Record<string, string[]> = {
  allegro: ["/logos/allegro.svg", "/logos/allegro.png"],
  erli: ["/logos/erli.png"],
  amazon: ["/logos/amazon.svg"],
  inpost: ["/logos/inpost.png"],
  inpost_merchant: ["/logos/inpost_merchant.png", "/logos/inpost.png"],
};

export function platform_logos(platform: string | null | undefined): string[] {
  const code = (platform ?? "").trim().toLowerCase().replace(/-/g, "_");
  if (code === "") return [];
  return LOGOS[code] ?? [`/logos/${code}.svg`, `/logos/${code}.png`];
}

// The letter of the badge shown when no logo image loads.
export function logo_initial(fallback: string | null | undefined, platform: string | null | undefined): string {
  const text = (fallback ?? "").trim() || (platform ?? "").trim() || "?";
  return text.charAt(0).toUpperCase();
}
