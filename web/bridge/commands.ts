// The forms commands take their values in. The commands themselves are
// declared in state/records.ts; the helpers several folders send are
// state/commands.ts, each folder's own in its api.ts.

// Phone numbers travel in the international form "+" and 8 to 15 digits.
export function normalize_phone(raw: string): string {
  const joined = raw
    .trim()
    .replace(/\u00a0/g, "")
    .replace(/[\s().-]/g, "")
    .replace(/\uff0b/g, "+");
  if (!/^\+[1-9]\d{7,14}$/.test(joined)) throw new Error("err_phone_international_required");
  return joined;
}
