// One short function per command: each builds the command's argument object
// (camelCase keys, optional values sent as null) and calls call_command.
// The views' own command functions live beside them in their folders.
import { call_command } from "./call_command";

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

// Desktop shell commands.
export const open_url = (url: string) => call_command<null>("open_url", { url });
export const open_mail = (mailto: string) => call_command<null>("open_mail", { mailto });
export const open_file = (path: string) => call_command<null>("open_file", { path });
export const reveal_file = (path: string) => call_command<null>("reveal_file", { path });

// Releases a plug-in resource handle (the updater's update and bytes).
export const close_resource = (rid: number) => call_command<null>("plugin:resources|close", { rid });
