// The printing commands the panel calls, with their records as the
// application writes them.
import { call_command } from "../bridge/call_command";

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

export interface PrinterInfo {
  name: string;
  isDefault: boolean;
  offline: boolean;
  status: string;  // a message key, print_status_*
  jobs: number;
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

export const list_printers = () => call_command<PrinterInfo[]>("list_printers", {});
export const print_engine_status = () => call_command<EngineStatus>("print_engine_status", {});
export const get_print_settings = () => call_command<PrintSettings>("get_print_settings", {});
export const save_print_settings = (settings: PrintSettings) =>
  call_command<PrintSettings>("save_print_settings", { settings });
export const list_print_jobs = () => call_command<PrintJob[]>("list_print_jobs", { limit: HISTORY_LIMIT });
export const print_test_page = (printer_name: string | null, kind: PrintKind) =>
  call_command<null>("print_test_page", { printerName: printer_name, kind });
export const reprint_job = (job_id: number) => call_command<null>("reprint_job", { jobId: job_id });
