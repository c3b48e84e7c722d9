// The short platform names of the offers view (as the import lists show them).
const SHORT_NAMES: Record<string, string> = {
  inpost_merchant: "InPost Merchant",
  inpost: "InPost",
  allegro: "Allegro",
  erli: "ERLI",
};

export function short_platform_name(code: string): string {
  return SHORT_NAMES[code] ?? code;
}

// The platforms on which offers are created and to which they are copied.
export const OFFER_PLATFORMS: readonly string[] = ["allegro", "erli", "inpost_merchant"];
