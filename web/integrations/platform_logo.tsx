// A platform's logo: the first of its images that loads, else a square
// badge with the initial.
import { useState } from "react";
import { logo_initial, platform_logos } from "./platform_mark";

export function PlatformLogo({ platform, fallback, size = 26 }: { platform: string; fallback?: string | null; size?: number }) {
  const images = platform_logos(platform);
  const [failed, set_failed] = useState(0);
  if (failed >= images.length) {
    return (
      <span className="int-logo-badge" style={{ width: size, height: size, fontSize: Math.round(size * 0.5) }} aria-hidden="true">
        {logo_initial(fallback, platform)}
      </span>
    );
  }
  return (
    <img
      key={images[failed]}
      className="int-logo"
      src={images[failed]}
      alt=""
      width={size}
      height={size}
      onError={() => set_failed((count) => count + 1)}
    />
  );
}
