// How the page names and pictures a platform: its label and the logo images
// to try in order (the shared channel widgets follow the same rules).
import { platform_logo_sources } from "../shared/channels";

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

// The images tried in order: those of the shared channel widgets.
export const platform_logos = platform_logo_sources;

// The letter of the badge shown when no logo image loads.
export function logo_initial(fallback: string | null | undefined, platform: string | null | undefined): string {
  const text = (fallback ?? "").trim() || (platform ?? "").trim() || "?";
  return text.charAt(0).toUpperCase();
}
