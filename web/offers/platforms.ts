// The short platform names of the offers view (as the import lists show them).
import { platforms_with } from "../shared/channels/platforms";

export { short_platform_name } from "../shared/channels/platforms";

// The platforms on which offers are created and to which they are copied.
export const OFFER_PLATFORMS: readonly string[] = platforms_with("offers");
