// The commands several folders send, one helper each (the catalogue and its
// records are records.ts; a folder's own commands are in its api.ts).
import { call } from "./records";

// The connected accounts as stored (the frame loads them after sign-in and
// shares them; views read the frame's list).
export const get_integrations = () => call("get_integrations");

// Prints a saved label on the label printer (null: the printer the settings name).
export const print_label = (pdf_path: string, printer_name: string | null = null) =>
  call("print_label", { pdfPath: pdf_path, kind: "label", printerName: printer_name });

// Desktop shell commands.
export const open_url = (url: string) => call("open_url", { url });
export const open_mail = (mailto: string) => call("open_mail", { mailto });
export const open_file = (path: string) => call("open_file", { path });
export const reveal_file = (path: string) => call("reveal_file", { path });

// Releases a plug-in resource handle (the updater's update and bytes).
export const close_resource = (rid: number) => call("plugin:resources|close", { rid });
