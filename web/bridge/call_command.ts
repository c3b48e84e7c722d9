// The one call path from the interface to the application. A failing call
// is classified; a failure of class "unauthorized" or "unavailable" notifies
// the registered listeners at most once per 3000 ms (shared by all calls);
// the caller always sees the failure value unchanged.
//
// "unavailable" means the account server could not be reached at all. A
// generic answer of a server that did answer ("err_server_generic") is no
// outage: it has no class, so it stays with the action that failed and is
// shown where that action was. Only the session check reads it as an outage
// (is_session_outage), because without an identity no view can show it.
import { is_message_key, type MessageKey } from "../i18n/dictionary";
import { transport, type CommandArgs } from "./transport";

export type ErrorClass = "unauthorized" | "unavailable";
export type ErrorClassListener = (error_class: ErrorClass) => void;

export const NOTIFY_GAP_MS = 3000;

const listeners = new Set<ErrorClassListener>();
let last_notified_at = 0;
let now: () => number = () => Date.now();

// The text of a failure: a text itself, an error object's text message, or
// the value converted to text (nothing gives the empty text).
export function failure_text(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure !== null && typeof failure === "object") {
    const message = (failure as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  if (failure === undefined || failure === null) return "";
  return String(failure);
}

function strip_i18n(text: string): string {
  const trimmed = text.trim();
  return trimmed.startsWith("i18n:") ? trimmed.slice(5).trim() : trimmed;
}

const UNAVAILABLE_PHRASES = ["brak połączenia", "niedostępn", "chwilowo", "server unavailable", "can't reach"];

// The class named by the account server's own failure codes, else none.
function classify_server_code(code: string): ErrorClass | null {
  if (code === "err_server_unauthorized" || code === "err_server_no_session") return "unauthorized";
  if (code === "err_server_unavailable") return "unavailable";
  return null;
}

export function classify_command_error(failure: unknown): ErrorClass | null {
  const code = strip_i18n(failure_text(failure));
  const by_code = classify_server_code(code);
  if (by_code) return by_code;
  const lower = code.toLowerCase();
  if (UNAVAILABLE_PHRASES.some((phrase) => lower.includes(phrase))) return "unavailable";
  return null;
}

// A failure of the session's identity request that shows the services-
// unavailable screen: an outage, or a generic answer of the account server.
export function is_session_outage(failure: unknown): boolean {
  return classify_command_error(failure) === "unavailable" || strip_i18n(failure_text(failure)) === "err_server_generic";
}

function notify(error_class: ErrorClass): void {
  const at = now();
  if (at - last_notified_at < NOTIFY_GAP_MS) return;
  last_notified_at = at;
  for (const listener of [...listeners]) {
    try {
      listener(error_class);
    } catch {
      // A listener's failure does not stop the others.
    }
  }
}

// Registers a listener; returns the function that removes it.
export function on_command_error_class(listener: ErrorClassListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export interface CallOptions {
  // The command fails with texts of its own (a marketplace's answer quoted
  // in a plain sentence, such as "Usługa chwilowo niedostępna"): such a text
  // says nothing about the account server, so only the account server's own
  // failure codes classify the failure, and the caller shows it in place.
  readonly own_failure_text?: boolean;
  // Reserved for per-call options of the shell's script interface.
  readonly [name: string]: unknown;
}

export async function call_command<T = unknown>(name: string, args: CommandArgs = {}, options?: CallOptions): Promise<T> {
  try {
    return (await transport().invoke(name, args)) as T;
  } catch (failure) {
    const error_class = options?.own_failure_text
      ? classify_server_code(strip_i18n(failure_text(failure)))
      : classify_command_error(failure);
    if (error_class) notify(error_class);
    throw failure;
  }
}

function cleaned_text(failure: unknown): string {
  return failure_text(failure)
    .replace(/^error:\s*/i, "")
    .trim();
}

// The message key a failure names ("i18n:" and the key, or the key alone),
// else null.
export function failure_key(failure: unknown): MessageKey | null {
  const key = strip_i18n(cleaned_text(failure));
  return is_message_key(key) ? key : null;
}

// The message to show for a failure: the localised sentence when the
// failure names a message key, otherwise the cleaned text as it came.
export function error_text(failure: unknown, t: (key: string) => string): string {
  const key = failure_key(failure);
  return key ? t(key) : cleaned_text(failure);
}

// For tests: the clock and the registry's state.
export function reset_command_errors_for_test(clock?: () => number): void {
  listeners.clear();
  last_notified_at = 0;
  now = clock ?? (() => Date.now());
}
