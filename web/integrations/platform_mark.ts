// How the page names and pictures a platform: its label and the logo images
// to try in order (the shared channel widgets follow the same rules).
import { platform_logo_sources, platform_name } from "../shared/channels";

// The platform's name: "—" for none, a known name, else the code with its
// first letter in upper case.
export const platform_label = platform_name;

// The images tried in order: those of the shared channel widgets.
export const platform_logos = platform_logo_sources;

// The letter of the badge shown when no logo image loads.
export function logo_initial(fallback: string | null | undefined, platform: string | null | undefined): string {
  const text = (fallback ?? "").trim() || (platform ?? "").trim() || "?";
  return text.charAt(0).toUpperCase();
}
