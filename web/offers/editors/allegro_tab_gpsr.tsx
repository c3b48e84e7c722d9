// The product safety tab of the Allegro offer editor: each product of the
// set with its quantity, responsible person and producer, and safety
// information.
import { useLanguage } from "../../i18n/language";
import { FormField } from "../../shared/commerce/commerce";
import type { AllegroTabProps } from "./allegro_tab_fields";
import { Choice } from "./fields";
import { as_record, get_path, list_at, text_at, type Json, type Path } from "./payload";
import { SafetyDocuments, type PartyKind } from "./resource_dialogs";

export function GpsrTab({ tab }: { tab: AllegroTabProps }) {
  const { t } = useLanguage();
  const { set, context, products, offer, open_party } = tab;
  return (
    <>
      {products.map((product, index) => {
        const safety = as_record(as_record(product).safetyInformation);
        const base: Path = ["productSet", index];
        return (
          <section key={index} className="ofr-group" data-product={index + 1}>
            <div className="ofr-group-head">
              <h4 className="ofr-section-title">
                {t("offer_product")} {index + 1}
              </h4>
              <button
                type="button"
                className="btn btn-ghost"
                onClick={() =>
                  set(
                    ["productSet"],
                    products.filter((_, at) => at !== index),
                  )
                }
              >
                {t("common_delete")}
              </button>
            </div>
            <div className="commerce-form-grid">
              <FormField label={t("offer_product_name")}>
                <input
                  value={text_at(product, ["product", "name"])}
                  onChange={(event) => set([...base, "product", "name"], event.target.value)}
                />
              </FormField>
              <FormField label={t("offer_product_quantity")}>
                <input
                  type="number"
                  min={1}
                  value={Number(get_path(product, ["quantity", "value"])) || 1}
                  onChange={(event) => set([...base, "quantity", "value"], Number(event.target.value))}
                />
              </FormField>
              {text_at(product, ["product", "id"]) !== "" && <p className="ofr-sub form-field-span">{t("offer_product_catalog_linked")}</p>}
              {index === 0 && (
                <PartyChoice
                  kind="PERSON"
                  label={t("offer_responsible_person")}
                  chosen={text_at(product, ["responsiblePerson", "id"])}
                  parties={list_at(context, ["responsiblePersons"]).map(as_record)}
                  on_change={(id) => set([...base, "responsiblePerson"], id === "" ? null : { id })}
                  on_open={(chosen) => open_party({ kind: "PERSON", product: index, party: chosen })}
                />
              )}
              <PartyChoice
                kind="PRODUCER"
                label={t("offer_responsible_producer")}
                chosen={text_at(product, ["responsibleProducer", "id"])}
                parties={list_at(context, ["responsibleProducers"]).map(as_record)}
                on_change={(id) => set([...base, "responsibleProducer"], id === "" ? null : { type: "ID", id })}
                on_open={(chosen) => open_party({ kind: "PRODUCER", product: index, party: chosen })}
              />
              <FormField label={t("offer_safety_type")}>
                <Choice
                  value={safety.type === "ATTACHMENTS" ? "ATTACHMENTS" : "TEXT"}
                  options={[
                    ["TEXT", t("offer_safety_text")],
                    ["ATTACHMENTS", t("offer_safety_attachments")],
                  ]}
                  on_change={(value) =>
                    set(
                      [...base, "safetyInformation"],
                      value === "ATTACHMENTS" ? { type: "ATTACHMENTS", attachments: [] } : { type: "TEXT", description: "" },
                    )
                  }
                />
              </FormField>
              {safety.type === "ATTACHMENTS" ? (
                <div className="form-field form-field-span">
                  <span className="form-field-label">{t("offer_attachments")}</span>
                  <SafetyDocuments
                    offer_id={offer.id}
                    documents={list_at(safety, ["attachments"])}
                    on_change={(next) => set([...base, "safetyInformation", "attachments"], next)}
                  />
                </div>
              ) : (
                <FormField label={t("offer_safety_description")} span={2}>
                  <textarea
                    rows={4}
                    maxLength={5000}
                    value={text_at(safety, ["description"])}
                    onChange={(event) => set([...base, "safetyInformation", "description"], event.target.value)}
                  />
                </FormField>
              )}
              <label className="ofr-check form-field-span">
                <input
                  type="checkbox"
                  checked={get_path(product, ["marketedBeforeGPSRObligation"]) === true}
                  onChange={(event) => set([...base, "marketedBeforeGPSRObligation"], event.target.checked)}
                />
                {t("offer_marketed_before_gpsr")}
              </label>
            </div>
          </section>
        );
      })}
      <button
        type="button"
        className="btn btn-secondary"
        data-action="add-product"
        onClick={() =>
          set(
            ["productSet"],
            [
              ...products,
              { quantity: { value: 1 }, product: { id: "", parameters: [] }, safetyInformation: { type: "TEXT", description: "" } },
            ],
          )
        }
      >
        + {t("offer_add_product")}
      </button>
    </>
  );
}

function PartyChoice({
  kind,
  label,
  chosen,
  parties,
  on_change,
  on_open,
}: {
  kind: PartyKind;
  label: string;
  chosen: string;
  parties: Record<string, unknown>[];
  on_change: (id: string) => void;
  on_open: (party: Json | null) => void;
}) {
  const { t } = useLanguage();
  const found = parties.find((entry) => String(entry.id) === chosen);
  return (
    <div className="form-field">
      <span className="form-field-label">{label}</span>
      <div className="ofr-inline">
        <select value={chosen} onChange={(event) => on_change(event.target.value)}>
          <option value="">{t("offer_not_selected")}</option>
          {parties.map((entry) => (
            <option key={String(entry.id)} value={String(entry.id)}>
              {typeof entry.name === "string" && entry.name !== "" ? entry.name : t("offer_gpsr_no_party")}
            </option>
          ))}
        </select>
        {found && (
          <button type="button" className="btn btn-ghost" onClick={() => on_open(found)}>
            {t("common_edit")}
          </button>
        )}
        <button type="button" className="btn btn-ghost" onClick={() => on_open(null)}>
          {t(kind === "PERSON" ? "offer_gpsr_add_person" : "offer_gpsr_add_producer")}
        </button>
      </div>
    </div>
  );
}
