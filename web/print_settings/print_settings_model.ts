// The printing panel's model: the defaults, the held number of copies, the
// printer choices, and readers of the printing commands' replies. A reply
// is read, never trusted: a command that answers null (nothing stored, an
// older application) or a record with missing or mistyped members gives the
// panel's defaults for the missing parts instead of breaking the view.
import type { EngineStatus, PrinterInfo, PrintJob, PrintSettings, PrintTarget } from "./api";

export const DEFAULT_TARGET: PrintTarget = { printer: null, copies: 1 };

export const DEFAULT_SETTINGS: PrintSettings = {
  label: DEFAULT_TARGET,
  invoice: DEFAULT_TARGET,
};

const ENGINE_NAMES: Record<string, string> = {
  pdfium: "print_engine_pdfium",
  sumatra: "print_engine_sumatra",
};

export function engine_name_key(kind: string): string {
  return ENGINE_NAMES[kind] ?? "print_engine_system_viewer";
}

// A number of copies held between 1 and 20; anything that is not a number is 1.
function held_copies(value: number): number {
  const whole = Math.trunc(value);
  if (!Number.isFinite(whole)) return 1;
  return Math.min(20, Math.max(1, whole));
}

// A typed number of copies: held between 1 and 20; anything that is not a
// number is 1.
export function copies_from_input(text: string): number {
  if (text.trim() === "") return 1;
  return held_copies(Number(text));
}

// The printer choices: the system default (value ""), every printer with a
// star after the default one, and a stored printer that is no longer listed.
export function printer_options(printers: PrinterInfo[], stored: string | null): { value: string; label: string }[] {
  const options = printers.map((printer) => ({ value: printer.name, label: printer.isDefault ? `${printer.name} ★` : printer.name }));
  if (stored !== null && !printers.some((printer) => printer.name === stored)) options.push({ value: stored, label: stored });
  return options;
}

type Fields = Record<string, unknown>;

const is_record = (value: unknown): value is Fields => typeof value === "object" && value !== null && !Array.isArray(value);
const text_or_null = (value: unknown): string | null => (typeof value === "string" ? value : null);
const text_or = (value: unknown, fallback: string): string => (typeof value === "string" ? value : fallback);
const count_or_zero = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function read_target(value: unknown, fallback: PrintTarget): PrintTarget {
  if (!is_record(value)) return fallback;
  return {
    printer: "printer" in value ? text_or_null(value.printer) : fallback.printer,
    copies: typeof value.copies === "number" ? held_copies(value.copies) : fallback.copies,
  };
}

// Settings as `get_print_settings` or `save_print_settings` reply them; a
// missing reply or target keeps `fallback`'s (the defaults on opening, the
// edited settings after a save).
export function read_print_settings(value: unknown, fallback: PrintSettings = DEFAULT_SETTINGS): PrintSettings {
  if (!is_record(value)) return fallback;
  return { label: read_target(value.label, fallback.label), invoice: read_target(value.invoice, fallback.invoice) };
}

// The `list_printers` reply; entries without a name are left out.
export function read_printers(value: unknown): PrinterInfo[] {
  if (!Array.isArray(value)) return [];
  return value.filter(is_record).flatMap((entry) => {
    if (typeof entry.name !== "string" || entry.name === "") return [];
    return [
      {
        name: entry.name,
        isDefault: entry.isDefault === true,
        offline: entry.offline === true,
        status: text_or(entry.status, "print_status_ready"),
        jobs: count_or_zero(entry.jobs),
      },
    ];
  });
}

// The `print_engine_status` reply; null (no engine box) without a kind.
export function read_engine_status(value: unknown): EngineStatus | null {
  if (!is_record(value) || typeof value.kind !== "string") return null;
  return {
    kind: value.kind as EngineStatus["kind"],
    silent: value.silent === true,
    pdfiumPath: text_or_null(value.pdfiumPath),
    sumatraPath: text_or_null(value.sumatraPath),
    hint: text_or(value.hint, ""),
  };
}

// The `list_print_jobs` reply; entries without an id are left out.
export function read_print_jobs(value: unknown): PrintJob[] {
  if (!Array.isArray(value)) return [];
  return value.filter(is_record).flatMap((entry) => {
    if (typeof entry.id !== "number") return [];
    return [
      {
        id: entry.id,
        createdAt: text_or(entry.createdAt, ""),
        kind: text_or(entry.kind, "label"),
        document: text_or(entry.document, ""),
        printer: text_or_null(entry.printer),
        copies: typeof entry.copies === "number" && Number.isFinite(entry.copies) ? entry.copies : 1,
        engine: text_or_null(entry.engine),
        status: text_or(entry.status, "error"),
        message: text_or_null(entry.message),
        reprintable: entry.reprintable === true,
      },
    ];
  });
}
