// The seller profile form (`save_invoice_seller_profile`'s input, twenty
// keys in order), its checks, and which profile and connection the dialog shows.
import type { KsefConnection, SellerProfile } from "./api";

export interface ProfileForm {
  id?: string;
  displayName: string;
  legalName: string;
  nip: string;
  street: string;
  postCode: string;
  city: string;
  country: string;
  email: string;
  phone: string;
  bankAccount: string;
  bankSwift: string;
  krs: string;
  regon: string;
  bdo: string;
  issuePlace: string;
  numberingPrefix: string;
  active: boolean;
  ksefConnectionId?: string;
  ksefEnvironment: string;
}

const TEXT_KEYS = [
  "displayName",
  "legalName",
  "nip",
  "street",
  "postCode",
  "city",
  "country",
  "email",
  "phone",
  "bankAccount",
  "bankSwift",
  "krs",
  "regon",
  "bdo",
  "issuePlace",
  "numberingPrefix",
] as const;

export function blank_profile_form(): ProfileForm {
  return {
    displayName: "",
    legalName: "",
    nip: "",
    street: "",
    postCode: "",
    city: "",
    country: "PL",
    email: "",
    phone: "",
    bankAccount: "",
    bankSwift: "",
    krs: "",
    regon: "",
    bdo: "",
    issuePlace: "",
    numberingPrefix: "FV",
    active: true,
    ksefEnvironment: "TEST",
  };
}

export function profile_form_of(profile: SellerProfile): ProfileForm {
  const form: ProfileForm = { ...blank_profile_form(), id: profile.id, active: profile.active === true };
  for (const key of TEXT_KEYS) form[key] = typeof profile[key] === "string" ? (profile[key] as string) : "";
  if (profile.ksefConnectionId) form.ksefConnectionId = profile.ksefConnectionId;
  form.ksefEnvironment = profile.ksefEnvironment || "TEST";
  return form;
}

export function profile_form_valid(form: ProfileForm): boolean {
  const filled = (x: string) => x.trim() !== "";
  return (
    [form.displayName, form.legalName, form.street, form.postCode, form.city, form.numberingPrefix].every(filled) &&
    form.nip.replace(/\D/g, "").length === 10
  );
}

// The requested profile, else the form's, else the active one, else the first.
export function profile_to_show(
  profiles: readonly SellerProfile[],
  requested: string | null,
  current: string | null,
): SellerProfile | null {
  return (
    profiles.find((profile) => requested !== null && profile.id === requested) ??
    profiles.find((profile) => current !== null && profile.id === current) ??
    profiles.find((profile) => profile.active) ??
    profiles[0] ??
    null
  );
}

export function connection_of(
  connections: readonly KsefConnection[],
  profile_id: string | undefined,
  environment: string,
): KsefConnection | null {
  if (!profile_id) return null;
  return connections.find((connection) => connection.localProfileId === profile_id && connection.environment === environment) ?? null;
}
