// Rules of the developer log panel: merging the application's and the
// interface's entries, the level chips, the filter and the stored hidden
// levels (`devTerminal.hiddenLevels`).
import type { LogEntry } from "./client_log";

export const LEVEL_ORDER = ["ERROR", "WARN", "INFO", "DEBUG", "TRACE"];
export const HIDDEN_LEVELS_KEY = "devTerminal.hiddenLevels";
export const POLL_MS = 750;

function time_of(entry: LogEntry): number {
  const at = Date.parse(entry.timestamp);
  return Number.isNaN(at) ? 0 : at;
}

// Both lists ordered by time stamp, oldest first (stable for equal times).
export function merge_entries(backend: readonly LogEntry[], frontend: readonly LogEntry[]): LogEntry[] {
  return [...backend, ...frontend]
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => time_of(a.entry) - time_of(b.entry) || a.index - b.index)
    .map(({ entry }) => entry);
}

function level_rank(level: string): number {
  const rank = LEVEL_ORDER.indexOf(level);
  return rank < 0 ? LEVEL_ORDER.length : rank;
}

// One chip per level present, in the level order, with its count.
export function level_chips(entries: readonly LogEntry[]): { level: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const entry of entries) counts.set(entry.level, (counts.get(entry.level) ?? 0) + 1);
  return [...counts.entries()]
    .sort((a, b) => level_rank(a[0]) - level_rank(b[0]) || a[0].localeCompare(b[0]))
    .map(([level, count]) => ({ level, count }));
}

export function filter_entries(entries: readonly LogEntry[], hidden: ReadonlySet<string>, search: string): LogEntry[] {
  const text = search.trim().toLowerCase();
  return entries.filter(
    (entry) =>
      !hidden.has(entry.level) && (text === "" || entry.message.toLowerCase().includes(text) || entry.target.toLowerCase().includes(text)),
  );
}

export function hidden_from_storage(value: string | null): Set<string> {
  try {
    const parsed: unknown = JSON.parse(value ?? "[]");
    return new Set(Array.isArray(parsed) ? parsed.filter((level): level is string => typeof level === "string") : []);
  } catch {
    return new Set();
  }
}

export function is_toggle_key(event: { ctrlKey: boolean; altKey: boolean; key: string }): boolean {
  return event.ctrlKey && event.altKey && event.key.toLowerCase() === "l";
}
