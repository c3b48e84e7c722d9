// The message dictionary: every visible text by message key, in Polish and
// English. Each section holds the keys of one prefix (or one view) in both
// languages; both dictionaries are complete. A key's value is its own name,
// so a key can travel as text (for example in a failure "i18n:" + key).
import { plural_pl } from "./plural";
import { common } from "./sections/common";
import { courier } from "./sections/courier";
import { errors } from "./sections/errors";
import { frame } from "./sections/frame";
import { integrations } from "./sections/integrations";
import { invoices } from "./sections/invoices";
import { offer_flows } from "./sections/offer_flows";
import { offers } from "./sections/offers";
import { order_details } from "./sections/order_details";
import { orders } from "./sections/orders";
import { print } from "./sections/print";
import { return_details } from "./sections/return_details";
import { returns } from "./sections/returns";
import { return_labels } from "./sections/return_labels";
import { settings } from "./sections/settings";
import { shipments } from "./sections/shipments";
import { shipping } from "./sections/shipping";
import { stats } from "./sections/stats";
import { sync } from "./sections/sync";
import { updates } from "./sections/updates";
import { warehouse } from "./sections/warehouse";
import { warehouse_map } from "./sections/warehouse_map";

const sections = [
  common,
  courier,
  errors,
  frame,
  integrations,
  invoices,
  offer_flows,
  offers,
  order_details,
  orders,
  print,
  return_details,
  returns,
  return_labels,
  settings,
  shipments,
  shipping,
  stats,
  sync,
  updates,
  warehouse,
  warehouse_map,
] as const;

type Section = (typeof sections)[number];
type KeysOf<S> = S extends { pl: infer P } ? keyof P : never;
export type MessageKey = KeysOf<Section> & string;
export type Language = "pl" | "en";
export type Dictionary = Record<MessageKey, string>;

function merge(language: Language): Dictionary {
  return Object.assign({}, ...sections.map((section) => section[language])) as Dictionary;
}

export const dictionaries: Record<Language, Dictionary> = { pl: merge("pl"), en: merge("en") };

const keys = new Set<string>(Object.keys(dictionaries.pl));

export function is_message_key(key: string): key is MessageKey {
  return keys.has(key);
}

export const message_keys: readonly MessageKey[] = [...keys] as MessageKey[];

// The key of a count's form for `n` by the Polish rule (plural.ts): a family
// is `stem_one`, `stem_few` and `stem_many` or the stem itself, and `key`
// may name any of them ("ord_count_many", "sync_done_detail"). English
// takes the `one` text for 1 and the others' for every other count.
export function count_key(key: string, n: number): MessageKey {
  const stem = key.replace(/_(one|few|many)$/, "");
  const many = keys.has(`${stem}_many`) ? `${stem}_many` : stem;
  return plural_pl(n, `${stem}_one`, `${stem}_few`, many) as MessageKey;
}

export interface LanguageEntry {
  code: Language;
  name_key: MessageKey;
}

// In the order of the language choice; each shows its flag (flags.tsx).
export const languages: readonly LanguageEntry[] = [
  { code: "pl", name_key: "lang_polish" },
  { code: "en", name_key: "lang_english" },
];

// The stored choice: "en" means English, anything else (or nothing) Polish.
export function language_from_storage(value: string | null): Language {
  return value === "en" ? "en" : "pl";
}

export function locale_for(language: Language): "pl-PL" | "en-GB" {
  return language === "en" ? "en-GB" : "pl-PL";
}

export type MessageParams = Record<string, unknown>;

// The key's text in the language, else in Polish, else the key itself; then
// each {name} with a value in params is replaced, the others stay as written.
export function translate(language: Language, key: string, params?: MessageParams): string {
  const text = (dictionaries[language] as Record<string, string>)[key] ?? (dictionaries.pl as Record<string, string>)[key] ?? key;
  if (!params) return text;
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(params, name) ? String(params[name]) : whole,
  );
}
