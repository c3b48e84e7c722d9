import { describe, expect, it } from "vitest";
import { translate } from "../../i18n/dictionary";
import { error_note, failure_note, note, note_text, type Note } from "./note";

const in_language = (language: "pl" | "en") => (key: string, params?: Record<string, unknown>) => translate(language, key, params);

describe("note_text", () => {
  it.each<[string, Note | null, string, string]>([
    ["nothing", null, "", ""],
    ["a key", note("common_close"), "Zamknij", "Close"],
    [
      "a key with a parameter",
      note("int_connected_account", { account: "Sklep" }),
      "✓ Połączono konto: Sklep.",
      "✓ Connected account: Sklep.",
    ],
    // A failure naming a message key reads in the language of the moment, also inside another message.
    [
      "a failure inside a message",
      error_note("i18n:err_server_generic"),
      "Błąd: Błąd serwera. Spróbuj ponownie za chwilę.",
      "Error: Server error. Please try again in a moment.",
    ],
    [
      "a labelled failure as it came",
      failure_note("od_print_fail", "Drukarka offline"),
      "Nie udało się wydrukować etykiety: Drukarka offline",
      "Could not print the label: Drukarka offline",
    ],
    ["a failure without text takes its fallback", { failure: "", fallback: "common_loading" }, "Ładowanie…", "Loading…"],
  ])("%s", (_name, value, polish, english) => {
    expect(note_text(value, in_language("pl"))).toBe(polish);
    expect(note_text(value, in_language("en"))).toBe(english);
  });
});
