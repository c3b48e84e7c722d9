// The Allegro offer editor's model: the tabs, the fixed choices, the
// parameter definitions and rows, and the required-field check.
import { has_content } from "../description/description_html";
import { as_record, get_path, list_at, text_at, type Json } from "./payload";
import { count_key } from "../../i18n/dictionary";

export const TABS = ["MAIN", "MEDIA", "PRODUCT", "GPSR", "SALE", "DELIVERY", "MARKETS", "ADVANCED"] as const;
export type Tab = (typeof TABS)[number];
export const TAB_LABEL: Record<Tab, string> = {
  MAIN: "offer_tab_main",
  MEDIA: "offer_tab_media",
  PRODUCT: "offer_tab_product",
  GPSR: "offer_tab_gpsr",
  SALE: "offer_tab_sale",
  DELIVERY: "offer_tab_delivery",
  MARKETS: "offer_tab_markets",
  ADVANCED: "offer_tab_advanced",
};

export interface ParameterDefinition {
  id: string;
  name?: string;
  required?: boolean;
  unit?: string;
  type?: string;
  dictionary?: unknown[];
  values?: unknown[];
  restrictions?: { multipleChoices?: boolean; range?: boolean };
  options?: { multipleChoices?: boolean; describesProduct?: boolean };
}

export interface ParameterRow {
  id: string;
  name?: string;
  values?: string[];
  valuesIds?: string[];
  rangeValue?: { from?: string; to?: string };
}

export function definitions(context: Record<string, unknown>): ParameterDefinition[] {
  return (Array.isArray(context.categoryParameters) ? context.categoryParameters : [])
    .map(as_record)
    .filter((entry) => typeof entry.id === "string" || typeof entry.id === "number")
    .map((entry) => ({ ...entry, id: String(entry.id) }) as ParameterDefinition);
}

export const product_definitions = (all: ParameterDefinition[]) => all.filter((d) => d.options?.describesProduct !== false);
export const offer_definitions = (all: ParameterDefinition[]) => all.filter((d) => d.options?.describesProduct !== true);

export interface ValueOption {
  id: string;
  label: string;
}

export function value_options(definition: ParameterDefinition): ValueOption[] {
  const source = definition.dictionary && definition.dictionary.length > 0 ? definition.dictionary : (definition.values ?? []);
  return source
    .map(as_record)
    .map((entry) => {
      const id = entry.id === undefined || entry.id === null ? "" : String(entry.id);
      const label = [entry.value, entry.name, entry.label].find((text) => typeof text === "string" && text !== "") as string | undefined;
      return { id, label: label ?? id };
    })
    .filter((option) => option.id !== "" && option.label !== "");
}

export function row_has_value(row: ParameterRow | undefined): boolean {
  if (!row) return false;
  return (
    (row.values ?? []).some((text) => String(text).trim() !== "") ||
    (row.valuesIds ?? []).some((id) => String(id).trim() !== "") ||
    String(row.rangeValue?.from ?? "").trim() !== "" ||
    String(row.rangeValue?.to ?? "").trim() !== ""
  );
}

export function row_value_text(row: ParameterRow): string {
  const range = row.rangeValue;
  if (range && (String(range.from ?? "").trim() !== "" || String(range.to ?? "").trim() !== ""))
    return [range.from, range.to].filter((end) => String(end ?? "").trim() !== "").join(" - ");
  if ((row.values ?? []).length > 0) return (row.values ?? []).join(", ");
  return (row.valuesIds ?? []).join(", ");
}

const number_of = (value: Json): number => {
  if (typeof value === "number") return value;
  if (typeof value === "string" && value.trim() !== "") return Number(value.replace(",", "."));
  return Number.NaN;
};

export interface CheckTexts {
  t: (key: string) => string;
}

// The labels of the fields Allegro requires that are not filled, each once,
// in the order of the check.
export function required_findings(payload: Json, parameters: ParameterDefinition[], t: (key: string) => string): string[] {
  const found: string[] = [];
  const add = (label: string) => {
    if (!found.includes(label)) found.push(label);
  };
  if (text_at(payload, ["name"]).trim().length < 12) add(t("offer_field_title"));
  if (text_at(payload, ["category", "id"]).trim() === "") add(t("offer_field_category"));
  const price = number_of(get_path(payload, ["sellingMode", "price", "amount"]));
  if (!Number.isFinite(price) || price < 1) add(t("offer_field_price"));
  if (text_at(payload, ["sellingMode", "price", "currency"]).trim() === "") add(t("offer_field_currency"));
  const stock_raw = get_path(payload, ["stock", "available"]);
  const stock = stock_raw === undefined || stock_raw === null ? 0 : number_of(stock_raw);
  if (!Number.isInteger(stock) || stock < 0) add(t("offer_field_stock"));
  const images = list_at(payload, ["images"]).filter((url) => typeof url === "string" && url.trim() !== "");
  if (images.length === 0 || list_at(payload, ["images"]).length > 16) add(t("offer_images"));
  if (!has_content(get_path(payload, ["description", "sections"]))) add(t("offer_field_description"));
  const products = list_at(payload, ["productSet"]).map(as_record);
  if (
    products.length === 0 ||
    products.some((entry) => text_at(entry, ["product", "id"]).trim() === "" && text_at(entry, ["product", "name"]).trim() === "")
  )
    add(t("offer_product_name"));
  if (products.some((entry) => !(number_of(get_path(entry, ["quantity", "value"])) >= 1))) add(t("offer_product_quantity"));
  if (text_at(payload, ["sellingMode", "format"]) === "AUCTION") {
    const starting = number_of(get_path(payload, ["sellingMode", "startingPrice", "amount"]));
    if (!Number.isFinite(starting) || starting <= 0) add(t("offer_starting_price"));
  }
  for (const entry of products) {
    const safety = as_record(entry.safetyInformation);
    if (safety.type === "ATTACHMENTS") {
      if (!list_at(safety, ["attachments"]).some((item) => text_at(item, ["id"]).trim() !== "")) add(t("offer_safety_description"));
    } else if (text_at(safety, ["description"]).trim() === "") add(t("offer_safety_description"));
  }
  if (text_at(payload, ["delivery", "shippingRates", "id"]).trim() === "") add(t("offer_shipping_rate_name"));
  if (text_at(payload, ["afterSalesServices", "returnPolicy", "id"]).trim() === "") add(t("offer_return_policy"));
  if (text_at(payload, ["afterSalesServices", "impliedWarranty", "id"]).trim() === "") add(t("offer_implied_warranty"));
  if (text_at(payload, ["location", "city"]).trim() === "") add(t("offer_location_city"));
  if (text_at(payload, ["location", "postCode"]).trim() === "") add(t("offer_location_post_code"));
  if (text_at(payload, ["location", "countryCode"]).trim() === "") add(t("offer_location_country"));
  if (text_at(payload, ["location", "province"]).trim() === "") add(t("offer_location_province"));
  const required_products = product_definitions(parameters).filter((d) => d.required);
  products.forEach((entry, index) => {
    const rows = list_at(entry, ["product", "parameters"]).map(as_record) as unknown as ParameterRow[];
    for (const definition of required_products) {
      if (row_has_value(rows.find((row) => String(row.id) === definition.id))) continue;
      const name = definition.name || definition.id;
      add(products.length > 1 ? `${t("offer_product")} ${index + 1}: ${name}` : name);
    }
  });
  const offer_rows = list_at(payload, ["parameters"]).map(as_record) as unknown as ParameterRow[];
  for (const definition of offer_definitions(parameters).filter((d) => d.required))
    if (!row_has_value(offer_rows.find((row) => String(row.id) === definition.id))) add(definition.name || definition.id);
  return found;
}

export interface Resource {
  id: string;
  name: string;
}

export function resources(context: Record<string, unknown>, key: string): Resource[] {
  return (Array.isArray(context[key]) ? (context[key] as unknown[]) : [])
    .map(as_record)
    .map((entry) => {
      const id = entry.id === undefined || entry.id === null ? "" : String(entry.id);
      const name = [entry.name, entry.label].find((text) => typeof text === "string" && text !== "") as string | undefined;
      return { id, name: name ?? id };
    })
    .filter((entry) => entry.id !== "" && entry.name !== "");
}

export const LANGUAGES = ["pl-PL", "en-US", "cs-CZ", "sk-SK", "hu-HU", "uk-UA"];
export const MESSAGE_MODES: [string, string][] = [
  ["OPTIONAL", "offer_message_optional"],
  ["REQUIRED", "offer_message_required"],
  ["HIDDEN", "offer_message_hidden"],
];
export const FORMATS: [string, string][] = [
  ["BUY_NOW", "offer_format_buy_now"],
  ["AUCTION", "offer_format_auction"],
  ["ADVERTISEMENT", "offer_format_advertisement"],
];
export const CURRENCIES = ["PLN", "CZK", "EUR", "HUF"];
export const UNITS: [string, string][] = [
  ["UNIT", "offer_unit_unit"],
  ["PAIR", "offer_unit_pair"],
  ["SET", "offer_unit_set"],
];
export const INVOICES: [string, string][] = [
  ["VAT", "offer_invoice_vat"],
  ["VAT_MARGIN", "offer_invoice_vat_margin"],
  ["WITHOUT_VAT", "offer_invoice_without_vat"],
  ["NO_INVOICE", "offer_invoice_none"],
];
export const PUBLICATION: [string, string][] = [
  ["INACTIVE", "offer_publication_inactive"],
  ["ACTIVE", "offer_publication_active"],
  ["ENDED", "offer_publication_ended"],
];
export const DURATIONS = ["", "P3D", "P5D", "P7D", "P10D", "P20D", "P30D"];
export const HANDLING = ["PT0S", "PT24H", "P2D", "P3D", "P4D", "P5D", "P7D", "P10D", "P14D", "P21D", "P30D", "P60D"];
export const COUNTRIES = [
  "PL",
  "CZ",
  "SK",
  "HU",
  "DE",
  "AT",
  "BE",
  "BG",
  "HR",
  "CY",
  "DK",
  "EE",
  "FI",
  "FR",
  "GR",
  "ES",
  "IE",
  "IT",
  "LT",
  "LU",
  "LV",
  "MT",
  "NL",
  "PT",
  "RO",
  "SE",
  "SI",
];
export const PROVINCES = [
  "",
  "DOLNOSLASKIE",
  "KUJAWSKO_POMORSKIE",
  "LUBELSKIE",
  "LUBUSKIE",
  "LODZKIE",
  "MALOPOLSKIE",
  "MAZOWIECKIE",
  "OPOLSKIE",
  "PODKARPACKIE",
  "PODLASKIE",
  "POMORSKIE",
  "SLASKIE",
  "SWIETOKRZYSKIE",
  "WARMINSKO_MAZURSKIE",
  "WIELKOPOLSKIE",
  "ZACHODNIOPOMORSKIE",
];

// The codes are written without Polish letters; the names are the
// voivodeships' own.
const PROVINCE_NAMES: Readonly<Record<string, string>> = {
  DOLNOSLASKIE: "Dolnośląskie",
  KUJAWSKO_POMORSKIE: "Kujawsko-pomorskie",
  LUBELSKIE: "Lubelskie",
  LUBUSKIE: "Lubuskie",
  LODZKIE: "Łódzkie",
  MALOPOLSKIE: "Małopolskie",
  MAZOWIECKIE: "Mazowieckie",
  OPOLSKIE: "Opolskie",
  PODKARPACKIE: "Podkarpackie",
  PODLASKIE: "Podlaskie",
  POMORSKIE: "Pomorskie",
  SLASKIE: "Śląskie",
  SWIETOKRZYSKIE: "Świętokrzyskie",
  WARMINSKO_MAZURSKIE: "Warmińsko-mazurskie",
  WIELKOPOLSKIE: "Wielkopolskie",
  ZACHODNIOPOMORSKIE: "Zachodniopomorskie",
};

export function province_label(code: string): string {
  const known = PROVINCE_NAMES[code];
  if (known) return known;
  const text = code.toLocaleLowerCase("pl-PL").replace(/_/g, " ");
  return text.charAt(0).toLocaleUpperCase("pl-PL") + text.slice(1);
}

let regions: Intl.DisplayNames | null = null;
export function country_label(code: string): string {
  try {
    regions ??= new Intl.DisplayNames(["pl"], { type: "region" });
    const name = regions.of(code);
    return name && name !== code ? `${name} (${code})` : code;
  } catch {
    return code;
  }
}

// A listing duration ("P10D") as its count of days: "10 dni", "1 dzień".
export function duration_text(code: string, t: (key: string) => string): string {
  const days = /\d+/.exec(code)?.[0];
  return days === undefined
    ? t("offer_duration_days").replace("{n}", code)
    : t(count_key("offer_duration_days", Number(days))).replace("{n}", days);
}

export function handling_label(code: string, t: (key: string) => string): string {
  if (code === "PT0S") return t("offer_handling_immediate");
  if (code === "PT24H") return t("offer_handling_one_day");
  const days = /\d+/.exec(code)?.[0];
  return days === undefined
    ? t("offer_handling_days").replace("{n}", code)
    : t(count_key("offer_handling_days", Number(days))).replace("{n}", days);
}

export function with_stored(list: readonly string[], value: string): string[] {
  return value !== "" && !list.includes(value) ? [value, ...list] : [...list];
}
