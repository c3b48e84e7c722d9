// The language provider: wraps the whole interface and gives every piece the
// current language, `set_language` and `t`. The choice is read from local
// storage (`lang`) once at start; changing it stores it and re-renders,
// and the page's `lang` follows it.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { read_key, write_key } from "../state/storage";
import { language_from_storage, locale_for, translate, type Language, type MessageParams } from "./dictionary";

const STORAGE_KEY = "lang";

export interface LanguageState {
  language: Language;
  locale: "pl-PL" | "en-GB";
  set_language: (code: Language) => void;
  t: (key: string, params?: MessageParams) => string;
}

function read_stored(): Language {
  return language_from_storage(read_key(STORAGE_KEY));
}

const LanguageContext = createContext<LanguageState | null>(null);

export function LanguageProvider({ children }: { children: ReactNode }) {
  const [language, set_state] = useState<Language>(read_stored);
  const set_language = useCallback((code: Language) => {
    // Storage may be unavailable; the choice still applies now.
    write_key(STORAGE_KEY, code);
    set_state(code);
  }, []);
  // The page speaks the interface's language (spelling, hyphenation, the
  // reader of a screen reader).
  useEffect(() => {
    document.documentElement.lang = language;
  }, [language]);
  const value = useMemo<LanguageState>(
    () => ({
      language,
      locale: locale_for(language),
      set_language,
      t: (key, params) => translate(language, key, params),
    }),
    [language, set_language],
  );
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

export function useLanguage(): LanguageState {
  const state = useContext(LanguageContext);
  if (!state) throw new Error("useLanguage outside LanguageProvider");
  return state;
}
