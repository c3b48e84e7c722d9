// What the shipment form offers: its tabs by marketplace, the InPost
// services and locker sizes, Erli's shipping types and the carriers for
// marking an Erli order shipped. Labels are fixed texts where the carriers
// name the service themselves, message keys where the interface words it.

export type Source = "erli" | "inpost_merchant" | "allegro";
export type TabKey = "erli" | "manual" | "allegro" | "inpost_paczkomat" | "inpost_kurier" | "inne";

// A tab's label: a message key, or the carrier's own words.
export type Label = { key: string } | { text: string };

export const TAB_LABELS: Record<TabKey, Label> = {
  erli: { key: "ship_tab_erli" },
  manual: { key: "ship_tab_manual" },
  allegro: { key: "ship_tab_allegro" },
  inpost_paczkomat: { key: "ship_tab_inpost_locker" },
  inpost_kurier: { key: "ship_tab_inpost_courier" },
  inne: { key: "ship_tab_other" },
};

export const TABS_BY_SOURCE: Record<Source, readonly TabKey[]> = {
  erli: ["erli", "manual"],
  inpost_merchant: ["inpost_paczkomat", "inpost_kurier"],
  allegro: ["allegro", "inpost_paczkomat", "inpost_kurier", "inne"],
};

export const SOURCE_BADGES: Record<Source, string> = { erli: "Erli", inpost_merchant: "InPost Merchant", allegro: "Allegro" };

// `label` is the Polish name, `en` the English one where the interface
// words the service itself (Allegro's and InPost's own names have none).
export interface ServiceOption {
  code: string;
  label: string;
  en?: string;
}

export function service_text(service: { label: string; en?: string }, language: "pl" | "en"): string {
  return language === "en" && service.en ? service.en : service.label;
}

export const COURIER_SERVICES: readonly ServiceOption[] = [
  { code: "inpost_courier_standard", label: "Przesyłka kurierska standardowa", en: "Standard courier parcel" },
  { code: "inpost_courier_express_1000", label: "Przesyłka kurierska z doręczeniem do 10:00", en: "Courier parcel delivered by 10:00" },
  { code: "inpost_courier_express_1200", label: "Przesyłka kurierska z doręczeniem do 12:00", en: "Courier parcel delivered by 12:00" },
  { code: "inpost_courier_express_1700", label: "Przesyłka kurierska z doręczeniem do 17:00", en: "Courier parcel delivered by 17:00" },
  { code: "inpost_courier_palette", label: "Przesyłka kurierska Paleta Standard", en: "Courier parcel Paleta Standard" },
  { code: "inpost_courier_esmartmix", label: "Przesyłka kurierska eSmartMIX", en: "Courier parcel eSmartMIX" },
];

// `allegro`: the services of Allegro's InPost contract, which only an Allegro
// order can be sent with.
export const LOCKER_SERVICE_GROUPS: readonly { group: string; en: string; allegro: boolean; services: readonly ServiceOption[] }[] = [
  {
    group: "Paczkomaty 24/7",
    en: "Parcel Lockers 24/7",
    allegro: false,
    services: [
      { code: "inpost_locker_standard", label: "Paczkomaty 24/7 — Przesyłka standardowa", en: "Parcel Lockers 24/7 — Standard parcel" },
      { code: "inpost_locker_economy", label: "Paczkomaty 24/7 — Przesyłka ekonomiczna", en: "Parcel Lockers 24/7 — Economy parcel" },
    ],
  },
  {
    group: "Przesyłki Allegro InPost",
    en: "Allegro InPost parcels",
    allegro: true,
    services: [
      { code: "inpost_locker_allegro", label: "Allegro Paczkomaty 24/7 InPost" },
      { code: "allegro_inpost_mini", label: "Allegro miniKurier24 InPost" },
      { code: "inpost_courier_allegro", label: "Allegro Kurier24 InPost" },
      { code: "inpost_courier_c2c", label: "InPost Kurier Standard (C2C)" },
      { code: "inpost_locker_pass_thru", label: "Przesyłka paczkomatowa 'Podaj Dalej'", en: "Locker parcel 'Podaj Dalej'" },
      { code: "inpost_returns_standard", label: "InPost Szybkie Zwroty" },
    ],
  },
];

// The locker services offered for an order: Allegro's InPost services only
// for an Allegro order.
export function locker_groups_for(source: Source): typeof LOCKER_SERVICE_GROUPS {
  return LOCKER_SERVICE_GROUPS.filter((group) => source === "allegro" || !group.allegro);
}

export function is_locker_service(code: string): boolean {
  return code.includes("locker") || code.includes("pass_thru");
}

export type LockerSize = "small" | "medium" | "large";

export const LOCKER_SIZES: readonly { value: LockerSize; key: string; length: number; width: number; height: number }[] = [
  { value: "small", key: "ship_size_a", length: 64, width: 38, height: 8 },
  { value: "medium", key: "ship_size_b", length: 64, width: 38, height: 19 },
  { value: "large", key: "ship_size_c", length: 64, width: 38, height: 41 },
];

export const ERLI_SHIPPING_TYPES: readonly { group: string; value: string; label: string }[] = [
  ["InPost", "erliPaczkomat", "Paczkomat InPost 24/7"],
  ["InPost", "erliKurier24InPost10kg", "Kurier24 InPost do 10 kg"],
  ["InPost", "erliKurier24InPost15kg", "Kurier24 InPost do 15 kg"],
  ["InPost", "erliKurier24InPost20kg", "Kurier24 InPost do 20 kg"],
  ["InPost", "erliKurier24InPost30kg", "Kurier24 InPost do 30 kg"],
  ["InPost", "erliKurier24InPost40kg", "Kurier24 InPost do 40 kg"],
  ["InPost", "erliKurier24InPost50kg", "Kurier24 InPost do 50 kg"],
  ["ORLEN Paczka", "erliOrlenPaczkaS", "ORLEN Paczka S"],
  ["ORLEN Paczka", "erliOrlenPaczkaM", "ORLEN Paczka M"],
  ["ORLEN Paczka", "erliOrlenPaczkaL", "ORLEN Paczka L"],
  ["DHL", "erliDHLPunktyOdbioru5kg", "DHL Punkty Odbioru do 5 kg"],
  ["DHL", "erliDHLPunktyOdbioru10kg", "DHL Punkty Odbioru do 10 kg"],
  ["DHL", "erliDHLPunktyOdbioru25kg", "DHL Punkty Odbioru do 25 kg"],
  ["DHL", "erliDHL5kg", "DHL Kurier do 5 kg"],
  ["DHL", "erliDHL10kg", "DHL Kurier do 10 kg"],
  ["DHL", "erliDHL20kg", "DHL Kurier do 20 kg"],
  ["DHL", "erliDHL32kg", "DHL Kurier do 32 kg"],
  ["DPD", "erliDPDKurier5kg", "DPD Kurier do 5 kg"],
  ["DPD", "erliDPDKurier10kg", "DPD Kurier do 10 kg"],
  ["DPD", "erliDPDKurier15kg", "DPD Kurier do 15 kg"],
  ["DPD", "erliDPDKurier20kg", "DPD Kurier do 20 kg"],
  ["DPD", "erliDPDKurier25kg", "DPD Kurier do 25 kg"],
  ["DPD", "erliDPDKurier31,5kg", "DPD Kurier do 31,5 kg"],
  ["DPD", "erliDPDKurier40kg", "DPD Kurier do 40 kg"],
  ["DPD", "erliDPDKurier50kg", "DPD Kurier do 50 kg"],
  ["Pocztex – punkty", "erliPocztexPunktyS", "Pocztex Punkty S"],
  ["Pocztex – punkty", "erliPocztexPunktyM", "Pocztex Punkty M"],
  ["Pocztex – punkty", "erliPocztexPunktyL", "Pocztex Punkty L"],
  ["Pocztex – punkty", "erliPocztexPunktyXL", "Pocztex Punkty XL"],
  ["Pocztex – kurier", "erliPocztexKurierS", "Pocztex Kurier S"],
  ["Pocztex – kurier", "erliPocztexKurierM", "Pocztex Kurier M"],
  ["Pocztex – kurier", "erliPocztexKurierL", "Pocztex Kurier L"],
  ["Pocztex – kurier", "erliPocztexKurierXL", "Pocztex Kurier XL"],
  ["Pocztex – kurier", "erliPocztexKurier2XL", "Pocztex Kurier 2XL"],
].map(([group, value, label]) => ({ group, value, label }));

export const ERLI_VENDORS: readonly { value: string; label: Label }[] = [
  { value: "inpost", label: { text: "InPost" } },
  { value: "dpd", label: { text: "DPD" } },
  { value: "dhl", label: { text: "DHL" } },
  { value: "ups", label: { text: "UPS" } },
  { value: "gls", label: { text: "GLS" } },
  { value: "pocztaPolska", label: { text: "Poczta Polska" } },
  { value: "ruch", label: { text: "ORLEN Paczka / Ruch" } },
  { value: "fedex", label: { text: "FedEx" } },
  { value: "ownTransport", label: { key: "ship_vendor_own" } },
  { value: "selfPickup", label: { key: "ship_vendor_pickup" } },
  { value: "other", label: { key: "ship_vendor_other" } },
];

export const DEFAULT_ERLI_VENDOR = "dpd";

// The extra services of a ShipX shipment, in the order they are sent.
export const EXTRA_SERVICES: readonly { value: ExtraService; key: string; courier_only: boolean }[] = [
  { value: "sms", key: "ship_sms", courier_only: false },
  { value: "email", key: "ship_email", courier_only: false },
  { value: "saturday", key: "ship_saturday", courier_only: true },
  { value: "rod", key: "ship_rod", courier_only: true },
  { value: "rl", key: "ship_return_label", courier_only: false },
];

export type ExtraService = "sms" | "email" | "saturday" | "rod" | "rl";
