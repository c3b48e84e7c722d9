// Names and logos of the sales platforms as the sync pieces show them: the
// platform label and logo of the channel widgets, and the short name of the
// import lists.
export { PlatformLogo, platform_label } from "../shared/channels";

const SHORT_NAMES: Record<string, string> = {
  inpost_merchant: "InPost Merchant",
  inpost: "InPost",
  allegro: "Allegro",
  erli: "ERLI",
};

export function short_platform_name(code: string): string {
  return SHORT_NAMES[code] ?? code;
}
