// The Allegro offer editor: the offer document in eight tabs (one file
// each, allegro_tab_*.tsx), the editor context (dictionaries, resources and
// the category's parameters) loaded for the chosen category, and the local
// check of the fields Allegro requires before the offer may be sent.
import { useEffect, useMemo, useRef, useState, type ComponentType } from "react";
import { useLanguage } from "../../i18n/language";
import { CommerceModal } from "../../shared/commerce/commerce";
import { PlatformLogo } from "../../shared/channels";
import { get_marketplace_offer_editor_context, open_url } from "../api";
import type { EditorProps } from "../use_offer_workflows";
import { TABS, TAB_LABEL, definitions, required_findings, type Tab } from "./allegro_model";
import { AdvancedTab } from "./allegro_tab_advanced";
import { DeliveryTab } from "./allegro_tab_delivery";
import type { AllegroTabProps } from "./allegro_tab_fields";
import { GpsrTab } from "./allegro_tab_gpsr";
import { MainTab } from "./allegro_tab_main";
import { MarketsTab } from "./allegro_tab_markets";
import { MediaTab } from "./allegro_tab_media";
import { ProductTab } from "./allegro_tab_product";
import { SaleTab } from "./allegro_tab_sale";
import { EditorFailure, IssuesBox, type CategoryEntry } from "./fields";
import { as_record, deep_copy, list_at, set_path, text_at, type Json, type Path } from "./payload";
import { PartyDialog, SizeTableDialog, type PartyKind } from "./resource_dialogs";

const TAB_VIEWS: Record<Tab, ComponentType<{ tab: AllegroTabProps }>> = {
  MAIN: MainTab,
  MEDIA: MediaTab,
  PRODUCT: ProductTab,
  GPSR: GpsrTab,
  SALE: SaleTab,
  DELIVERY: DeliveryTab,
  MARKETS: MarketsTab,
  ADVANCED: AdvancedTab,
};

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
  const params = useMemo(() => definitions(context), [context]);
  const findings = useMemo(() => required_findings(payload, params, t), [payload, params, t]);
  const products = list_at(payload, ["productSet"]);
  const images = list_at(payload, ["images"]).filter((url): url is string => typeof url === "string");
  const selected = as_record(context.selectedCategory);
  const selected_category: CategoryEntry | null =
    selected.id !== undefined
      ? { id: String(selected.id), name: String(selected.name ?? ""), path: String(selected.path ?? ""), leaf: selected.leaf !== false }
      : null;
  const external = (offer.externalOfferId ?? "").trim();

  const tab_props: AllegroTabProps = {
    offer,
    payload,
    set,
    set_payload,
    context,
    params,
    products,
    images,
    category_id,
    selected_category,
    on_upload_image,
    open_party: set_party,
    open_size_table: set_size_table,
  };
  const TabView = TAB_VIEWS[tab];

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
        <div className="ofr-tab-body">
          <TabView tab={tab_props} />
        </div>
        <EditorFailure failure={failure} />
        <div className="ofr-footer">
          <button type="button" className="btn btn-secondary" onClick={on_close}>
            {t("common_cancel")}
          </button>
          <button
            type="button"
            className="btn btn-secondary"
            data-action="save-draft"
            disabled={busy}
            onClick={() => on_save_draft(payload)}
          >
            {busy ? t("common_please_wait") : t("offer_save_draft")}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            data-action="submit"
            disabled={busy || findings.length > 0}
            onClick={() => on_submit(payload)}
          >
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
            set(
              ["productSet", party.product, party.kind === "PERSON" ? "responsiblePerson" : "responsibleProducer"],
              party.kind === "PERSON" ? { id } : { type: "ID", id },
            );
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
