// Editing a JSON payload by path: every change copies the document and sets
// one path in it, creating missing objects (or lists where the next step is
// a position).
export type Path = readonly (string | number)[];
export type Json = unknown;

export function get_path(value: Json, path: Path): Json {
  let current = value;
  for (const step of path) {
    if (current === null || typeof current !== "object") return undefined;
    current = (current as Record<string | number, unknown>)[step];
  }
  return current;
}

export function set_path(value: Json, path: Path, next: Json): Json {
  if (path.length === 0) return next;
  const [step, ...rest] = path;
  const base: Json =
    value !== null && typeof value === "object"
      ? Array.isArray(value)
        ? [...value]
        : { ...(value as Record<string, unknown>) }
      : typeof step === "number"
        ? []
        : {};
  const holder = base as Record<string | number, unknown>;
  holder[step] = set_path(holder[step], rest, next);
  return base;
}

export const deep_copy = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T));

export const text_at = (value: Json, path: Path): string => {
  const found = get_path(value, path);
  return typeof found === "string" ? found : typeof found === "number" ? String(found) : "";
};

export const list_at = (value: Json, path: Path): unknown[] => {
  const found = get_path(value, path);
  return Array.isArray(found) ? found : [];
};

export const as_record = (value: unknown): Record<string, unknown> =>
  value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

// A local date-and-time field's value for a stored ISO time, and back.
export function local_input(iso: string): string {
  if (iso.trim() === "") return "";
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return "";
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

export function iso_from_local(local: string): string | null {
  if (local.trim() === "") return null;
  const date = new Date(local);
  return Number.isNaN(date.getTime()) ? null : date.toISOString();
}
