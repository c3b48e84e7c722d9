// A platform's logo: the shared logo image with the integration page's badge
// (accent colour, the initial of the fallback text, else of the platform).
import { LogoImage } from "../shared/channels";
import { logo_initial, platform_logos } from "./platform_mark";

export function PlatformLogo({ platform, fallback, size = 26 }: { platform: string; fallback?: string | null; size?: number }) {
  return <LogoImage sources={platform_logos(platform)} fallback={logo_initial(fallback, platform)} size={size} className="int-logo" />;
}
