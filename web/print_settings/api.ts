// The printing commands the panel calls, with their records as the
// application writes them.
import { call_command } from "../bridge/call_command";
import { read_engine_status, read_print_jobs, read_print_settings, read_printers } from "./print_settings_model";

export type { PrinterInfo } from "../state/records";

export type PrintKind = "label" | "invoice";
export type EngineKind = "pdfium" | "sumatra" | "system_viewer";

export interface PrintTarget {
  printer: string | null;  // null: the system's default printer
  copies: number;          // 1 to 20
}

export interface PrintSettings {
  label: PrintTarget;
  invoice: PrintTarget;
}

export interface EngineStatus {
  kind: EngineKind;
  silent: boolean;
  pdfiumPath: string | null;
  sumatraPath: string | null;
  hint: string;  // a message key, print_engine_hint_*
}

export interface PrintJob {
  id: number;
  createdAt: string;
  kind: string;
  document: string;
  printer: string | null;
  copies: number;
  engine: string | null;
  status: string;  // "ok" or "error"
  message: string | null;
  reprintable: boolean;
}

export const HISTORY_LIMIT = 20;

// Each reply goes through its reader (print_settings_model.ts): null or a
// partial record gives defaults, never a value the panel cannot show.
export const list_printers = async () => read_printers(await call_command<unknown>("list_printers", {}));
export const print_engine_status = async () => read_engine_status(await call_command<unknown>("print_engine_status", {}));
export const get_print_settings = async () => read_print_settings(await call_command<unknown>("get_print_settings", {}));
// A reply without settings means the application kept what was sent.
export const save_print_settings = async (settings: PrintSettings) =>
  read_print_settings(await call_command<unknown>("save_print_settings", { settings }), settings);
export const list_print_jobs = async () =>
  read_print_jobs(await call_command<unknown>("list_print_jobs", { limit: HISTORY_LIMIT }));
export const print_test_page = (printer_name: string | null, kind: PrintKind) =>
  call_command<null>("print_test_page", { printerName: printer_name, kind });
export const reprint_job = (job_id: number) => call_command<null>("reprint_job", { jobId: job_id });
