// The logo of a platform (or any list of images): the first image that
// loads, else a square badge with an initial.
import { useEffect, useState } from "react";
import { platform_logo_sources } from "./platforms";

export function LogoImage({
  sources,
  fallback,
  size = 26,
  className,
}: {
  sources: readonly string[];
  fallback: string;
  size?: number;
  className?: string;
}) {
  const [failed, set_failed] = useState(0);
  const key = sources.join("|");
  useEffect(() => set_failed(0), [key]);
  const source = sources[failed];
  const box = { width: size, height: size };
  if (source === undefined) {
    return (
      <span
        className={`kx-logo-badge${className ? ` ${className}` : ""}`}
        style={{ ...box, fontSize: Math.round(size * 0.5) }}
        aria-hidden="true"
      >
        {fallback}
      </span>
    );
  }
  return (
    <img
      className={`kx-logo${className ? ` ${className}` : ""}`}
      src={source}
      alt=""
      width={size}
      height={size}
      style={box}
      onError={() => set_failed((index) => index + 1)}
    />
  );
}

export function PlatformLogo({
  platform,
  fallback,
  size = 26,
}: {
  platform: string | null | undefined;
  fallback?: string | null;
  size?: number;
}) {
  const initial = (fallback || platform || "?").trim().charAt(0).toUpperCase() || "?";
  return <LogoImage sources={platform_logo_sources(platform)} fallback={initial} size={size} />;
}
