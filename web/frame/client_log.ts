// The interface's own log: the newest 500 entries, their listeners, and
// capturing of console calls, uncaught window errors and unhandled promise
// rejections. Every ERROR entry is sent to the application's client error
// reports with credentials and e-mail addresses removed first (the
// application redacts again; nothing relies on one side alone). A failing
// report is ignored, so it never produces another report.
import { report_client_error, type ClientErrorRecord } from "./api";
import type { LogLevel, LogEntry } from "../state/records";
export type { LogLevel, LogEntry } from "../state/records";

export type LogListener = (entries: LogEntry[]) => void;

export const CLIENT_LOG_LIMIT = 500;

let entries: LogEntry[] = [];
const listeners = new Set<LogListener>();
let installed = false;
let now: () => Date = () => new Date();
let report: (record: ClientErrorRecord) => Promise<unknown> = report_client_error;

const SECRET_NAME = String.raw`[A-Za-z0-9_.-]*(?:password|passwd|secret|token|authorization|api[_-]?key)[A-Za-z0-9_.-]*`;
const SECRET_JSON = new RegExp(String.raw`(\\?"${SECRET_NAME}\\?"\s*:\s*)(\\?")(?:[^"\\]|\\.)*?\2`, "gi");
const SECRET_PAIR = new RegExp(String.raw`(\b${SECRET_NAME}\s*[=:]\s*)(?!\[redacted\]|Bearer\b)[^\s&,;"']+`, "gi");
const BEARER = /\b(Bearer\s+)[A-Za-z0-9._~+/=-]+/g;
const EMAIL = /[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}/g;
// A long run of letters and digits that holds both: a token or a key.
const LONG_TOKEN = /\b(?=[A-Za-z0-9_-]*\d)(?=[A-Za-z0-9_-]*[A-Za-z])[A-Za-z0-9_-]{24,}\b/g;

export function redact_report(text: string): string {
  return text
    .replace(SECRET_JSON, (_whole, head: string, quote: string) => `${head}${quote}[redacted]${quote}`)
    .replace(BEARER, "$1[redacted]")
    .replace(SECRET_PAIR, "$1[redacted]")
    .replace(EMAIL, "[email]")
    .replace(LONG_TOKEN, "[redacted]");
}

function value_text(value: unknown): string {
  if (value instanceof Error) return value.stack || value.message;
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    return json === undefined ? String(value) : json;
  } catch {
    return String(value);
  }
}

function record(level: string, target: string, values: unknown[]): void {
  const entry: LogEntry = { timestamp: now().toISOString(), level, target, message: values.map(value_text).join(" ") };
  entries.push(entry);
  if (entries.length > CLIENT_LOG_LIMIT) entries = entries.slice(entries.length - CLIENT_LOG_LIMIT);
  const copy = [...entries];
  for (const listener of [...listeners]) {
    try {
      listener([...copy]);
    } catch {
      // One listener's failure does not stop the others.
    }
  }
  if (level === "ERROR") {
    const error = values.find((value): value is Error => value instanceof Error);
    try {
      report({
        level: "ERROR",
        target,
        message: redact_report(entry.message),
        stack: error?.stack ? redact_report(error.stack) : null,
      }).catch(() => {});
    } catch {
      // Reporting failures are ignored.
    }
  }
}

function install(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  const wrap = (name: "error" | "warn" | "info", level: LogLevel) => {
    const original = console[name].bind(console);
    console[name] = (...values: unknown[]) => {
      record(level, "frontend.console", values);
      original(...values);
    };
  };
  wrap("error", "ERROR");
  wrap("warn", "WARN");
  wrap("info", "INFO");
  window.addEventListener("error", (event) => {
    const where = [event.filename, event.lineno, event.colno].join(":");
    record(
      "ERROR",
      "frontend.window",
      [event.message, where, event.error].filter((value) => value !== undefined && value !== null),
    );
  });
  window.addEventListener("unhandledrejection", (event) => record("ERROR", "frontend.promise", [event.reason]));
}

export function log_event(level: LogLevel, target: string, ...values: unknown[]): void {
  install();
  record(level, target, values);
}

export function subscribe_client_log(listener: LogListener): () => void {
  install();
  listeners.add(listener);
  listener([...entries]);
  return () => {
    listeners.delete(listener);
  };
}

export function clear_client_log(): void {
  entries = [];
  for (const listener of [...listeners]) listener([]);
}

// For tests: the clock, the report sender and an empty log.
export function reset_client_log_for_test(clock?: () => Date, sender?: (record: ClientErrorRecord) => Promise<unknown>): void {
  entries = [];
  listeners.clear();
  if (clock) now = clock;
  if (sender) report = sender;
}
