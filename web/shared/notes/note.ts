// A message of an action as data, rendered in the language of the moment.
// Views keep a Note, never a finished text: switching the language re-renders
// it, and a failure keeps its value until shown (error_text reads it then).
//
//   { key, params }            a message key; a parameter may itself be a Note
//   { failure, label, fallback } a failure's text (error_text), after
//                              "label: " when a label key is given, or the
//                              fallback key's text when the failure has none
import { error_text } from "../../bridge/call_command";

export type NoteParam = string | number | Note;

export type Note =
  | { readonly key: string; readonly params?: Readonly<Record<string, NoteParam>> }
  | { readonly failure: unknown; readonly label?: string; readonly fallback?: string };

type Translate = (key: string, params?: Record<string, unknown>) => string;

export const note = (key: string, params?: Record<string, NoteParam>): Note => (params ? { key, params } : { key });

// "Błąd: " and the failure's text, the form of a failed connect flow.
export const error_note = (failure: unknown): Note => ({ key: "common_error_with_message", params: { message: { failure } } });

// "label: " and the failure's text, the form of a failed action's alert.
export const failure_note = (label: string, failure: unknown): Note => ({ failure, label });

export function note_text(value: Note | null | undefined, t: Translate): string {
  if (!value) return "";
  if ("key" in value) {
    if (!value.params) return t(value.key);
    const params: Record<string, unknown> = {};
    for (const [name, param] of Object.entries(value.params)) params[name] = typeof param === "object" ? note_text(param, t) : param;
    return t(value.key, params);
  }
  const text = error_text(value.failure, t) || (value.fallback ? t(value.fallback) : "");
  return value.label ? `${t(value.label)}: ${text}` : text;
}
