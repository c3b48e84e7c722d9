// The phone input of the registration form: a country picker (flag,
// calling code, searchable list) and the national number. Its value is the
// number in international form ("+" calling code and digits), or the empty
// text when no digit was typed. Country names come from the web view's own
// display names in the current language.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useLanguage } from "../i18n/language";
import { CountryFlag } from "./country_flag";

// Region code and calling code; Poland first as the default.
export const COUNTRIES: readonly [string, string][] = [
  ["PL", "48"],
  ["DE", "49"],
  ["CZ", "420"],
  ["SK", "421"],
  ["UA", "380"],
  ["LT", "370"],
  ["LV", "371"],
  ["EE", "372"],
  ["BY", "375"],
  ["GB", "44"],
  ["IE", "353"],
  ["FR", "33"],
  ["ES", "34"],
  ["PT", "351"],
  ["IT", "39"],
  ["NL", "31"],
  ["BE", "32"],
  ["LU", "352"],
  ["AT", "43"],
  ["CH", "41"],
  ["DK", "45"],
  ["SE", "46"],
  ["NO", "47"],
  ["FI", "358"],
  ["IS", "354"],
  ["HU", "36"],
  ["RO", "40"],
  ["BG", "359"],
  ["GR", "30"],
  ["HR", "385"],
  ["SI", "386"],
  ["RS", "381"],
  ["CY", "357"],
  ["MT", "356"],
  ["TR", "90"],
  ["US", "1"],
  ["CA", "1"],
  ["AU", "61"],
  ["IL", "972"],
  ["AE", "971"],
  ["CN", "86"],
  ["JP", "81"],
  ["IN", "91"],
  ["BR", "55"],
  ["MX", "52"],
];

export interface CountryEntry {
  region: string;
  code: string;
  name: string;
}

// Keeps a country whose name contains the text (ignoring case), or whose
// "+code" contains it, or whose code contains it with every "+" removed.
export function filter_countries(countries: readonly CountryEntry[], search: string): CountryEntry[] {
  const text = search.trim().toLowerCase();
  if (text === "") return [...countries];
  const bare = text.replace(/\+/g, "");
  return countries.filter(
    (country) =>
      country.name.toLowerCase().includes(text) || `+${country.code}`.includes(text) || (bare !== "" && country.code.includes(bare)),
  );
}

export function international_value(code: string, national: string): string {
  const digits = national.replace(/\D/g, "");
  return digits === "" ? "" : `+${code}${digits}`;
}

export function PhoneInput({ value, onChange, id }: { value: string; onChange: (value: string) => void; id?: string }) {
  const { language } = useLanguage();
  const countries = useMemo<CountryEntry[]>(() => {
    let names: Intl.DisplayNames | null = null;
    try {
      names = new Intl.DisplayNames([language === "en" ? "en-GB" : "pl-PL"], { type: "region" });
    } catch {
      names = null;
    }
    return COUNTRIES.map(([region, code]) => ({ region, code, name: names?.of(region) ?? region }));
  }, [language]);
  const [region, set_region] = useState("PL");
  const [national, set_national] = useState("");
  const [open, set_open] = useState(false);
  const [search, set_search] = useState("");
  const menu = useRef<HTMLDivElement>(null);
  const search_field = useRef<HTMLInputElement>(null);
  const selected = countries.find((country) => country.region === region) ?? countries[0];

  useEffect(() => {
    if (value === "") set_national("");
  }, [value]);

  useEffect(() => {
    if (!open) return;
    search_field.current?.focus();
    const outside = (event: MouseEvent) => {
      if (menu.current && !menu.current.contains(event.target as Node)) close();
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);

  function close() {
    set_open(false);
    set_search("");
  }

  function on_search_key(event: KeyboardEvent<HTMLInputElement>) {
    event.stopPropagation();
    if (event.key === "Escape") close();
    if (event.key === "Enter") event.preventDefault();
  }

  const shown = filter_countries(countries, search);
  return (
    <div className="phone-input" ref={menu}>
      <button
        type="button"
        className="phone-country"
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? close() : set_open(true))}
      >
        <CountryFlag region={selected.region} /> +{selected.code}{" "}
        <svg
          width="10"
          height="10"
          viewBox="0 0 24 24"
          fill="none"
          stroke="currentColor"
          strokeWidth="2.6"
          strokeLinecap="round"
          strokeLinejoin="round"
          aria-hidden="true"
        >
          <path d="m6 9 6 6 6-6" />
        </svg>
      </button>
      <input
        id={id}
        type="tel"
        inputMode="tel"
        autoComplete="tel-national"
        value={national}
        onChange={(event) => {
          set_national(event.target.value);
          onChange(international_value(selected.code, event.target.value));
        }}
      />
      {open && (
        <div className="phone-menu" onKeyDown={(event) => event.key === "Escape" && close()}>
          <input
            ref={search_field}
            className="phone-search"
            placeholder="Szukaj kraju lub kodu"
            value={search}
            onChange={(event) => set_search(event.target.value)}
            onKeyDown={on_search_key}
          />
          <ul role="listbox">
            {shown.length === 0 && <li className="phone-empty">Brak wynikow</li>}
            {shown.map((country) => (
              <li
                key={country.region}
                role="option"
                aria-selected={country.region === selected.region}
                className={country.region === selected.region ? "selected" : ""}
                onClick={() => {
                  set_region(country.region);
                  onChange(international_value(country.code, national));
                  close();
                }}
              >
                <CountryFlag region={country.region} /> +{country.code} {country.name}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
