// The Allegro account resources edited from the offer editor: the GPSR
// party dialog, the size-table dialog and the safety documents list.
import { useRef, useState } from "react";
import { useLanguage } from "../../i18n/language";
import { CommerceModal, FormField } from "../../shared/commerce/commerce";
import { save_marketplace_gpsr_party, save_marketplace_size_table, upload_marketplace_offer_attachment } from "../api";
import { file_bytes } from "../use_offer_workflows";
import { COUNTRIES, country_label } from "./allegro_model";
import { as_record, deep_copy, list_at, set_path, text_at, type Json } from "./payload";

export type PartyKind = "PERSON" | "PRODUCER";

export function new_party(kind: PartyKind): Record<string, unknown> {
  return {
    name: "",
    [kind === "PERSON" ? "personalData" : "producerData"]: {
      name: "",
      address: { countryCode: "PL", street: "", postalCode: "", city: "" },
      contact: { email: "", phoneNumber: "", formUrl: "" },
    },
  };
}

export function party_complete(party: Json, kind: PartyKind): boolean {
  const data = kind === "PERSON" ? "personalData" : "producerData";
  const filled = (path: string[]) => text_at(party, path).trim() !== "";
  return (
    filled(["name"]) &&
    filled([data, "name"]) &&
    filled([data, "address", "countryCode"]) &&
    filled([data, "address", "street"]) &&
    filled([data, "address", "postalCode"]) &&
    filled([data, "address", "city"]) &&
    (filled([data, "contact", "email"]) || filled([data, "contact", "formUrl"]))
  );
}

export function PartyDialog({
  kind,
  party,
  offer_id,
  on_saved,
  on_close,
}: {
  kind: PartyKind;
  party: Json | null;
  offer_id: number;
  on_saved: (party: Record<string, unknown>) => void;
  on_close: () => void;
}) {
  const { t } = useLanguage();
  const [copy, set_copy] = useState<Json>(() => (party ? deep_copy(party) : new_party(kind)));
  const [saving, set_saving] = useState(false);
  const [failed, set_failed] = useState(false);
  const data = kind === "PERSON" ? "personalData" : "producerData";
  const has_id = text_at(copy, ["id"]) !== "";
  const title =
    kind === "PERSON"
      ? has_id
        ? "offer_gpsr_edit_person"
        : "offer_gpsr_add_person"
      : has_id
        ? "offer_gpsr_edit_producer"
        : "offer_gpsr_add_producer";
  const field = (label: string, path: string[], type = "text", span: 1 | 2 = 1, max?: number) => (
    <FormField label={t(label)} span={span}>
      <input
        type={type}
        maxLength={max}
        value={text_at(copy, path)}
        onChange={(event) => set_copy(set_path(copy, path, event.target.value))}
      />
    </FormField>
  );
  const save = async () => {
    set_saving(true);
    set_failed(false);
    try {
      on_saved(await save_marketplace_gpsr_party(offer_id, kind, copy));
    } catch (error) {
      console.error("offers: GPSR party", error);
      set_failed(true);
    } finally {
      set_saving(false);
    }
  };
  return (
    <CommerceModal title={t(title)} on_close={on_close} wide>
      <div className="commerce-form-grid" data-dialog="party">
        {field("offer_gpsr_internal_name", ["name"], "text", 1, 50)}
        {field("offer_gpsr_legal_name", [data, "name"])}
        <FormField label={t("offer_gpsr_country")}>
          <select
            value={text_at(copy, [data, "address", "countryCode"])}
            onChange={(event) => set_copy(set_path(copy, [data, "address", "countryCode"], event.target.value))}
          >
            {COUNTRIES.map((code) => (
              <option key={code} value={code}>
                {country_label(code)}
              </option>
            ))}
          </select>
        </FormField>
        {field("offer_gpsr_street", [data, "address", "street"])}
        {field("offer_gpsr_post_code", [data, "address", "postalCode"])}
        {field("offer_gpsr_city", [data, "address", "city"])}
        {field("offer_gpsr_email", [data, "contact", "email"], "email")}
        {field("offer_gpsr_form_url", [data, "contact", "formUrl"], "url")}
        {field("offer_gpsr_phone", [data, "contact", "phoneNumber"], "tel", 2)}
      </div>
      {failed && (
        <div className="ofr-alert ofr-alert-error ofr-compact" role="alert">
          {t("offer_gpsr_save_failed")}
        </div>
      )}
      <div className="ofr-footer">
        <button type="button" className="btn btn-secondary" onClick={on_close}>
          {t("common_cancel")}
        </button>
        <button type="button" className="btn btn-primary" disabled={saving || !party_complete(copy, kind)} onClick={save}>
          {saving ? t("common_please_wait") : t("common_save")}
        </button>
      </div>
    </CommerceModal>
  );
}

export function SizeTableDialog({
  table,
  templates,
  offer_id,
  on_saved,
  on_close,
}: {
  table: Json;
  templates: Record<string, unknown>[];
  offer_id: number;
  on_saved: (table: Record<string, unknown>) => void;
  on_close: () => void;
}) {
  const { t } = useLanguage();
  const [copy, set_copy] = useState<Json>(() => deep_copy(table) ?? {});
  const [saving, set_saving] = useState(false);
  const [failed, set_failed] = useState(false);
  const editing = text_at(copy, ["id"]) !== "";
  const headers = list_at(copy, ["headers"]);
  const rows = list_at(copy, ["values"]);
  const template_id = text_at(copy, ["template", "id"]);
  const can_save =
    !saving && text_at(copy, ["name"]).trim() !== "" && headers.length > 0 && rows.length > 0 && (editing || template_id !== "");
  const save = async () => {
    set_saving(true);
    set_failed(false);
    try {
      on_saved(await save_marketplace_size_table(offer_id, copy));
    } catch (error) {
      console.error("offers: size table", error);
      set_failed(true);
    } finally {
      set_saving(false);
    }
  };
  return (
    <CommerceModal title={t(editing ? "offer_size_table_edit" : "offer_size_table_create")} on_close={on_close} wide>
      <div className="commerce-form-grid" data-dialog="size-table">
        <FormField label={t("offer_size_table_name")}>
          <input value={text_at(copy, ["name"])} onChange={(event) => set_copy(set_path(copy, ["name"], event.target.value))} />
        </FormField>
        <FormField label={t("offer_size_table_template")}>
          <select
            value={template_id}
            disabled={editing || templates.length === 0}
            onChange={(event) => {
              const chosen = templates.find((entry) => String(entry.id) === event.target.value);
              let next = set_path(copy, ["template"], { id: event.target.value });
              if (chosen) {
                next = set_path(next, ["headers"], deep_copy(chosen.headers ?? []));
                next = set_path(next, ["values"], deep_copy(chosen.values ?? []));
              }
              set_copy(next);
            }}
          >
            <option value="">{t("offer_not_selected")}</option>
            {templates.map((entry) => (
              <option key={String(entry.id)} value={String(entry.id)}>
                {typeof entry.name === "string" ? entry.name : String(entry.id)}
              </option>
            ))}
          </select>
        </FormField>
      </div>
      {!editing && templates.length === 0 && <p className="ofr-sub-text">{t("offer_size_table_no_templates")}</p>}
      {headers.length > 0 && (
        <div className="ofr-size-grid" style={{ gridTemplateColumns: `repeat(${headers.length}, minmax(130px, 1fr))` }}>
          {headers.map((header, index) => (
            <input
              key={`h${index}`}
              value={text_at(header, ["name"])}
              onChange={(event) => set_copy(set_path(copy, ["headers", index, "name"], event.target.value))}
            />
          ))}
          {rows.map((row, row_index) =>
            headers.map((_, index) => (
              <input
                key={`${row_index}:${index}`}
                value={text_at(row, ["cells", index])}
                onChange={(event) => set_copy(set_path(copy, ["values", row_index, "cells", index], event.target.value))}
              />
            )),
          )}
        </div>
      )}
      {headers.length > 0 && (
        <button
          type="button"
          className="btn btn-secondary"
          onClick={() => set_copy(set_path(copy, ["values", rows.length], { cells: headers.map(() => "") }))}
        >
          {t("offer_size_table_add_row")}
        </button>
      )}
      {failed && (
        <div className="ofr-alert ofr-alert-error ofr-compact" role="alert">
          {t("offer_size_table_save_failed")}
        </div>
      )}
      <div className="ofr-footer">
        <button type="button" className="btn btn-secondary" onClick={on_close}>
          {t("common_cancel")}
        </button>
        <button type="button" className="btn btn-primary" disabled={!can_save} onClick={save}>
          {saving ? t("common_please_wait") : t("common_save")}
        </button>
      </div>
    </CommerceModal>
  );
}

export function SafetyDocuments({
  offer_id,
  documents,
  on_change,
}: {
  offer_id: number;
  documents: unknown[];
  on_change: (documents: unknown[]) => void;
}) {
  const { t } = useLanguage();
  const [uploading, set_uploading] = useState(false);
  const [failed, set_failed] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const upload = async (file: File) => {
    set_uploading(true);
    set_failed(false);
    try {
      const reply = await upload_marketplace_offer_attachment({
        id: offer_id,
        fileName: file.name,
        contentType: file.type,
        bytes: await file_bytes(file),
      });
      on_change([...documents, { id: as_record(reply).id }]);
    } catch (error) {
      console.error("offers: safety document", error);
      set_failed(true);
    } finally {
      set_uploading(false);
      if (chooser.current) chooser.current.value = "";
    }
  };
  return (
    <div className="ofr-documents">
      {documents.map((_, index) => (
        <div key={index} className="ofr-param-card">
          <span>{t("offer_gpsr_attachment_file").replace("{n}", String(index + 1))}</span>
          <button
            type="button"
            className="btn btn-ghost btn-icon"
            aria-label={t("common_delete")}
            onClick={() => on_change(documents.filter((__, at) => at !== index))}
          >
            ×
          </button>
        </div>
      ))}
      <input
        ref={chooser}
        type="file"
        hidden
        accept="application/pdf,image/jpeg,image/png"
        data-upload="attachment"
        onChange={(event) => {
          const file = event.target.files?.[0];
          if (file) void upload(file);
        }}
      />
      <button type="button" className="btn btn-secondary" disabled={uploading} onClick={() => chooser.current?.click()}>
        {uploading ? t("common_please_wait") : t("offer_gpsr_attachment_upload")}
      </button>
      {failed && <p className="ofr-warn-text">{t("offer_gpsr_attachment_upload_failed")}</p>}
    </div>
  );
}
