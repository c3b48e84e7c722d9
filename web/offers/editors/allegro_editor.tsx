// The Allegro offer editor: the offer document in eight tabs, the editor
// context (dictionaries, resources and the category's parameters) loaded
// for the chosen category, and the local check of the fields Allegro
// requires before the offer may be sent.
import { useEffect, useMemo, useRef, useState } from "react";
import { useLanguage } from "../../i18n/language";
import { CommerceModal, FormField } from "../../shared/commerce/commerce";
import { PlatformLogo } from "../../shared/channels";
import { get_marketplace_offer_editor_context, open_url } from "../api";
import { DescriptionFlow } from "../description/description_flow";
import { ImageGallery } from "../description/image_gallery";
import type { EditorProps } from "../use_offer_workflows";
import {
  COUNTRIES,
  CURRENCIES,
  DURATIONS,
  FORMATS,
  HANDLING,
  INVOICES,
  LANGUAGES,
  MESSAGE_MODES,
  PROVINCES,
  PUBLICATION,
  TABS,
  TAB_LABEL,
  UNITS,
  country_label,
  definitions,
  duration_text,
  handling_label,
  offer_definitions,
  product_definitions,
  province_label,
  required_findings,
  resources,
  with_stored,
  type ParameterRow,
  type Tab,
} from "./allegro_model";
import { CategoryPicker, Choice, EditorFailure, IssuesBox, ResourceChoice, type CategoryEntry } from "./fields";
import { ParameterList } from "./parameter_list";
import { as_record, deep_copy, get_path, iso_from_local, list_at, local_input, set_path, text_at, type Json, type Path } from "./payload";
import { PartyDialog, SafetyDocuments, SizeTableDialog, type PartyKind } from "./resource_dialogs";
import { marketplaces_in_use, toggle_ai_mark } from "./allegro_extras";

const ALLEGRO_WEB = "https://allegro.pl";

export default function AllegroEditor({ details, busy, failure, on_close, on_save_draft, on_submit, on_upload_image }: EditorProps) {
  const { t } = useLanguage();
  const offer = details.offer;
  const [payload, set_payload] = useState<Json>(() => deep_copy(details.editablePayload) ?? {});
  const [tab, set_tab] = useState<Tab>("MAIN");
  const [context, set_context] = useState<Record<string, unknown>>({});
  const [context_failed, set_context_failed] = useState(false);
  const [reload, set_reload] = useState(0);
  const [party, set_party] = useState<{ kind: PartyKind; product: number; party: Json | null } | null>(null);
  const [size_table, set_size_table] = useState<Json | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const request = useRef(0);
  const category_id = text_at(payload, ["category", "id"]).trim();

  useEffect(() => {
    const mine = ++request.current;
    get_marketplace_offer_editor_context(offer.id, category_id === "" ? null : category_id).then(
      (reply) => {
        if (mine !== request.current) return;
        set_context(as_record(reply));
        set_context_failed(false);
      },
      (error: unknown) => {
        if (mine !== request.current) return;
        console.error("offers: editor context", error);
        set_context_failed(true);
      },
    );
  }, [offer.id, category_id, reload]);

  const set = (path: Path, value: Json) => set_payload((current: Json) => set_path(current, path, value));
  const text = (path: Path) => text_at(payload, path);
  const params = useMemo(() => definitions(context), [context]);
  const findings = useMemo(() => required_findings(payload, params, t), [payload, params, t]);
  const products = list_at(payload, ["productSet"]);
  const images = list_at(payload, ["images"]).filter((url): url is string => typeof url === "string");
  const selected = as_record(context.selectedCategory);
  const selected_category: CategoryEntry | null =
    selected.id !== undefined ? { id: String(selected.id), name: String(selected.name ?? ""), path: String(selected.path ?? ""), leaf: selected.leaf !== false } : null;
  const external = (offer.externalOfferId ?? "").trim();

  const input = (label: string, path: Path, props: React.InputHTMLAttributes<HTMLInputElement> = {}, span: 1 | 2 = 1) => (
    <FormField label={t(label)} span={span}>
      <input value={text(path)} onChange={(event) => set(path, event.target.value)} {...props} />
    </FormField>
  );
  const choice = (label: string, path: Path, options: [string, string][], fallback: string) => (
    <FormField label={t(label)}>
      <Choice value={text(path) || fallback} options={options.map(([code, key]) => [code, t(key)])} on_change={(value) => set(path, value)} />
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

  const tabs: Record<Tab, () => React.ReactNode> = {
    MAIN: () => (
      <div className="commerce-form-grid">
        {input("offer_field_title", ["name"], { maxLength: 75, "data-field": "name" } as React.InputHTMLAttributes<HTMLInputElement>, 2)}
        {input("offer_field_sku", ["external", "id"], { maxLength: 100 })}
        <FormField label={t("offer_field_language")}>
          <Choice value={text(["language"]) || "pl-PL"} options={LANGUAGES.map((code) => [code, code])} on_change={(value) => set(["language"], value)} />
        </FormField>
        <div className="form-field form-field-span">
          <span className="form-field-label">{t("offer_field_category")}</span>
          <CategoryPicker
            offer_id={offer.id}
            value={category_id}
            selected={selected_category}
            on_change={(id) => {
              let next = set_path(payload, ["category", "id"], id);
              if (products.length > 0) next = set_path(next, ["productSet", 0, "product", "category", "id"], id);
              set_payload(next);
            }}
          />
        </div>
        {choice("offer_message_mode", ["messageToSellerSettings", "mode"], MESSAGE_MODES, "OPTIONAL")}
        {input("offer_message_hint", ["messageToSellerSettings", "hint"])}
        {check("offer_b2b_only", ["b2b", "buyableOnlyByBusiness"])}
      </div>
    ),
    MEDIA: () => (
      <>
        <h4 className="ofr-section-title">{t("offer_images")}</h4>
        <ImageGallery images={images} on_change={(next) => set(["images"], next)} on_upload={on_upload_image} />
        <DescriptionFlow sections={get_path(payload, ["description", "sections"])} images={images} on_change={(sections) => set(["description", "sections"], sections)} />
      </>
    ),
    PRODUCT: () => (
      <>
        {products.map((product, index) => (
          <section key={index} className="ofr-group">
            <h4 className="ofr-section-title">
              {t("offer_product_parameters")}
              {products.length > 1 ? ` ${index + 1}` : ""} <span className="ofr-sub">{text_at(product, ["product", "name"])}</span>
            </h4>
            <ParameterList
              rows={list_at(product, ["product", "parameters"]) as ParameterRow[]}
              definitions={product_definitions(params)}
              on_change={(rows) => set(["productSet", index, "product", "parameters"], rows)}
            />
          </section>
        ))}
        <section className="ofr-group">
          <h4 className="ofr-section-title">{t("offer_offer_parameters")}</h4>
          <ParameterList rows={list_at(payload, ["parameters"]) as ParameterRow[]} definitions={offer_definitions(params)} on_change={(rows) => set(["parameters"], rows)} />
        </section>
      </>
    ),
    GPSR: () => (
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
                <button type="button" className="btn btn-ghost" onClick={() => set(["productSet"], products.filter((_, at) => at !== index))}>
                  {t("common_delete")}
                </button>
              </div>
              <div className="commerce-form-grid">
                <FormField label={t("offer_product_name")}>
                  <input value={text_at(product, ["product", "name"])} onChange={(event) => set([...base, "product", "name"], event.target.value)} />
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
                    on_open={(chosen) => set_party({ kind: "PERSON", product: index, party: chosen })}
                  />
                )}
                <PartyChoice
                  kind="PRODUCER"
                  label={t("offer_responsible_producer")}
                  chosen={text_at(product, ["responsibleProducer", "id"])}
                  parties={list_at(context, ["responsibleProducers"]).map(as_record)}
                  on_change={(id) => set([...base, "responsibleProducer"], id === "" ? null : { type: "ID", id })}
                  on_open={(chosen) => set_party({ kind: "PRODUCER", product: index, party: chosen })}
                />
                <FormField label={t("offer_safety_type")}>
                  <Choice
                    value={safety.type === "ATTACHMENTS" ? "ATTACHMENTS" : "TEXT"}
                    options={[
                      ["TEXT", t("offer_safety_text")],
                      ["ATTACHMENTS", t("offer_safety_attachments")],
                    ]}
                    on_change={(value) =>
                      set([...base, "safetyInformation"], value === "ATTACHMENTS" ? { type: "ATTACHMENTS", attachments: [] } : { type: "TEXT", description: "" })
                    }
                  />
                </FormField>
                {safety.type === "ATTACHMENTS" ? (
                  <div className="form-field form-field-span">
                    <span className="form-field-label">{t("offer_attachments")}</span>
                    <SafetyDocuments offer_id={offer.id} documents={list_at(safety, ["attachments"])} on_change={(next) => set([...base, "safetyInformation", "attachments"], next)} />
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
            set(["productSet"], [...products, { quantity: { value: 1 }, product: { id: "", parameters: [] }, safetyInformation: { type: "TEXT", description: "" } }])
          }
        >
          + {t("offer_add_product")}
        </button>
      </>
    ),
    SALE: () => {
      const rates = list_at(payload, ["taxSettings", "rates"]);
      return (
        <div className="commerce-form-grid">
          {choice("offer_selling_format", ["sellingMode", "format"], FORMATS, "BUY_NOW")}
          <FormField label={t("offer_field_price")}>
            <div className="ofr-inline">
              <input
                type="number"
                min={1}
                step={0.01}
                data-field="price"
                value={text(["sellingMode", "price", "amount"])}
                onChange={(event) => set(["sellingMode", "price", "amount"], event.target.value)}
              />
              <select aria-label={t("offer_field_currency")} value={text(["sellingMode", "price", "currency"])} onChange={(event) => set(["sellingMode", "price", "currency"], event.target.value)}>
                {text(["sellingMode", "price", "currency"]) === "" && <option value="">{t("offer_not_selected")}</option>}
                {with_stored(CURRENCIES, text(["sellingMode", "price", "currency"])).map((code) => (
                  <option key={code} value={code}>
                    {code}
                  </option>
                ))}
              </select>
            </div>
          </FormField>
          {input("offer_starting_price", ["sellingMode", "startingPrice", "amount"], { type: "number", min: 0, step: 0.01 })}
          {input("offer_minimal_price", ["sellingMode", "minimalPrice", "amount"], { type: "number", min: 0, step: 0.01 })}
          <FormField label={t("offer_field_stock")}>
            <input
              type="number"
              min={0}
              data-field="stock"
              value={text(["stock", "available"])}
              onChange={(event) => set(["stock", "available"], event.target.value === "" ? null : Number(event.target.value))}
            />
          </FormField>
          {choice("offer_stock_unit", ["stock", "unit"], UNITS, "UNIT")}
          {choice("offer_invoice_type", ["payments", "invoice"], INVOICES, "VAT")}
          {choice("offer_publication_status", ["publication", "status"], PUBLICATION, "INACTIVE")}
          <FormField label={t("offer_publication_duration")}>
            <Choice
              value={text(["publication", "duration"])}
              options={with_stored(DURATIONS, text(["publication", "duration"])).map((code) => [
                code,
                code === "" ? t("offer_duration_until_ended") : duration_text(code, t),
              ])}
              on_change={(value) => set(["publication", "duration"], value === "" ? null : value)}
            />
          </FormField>
          {date_time("offer_publication_start", ["publication", "startingAt"])}
          {check("offer_republish", ["publication", "republish"])}
          {choice("offer_tax_subject", ["taxSettings", "subject"], [["GOODS", "offer_tax_goods"], ["SERVICES", "offer_tax_services"]], "GOODS")}
          {input("offer_tax_exemption", ["taxSettings", "exemption"])}
          <div className="form-field form-field-span">
            <span className="form-field-label">{t("offer_tax_rates")}</span>
            {rates.map((rate, index) => (
              <div key={index} className="ofr-inline">
                {country(["taxSettings", "rates", index, "countryCode"])}
                <input type="number" min={0} step={0.01} value={text_at(rate, ["rate"])} onChange={(event) => set(["taxSettings", "rates", index, "rate"], event.target.value)} />
                <button type="button" className="btn btn-ghost btn-icon" aria-label={t("common_delete")} onClick={() => set(["taxSettings", "rates"], rates.filter((_, at) => at !== index))}>
                  ×
                </button>
              </div>
            ))}
            <button type="button" className="btn btn-secondary" onClick={() => set(["taxSettings", "rates"], [...rates, { countryCode: "PL", rate: "23.00" }])}>
              + {t("offer_add_tax_rate")}
            </button>
          </div>
        </div>
      );
    },
    DELIVERY: () => {
      const table_id = text(["sizeTable", "id"]);
      const tables = list_at(context, ["sizeTables"]).map(as_record);
      return (
        <>
          <h4 className="ofr-section-title">{t("offer_delivery")}</h4>
          <div className="commerce-form-grid">
            <FormField label={t("offer_handling_time")}>
              <Choice
                value={text(["delivery", "handlingTime"]) || "PT24H"}
                options={with_stored(HANDLING, text(["delivery", "handlingTime"])).map((code) => [code, handling_label(code, t)])}
                on_change={(value) => set(["delivery", "handlingTime"], value)}
              />
            </FormField>
            {date_time("offer_shipment_date", ["delivery", "shipmentDate"])}
            <FormField label={t("offer_shipping_rate_name")} span={2}>
              <ResourceChoice chosen={get_path(payload, ["delivery", "shippingRates"])} options={resources(context, "shippingRates")} on_change={(value) => set(["delivery", "shippingRates"], value)} />
            </FormField>
          </div>
          <h4 className="ofr-section-title">{t("offer_location")}</h4>
          <div className="commerce-form-grid">
            {input("offer_location_city", ["location", "city"])}
            {input("offer_location_post_code", ["location", "postCode"])}
            <FormField label={t("offer_location_country")}>{country(["location", "countryCode"])}</FormField>
            <FormField label={t("offer_location_province")}>
              <Choice
                value={text(["location", "province"])}
                options={with_stored(PROVINCES, text(["location", "province"])).map((code) => [code, code === "" ? t("offer_not_selected") : province_label(code)])}
                on_change={(value) => set(["location", "province"], value)}
              />
            </FormField>
          </div>
          <h4 className="ofr-section-title">{t("offer_policies")}</h4>
          <div className="commerce-form-grid">
            <FormField label={t("offer_return_policy")}>
              <ResourceChoice chosen={get_path(payload, ["afterSalesServices", "returnPolicy"])} options={resources(context, "returnPolicies")} on_change={(value) => set(["afterSalesServices", "returnPolicy"], value)} />
            </FormField>
            <FormField label={t("offer_warranty")}>
              <ResourceChoice chosen={get_path(payload, ["afterSalesServices", "warranty"])} options={resources(context, "warranties")} on_change={(value) => set(["afterSalesServices", "warranty"], value)} />
            </FormField>
            <FormField label={t("offer_implied_warranty")}>
              <ResourceChoice
                chosen={get_path(payload, ["afterSalesServices", "impliedWarranty"])}
                options={resources(context, "impliedWarranties")}
                on_change={(value) => set(["afterSalesServices", "impliedWarranty"], value)}
              />
            </FormField>
            <div className="form-field">
              <span className="form-field-label">{t("offer_size_table")}</span>
              <div className="ofr-inline">
                <ResourceChoice chosen={get_path(payload, ["sizeTable"])} options={resources(context, "sizeTables")} on_change={(value) => set(["sizeTable"], value)} />
                <button type="button" className="btn btn-secondary" onClick={() => set_size_table(tables.find((entry) => String(entry.id) === table_id) ?? {})}>
                  {t(table_id !== "" ? "offer_size_table_edit" : "offer_size_table_create")}
                </button>
              </div>
            </div>
          </div>
        </>
      );
    },
    MARKETS: () => <MarketsEditor payload={payload} context={context} on_change={(value) => set(["additionalMarketplaces"], value)} />,
    ADVANCED: () => (
      <>
        <h4 className="ofr-section-title">{t("offer_ai_images")}</h4>
        <div className="ofr-ai-grid">
          {images.map((url) => {
            const marked = list_at(payload, ["aiCoCreatedContent", "images"]).some((entry) => text_at(entry, ["url"]) === url);
            return (
              <button key={url} type="button" className={`ofr-ai-toggle${marked ? " active" : ""}`} onClick={() => set(["aiCoCreatedContent"], toggle_ai_mark(get_path(payload, ["aiCoCreatedContent"]), url))}>
                <img src={url} alt="" />
                <span>{t(marked ? "offer_ai_unmark_image" : "offer_ai_mark_image")}</span>
              </button>
            );
          })}
        </div>
      </>
    ),
  };

  return (
    <CommerceModal title={t("offer_edit_allegro")} on_close={on_close} wide>
      <div className="ofr-editor" data-editor="allegro" ref={body}>
        <div className="ofr-editor-head">
          <strong>{offer.title}</strong>
          <span className="ofr-sub">{offer.accountName}</span>
          {external !== "" ? (
            <a
              href={`${ALLEGRO_WEB}/oferta/${encodeURIComponent(external)}`}
              title={t("offer_open_in_allegro")}
              className="ofr-editor-link"
              onClick={(event) => {
                event.preventDefault();
                void open_url(`${ALLEGRO_WEB}/oferta/${encodeURIComponent(external)}`);
              }}
            >
              <PlatformLogo platform="allegro" size={18} /> ID {external}
            </a>
          ) : (
            <span className="ofr-sub">ID {offer.id}</span>
          )}
        </div>
        <div className="ofr-tabs" role="tablist">
          {TABS.map((key) => (
            <button
              key={key}
              type="button"
              role="tab"
              aria-selected={tab === key}
              className={`ofr-tab${tab === key ? " active" : ""}`}
              data-tab={key}
              onClick={() => {
                set_tab(key);
                body.current?.closest(".commerce-modal")?.scrollTo({ top: 0 });
              }}
            >
              {t(TAB_LABEL[key])}
            </button>
          ))}
        </div>
        <IssuesBox issues={offer.validationIssues ?? []} heading={t("offer_validation_heading")} />
        {findings.length > 0 && (
          <div className="ofr-alert ofr-alert-warn" data-box="required">
            <strong>{t("offer_required_missing")}</strong>
            <ul className="ofr-box-list">
              {findings.slice(0, 8).map((label) => (
                <li key={label}>{label}</li>
              ))}
            </ul>
            {findings.length > 8 && <span>{t("offer_required_more").replace("{n}", String(findings.length - 8))}</span>}
          </div>
        )}
        {context_failed && <p className="ofr-warn-text">{t("offer_context_unavailable")}</p>}
        <div className="ofr-tab-body">{tabs[tab]()}</div>
        <EditorFailure text={failure} />
        <div className="ofr-footer">
          <button type="button" className="btn btn-secondary" onClick={on_close}>
            {t("common_cancel")}
          </button>
          <button type="button" className="btn btn-secondary" data-action="save-draft" disabled={busy} onClick={() => on_save_draft(payload)}>
            {busy ? t("common_please_wait") : t("offer_save_draft")}
          </button>
          <button type="button" className="btn btn-primary" data-action="submit" disabled={busy || findings.length > 0} onClick={() => on_submit(payload)}>
            {busy ? t("common_please_wait") : t("offer_send_to_allegro")}
          </button>
        </div>
      </div>
      {party && (
        <PartyDialog
          kind={party.kind}
          party={party.party}
          offer_id={offer.id}
          on_close={() => set_party(null)}
          on_saved={(saved) => {
            const id = String(saved.id ?? "");
            set(["productSet", party.product, party.kind === "PERSON" ? "responsiblePerson" : "responsibleProducer"], party.kind === "PERSON" ? { id } : { type: "ID", id });
            set_party(null);
            set_reload((count) => count + 1);
          }}
        />
      )}
      {size_table !== null && (
        <SizeTableDialog
          table={size_table}
          templates={list_at(context, ["sizeTableTemplates"]).map(as_record)}
          offer_id={offer.id}
          on_close={() => set_size_table(null)}
          on_saved={(saved) => {
            set(["sizeTable"], { id: String(saved.id ?? "") });
            set_size_table(null);
            set_reload((count) => count + 1);
          }}
        />
      )}
    </CommerceModal>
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

function MarketsEditor({ payload, context, on_change }: { payload: Json; context: Record<string, unknown>; on_change: (value: Record<string, unknown>) => void }) {
  const { t } = useLanguage();
  const stored = as_record(get_path(payload, ["additionalMarketplaces"]));
  const { options, in_use } = marketplaces_in_use(stored, context);
  const free = options.filter((option) => !in_use.includes(option.id));
  const [adding, set_adding] = useState("");
  const pick = free.some((option) => option.id === adding) ? adding : free[0]?.id ?? "";
  const kept = () => Object.fromEntries(in_use.map((id) => [id, stored[id]]));
  return (
    <section className="ofr-group">
      <h4 className="ofr-section-title">{t("offer_additional_marketplaces")}</h4>
      {in_use.map((id) => {
        const option = options.find((entry) => entry.id === id);
        const entry = as_record(stored[id]);
        return (
          <div key={id} className="ofr-inline ofr-market" data-market={id}>
            <span className="ofr-market-label">
              {option?.label ?? t("offer_selected_in_allegro")} <span className="ofr-sub">{text_at(entry, ["sellingMode", "price", "currency"]) || option?.currency || "PLN"}</span>
            </span>
            <input
              type="number"
              min={0}
              step={0.01}
              value={text_at(entry, ["sellingMode", "price", "amount"])}
              onChange={(event) => on_change({ ...stored, [id]: set_path(entry, ["sellingMode", "price", "amount"], event.target.value) })}
            />
            <select value={text_at(entry, ["sellingMode", "price", "currency"])} onChange={(event) => on_change({ ...stored, [id]: set_path(entry, ["sellingMode", "price", "currency"], event.target.value) })}>
              {with_stored(CURRENCIES, text_at(entry, ["sellingMode", "price", "currency"])).map((code) => (
                <option key={code} value={code}>
                  {code}
                </option>
              ))}
            </select>
            <button
              type="button"
              className="btn btn-ghost btn-icon"
              aria-label={t("common_delete")}
              onClick={() => {
                const next = kept();
                delete next[id];
                on_change(next);
              }}
            >
              ×
            </button>
          </div>
        );
      })}
      {free.length > 0 && (
        <div className="ofr-inline">
          <select value={pick} onChange={(event) => set_adding(event.target.value)}>
            {free.map((option) => (
              <option key={option.id} value={option.id}>
                {option.label}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="btn btn-secondary"
            onClick={() => {
              const option = free.find((entry) => entry.id === pick);
              if (option) on_change({ ...kept(), [option.id]: { sellingMode: { price: { amount: "0.00", currency: option.currency } } } });
            }}
          >
            {t("offer_add_marketplace")}
          </button>
        </div>
      )}
    </section>
  );
}

