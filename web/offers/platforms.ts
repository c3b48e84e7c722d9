// The short platform names of the offers view (as the import lists show them).
export { short_platform_name } from "../shared/channels";

// The platforms on which offers are created and to which they are copied.
export const OFFER_PLATFORMS: readonly string[] = ["allegro", "erli", "inpost_merchant"];
