// Rules of the settings view that need no rendering.

export const PASSWORD_MIN = 10;

// The message key that refuses a password change before any call, or null.
export function password_change_refusal(new_password: string, repeat: string): "set_pw_min" | "set_pw_mismatch" | null {
  if (new_password.length < PASSWORD_MIN) return "set_pw_min";
  if (new_password !== repeat) return "set_pw_mismatch";
  return null;
}

// A byte size as text: B below 1024, whole kB below 1 MiB, MB with at most
// one decimal below 1 GiB, else GB with at most two; negative sizes count as 0.
export function byte_size_text(bytes: number, locale: string): string {
  const size = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  if (size < 1024) return `${size} B`;
  if (size < 1024 * 1024) return `${Math.round(size / 1024)} kB`;
  const format = (value: number, digits: number) => new Intl.NumberFormat(locale, { maximumFractionDigits: digits }).format(value);
  if (size < 1024 * 1024 * 1024) return `${format(size / (1024 * 1024), 1)} MB`;
  return `${format(size / (1024 * 1024 * 1024), 2)} GB`;
}
