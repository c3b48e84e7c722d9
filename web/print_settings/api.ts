// The printing commands the panel calls, with their records as the
// application writes them.
import { call, type PrintKind, type PrintSettings } from "../state/records";
import { read_engine_status, read_print_jobs, read_print_settings, read_printers } from "./print_settings_model";
export type { PrintKind, EngineKind, PrintTarget, PrintSettings, EngineStatus, PrintJob } from "../state/records";

export type { PrinterInfo } from "../state/records";

export const HISTORY_LIMIT = 20;

// Each reply goes through its reader (print_settings_model.ts): null or a
// partial record gives defaults, never a value the panel cannot show.
export const list_printers = async () => read_printers(await call("list_printers", {}));
export const print_engine_status = async () => read_engine_status(await call("print_engine_status", {}));
export const get_print_settings = async () => read_print_settings(await call("get_print_settings", {}));
// A reply without settings means the application kept what was sent.
export const save_print_settings = async (settings: PrintSettings) =>
  read_print_settings(await call("save_print_settings", { settings }), settings);
export const list_print_jobs = async () => read_print_jobs(await call("list_print_jobs", { limit: HISTORY_LIMIT }));
export const print_test_page = (printer_name: string | null, kind: PrintKind) =>
  call("print_test_page", { printerName: printer_name, kind });
export const reprint_job = (job_id: number) => call("reprint_job", { jobId: job_id });
