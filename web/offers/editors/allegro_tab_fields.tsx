// What every tab of the Allegro offer editor is handed (the offer document,
// its setter, the editor context and the category's parameters), and the
// form fields the tabs share, each bound to a path of the document.
import type { InputHTMLAttributes } from "react";
import type { useLanguage } from "../../i18n/language";
import { FormField } from "../../shared/commerce/commerce";
import type { OfferRecord } from "../offers_model";
import { COUNTRIES, country_label, with_stored, type definitions } from "./allegro_model";
import { Choice, type CategoryEntry } from "./fields";
import { get_path, iso_from_local, local_input, text_at, type Json, type Path } from "./payload";
import type { PartyKind } from "./resource_dialogs";

export interface AllegroTabProps {
  offer: OfferRecord;
  payload: Json;
  set: (path: Path, value: Json) => void;
  set_payload: (next: Json) => void;
  context: Record<string, unknown>;
  params: ReturnType<typeof definitions>;
  products: Json[];
  images: string[];
  category_id: string;
  selected_category: CategoryEntry | null;
  on_upload_image: (file: File) => Promise<string>;
  open_party: (party: { kind: PartyKind; product: number; party: Json | null }) => void;
  open_size_table: (table: Json) => void;
}

export function tab_fields({ payload, set }: Pick<AllegroTabProps, "payload" | "set">, t: ReturnType<typeof useLanguage>["t"]) {
  const text = (path: Path) => text_at(payload, path);
  const input = (label: string, path: Path, props: InputHTMLAttributes<HTMLInputElement> = {}, span: 1 | 2 = 1) => (
    <FormField label={t(label)} span={span}>
      <input value={text(path)} onChange={(event) => set(path, event.target.value)} {...props} />
    </FormField>
  );
  const choice = (label: string, path: Path, options: [string, string][], fallback: string) => (
    <FormField label={t(label)}>
      <Choice
        value={text(path) || fallback}
        options={options.map(([code, key]) => [code, t(key)])}
        on_change={(value) => set(path, value)}
      />
    </FormField>
  );
  const check = (label: string, path: Path) => (
    <label className="ofr-check form-field-span">
      <input type="checkbox" checked={get_path(payload, path) === true} onChange={(event) => set(path, event.target.checked)} />
      {t(label)}
    </label>
  );
  const country = (path: Path) => (
    <select value={text(path)} onChange={(event) => set(path, event.target.value)}>
      {text(path) === "" && <option value="">{t("offer_not_selected")}</option>}
      {with_stored(COUNTRIES, text(path)).map((code) => (
        <option key={code} value={code}>
          {country_label(code)}
        </option>
      ))}
    </select>
  );
  const date_time = (label: string, path: Path) => (
    <FormField label={t(label)}>
      <input type="datetime-local" value={local_input(text(path))} onChange={(event) => set(path, iso_from_local(event.target.value))} />
    </FormField>
  );
  return { text, input, choice, check, country, date_time };
}
