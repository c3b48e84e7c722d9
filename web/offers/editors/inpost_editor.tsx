// The InPost Merchant offer editor: product, sale, images and safety data in
// four tabs, with the category tree browser.
import { useEffect, useRef, useState } from "react";
import { useLanguage } from "../../i18n/language";
import { PlatformLogo } from "../../shared/channels";
import { CommerceModal, FormField, StatusBadge } from "../../shared/commerce/commerce";
import { get_marketplace_offer_categories, get_marketplace_offer_editor_context, open_url } from "../api";
import { ImageGallery } from "../description/image_gallery";
import { RichTextEditor } from "../description/rich_text_editor";
import { status_label_key } from "../offers_model";
import type { EditorProps } from "../use_offer_workflows";
import { EditorFailure, IssuesBox, type CategoryEntry } from "./fields";
import { handling_label, with_stored } from "./allegro_model";
import { as_record, deep_copy, get_path, set_path, text_at, type Json, type Path } from "./payload";
import { SHIPPING_TIMES, inpost_can_save, inpost_images, inpost_images_from, inpost_link } from "./small_editors_model";

const PORTAL = "https://merchant.inpost.pl";
const TABS = [
  ["PRODUCT", "offer_tab_product"],
  ["SALE", "offer_tab_sale"],
  ["MEDIA", "offer_tab_media"],
  ["GPSR", "offer_tab_gpsr"],
] as const;

interface TreeNode extends CategoryEntry {
  children: TreeNode[];
}

function tree_nodes(reply: unknown): TreeNode[] {
  return (Array.isArray(reply) ? reply : [])
    .map(as_record)
    .filter((entry) => entry.id !== undefined && entry.id !== null && typeof entry.name === "string" && entry.name !== "")
    .map((entry) => {
      const children = tree_nodes(entry.children);
      return {
        id: String(entry.id),
        name: String(entry.name),
        path: typeof entry.path === "string" ? entry.path : "",
        children,
        leaf: typeof entry.leaf === "boolean" ? entry.leaf : children.length === 0,
      };
    });
}

export default function InpostEditor({ details, busy, failure, on_close, on_submit, on_upload_image }: EditorProps) {
  const { t } = useLanguage();
  const offer = details.offer;
  const [payload, set_payload] = useState<Json>(() => deep_copy(details.editablePayload) ?? {});
  const [tab, set_tab] = useState<(typeof TABS)[number][0]>("PRODUCT");
  const [selected, set_selected] = useState<CategoryEntry | null>(null);
  const body = useRef<HTMLDivElement>(null);
  const request = useRef(0);
  const set = (path: Path, value: Json) => set_payload((current: Json) => set_path(current, path, value));
  const text = (path: Path) => text_at(payload, path);
  const category_id = text(["product", "categoryId"]).trim();
  const external = (offer.externalOfferId ?? "").trim();
  const link = inpost_link(payload, external, PORTAL);
  const images = inpost_images(payload);

  useEffect(() => {
    const mine = ++request.current;
    if (category_id === "") {
      set_selected(null);
      return;
    }
    get_marketplace_offer_editor_context(offer.id, category_id).then(
      (reply) => {
        if (mine !== request.current) return;
        const found = as_record(as_record(reply).selectedCategory);
        set_selected(
          found.id !== undefined
            ? { id: String(found.id), name: String(found.name ?? ""), path: String(found.path ?? ""), leaf: true }
            : null,
        );
      },
      () => {
        if (mine === request.current) set_selected(null);
      },
    );
  }, [offer.id, category_id]);

  const field = (label: string, path: Path, props: React.InputHTMLAttributes<HTMLInputElement> = {}, span: 1 | 2 = 1) => (
    <FormField label={t(label)} span={span}>
      <input value={text(path)} onChange={(event) => set(path, event.target.value)} {...props} />
    </FormField>
  );
  const number_field = (label: string, path: Path, step: number) => (
    <FormField label={t(label)}>
      <input
        type="number"
        min={0}
        step={step}
        value={text(path)}
        onChange={(event) => set(path, event.target.value === "" ? null : Number(event.target.value))}
      />
    </FormField>
  );
  const check = (label: string, path: Path, span = false) => (
    <label className={`ofr-check${span ? " form-field-span" : ""}`}>
      <input type="checkbox" checked={get_path(payload, path) === true} onChange={(event) => set(path, event.target.checked)} />
      {t(label)}
    </label>
  );
  const shipping = text(["shippingTime"]) || "P2D";

  return (
    <CommerceModal title={t("offer_edit_inpost")} on_close={on_close} wide>
      <div className="ofr-editor" data-editor="inpost_merchant" ref={body}>
        <div className="ofr-editor-head">
          <strong>{offer.title}</strong>
          <span className="ofr-sub">{offer.accountName}</span>
          {link ? (
            <a
              href={link}
              title={t("offer_open_in_inpost")}
              className="ofr-editor-link"
              onClick={(event) => {
                event.preventDefault();
                void open_url(link);
              }}
            >
              <PlatformLogo platform="inpost_merchant" size={18} /> {external !== "" ? `ID ${external}` : "InPost Merchant"}
            </a>
          ) : (
            external !== "" && <span className="ofr-sub">ID {external}</span>
          )}
          <StatusBadge tone={offer.status === "ACTIVE" ? "good" : offer.status === "ERROR" ? "danger" : "neutral"}>
            {t(status_label_key(offer.status))}
          </StatusBadge>
        </div>
        <div className="ofr-tabs" role="tablist">
          {TABS.map(([key, label]) => (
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
              {t(label)}
            </button>
          ))}
        </div>
        <IssuesBox issues={offer.validationIssues ?? []} heading={t("offer_validation_heading_inpost")} />
        <div className="ofr-tab-body">
          {tab === "PRODUCT" && (
            <div className="commerce-form-grid">
              {field("offer_field_title", ["product", "name"], { "data-field": "name" } as React.InputHTMLAttributes<HTMLInputElement>)}
              {field("offer_field_sku", ["product", "sku"])}
              {field("offer_inpost_ean", ["product", "ean"], { inputMode: "numeric" })}
              {field("offer_field_brand", ["product", "brand"])}
              <div className="form-field form-field-span">
                <span className="form-field-label">{t("offer_field_category")}</span>
                <CategoryTree
                  offer_id={offer.id}
                  value={category_id}
                  selected={selected}
                  on_change={(id) => set(["product", "categoryId"], id)}
                />
              </div>
              {field("offer_inpost_model", ["product", "model"])}
              {field("offer_inpost_super_model", ["product", "superModel"])}
              {field("offer_inpost_mpn", ["product", "manufacturerProductNumber"])}
              {field("offer_inpost_external_id", ["externalId"], { readOnly: external !== "" })}
              <div className="form-field form-field-span">
                <span className="form-field-label">{t("offer_field_description")}</span>
                <RichTextEditor value={text(["product", "description"])} on_change={(html) => set(["product", "description"], html)} />
              </div>
            </div>
          )}
          {tab === "SALE" && (
            <div className="commerce-form-grid">
              <FormField label={t("offer_field_price")}>
                <div className="ofr-inline">
                  <input
                    type="number"
                    min={0}
                    step={0.01}
                    value={text(["price", "grossPrice", "amount"])}
                    onChange={(event) =>
                      set(["price", "grossPrice", "amount"], event.target.value === "" ? null : Number(event.target.value))
                    }
                  />
                  <input
                    className="ofr-currency"
                    maxLength={3}
                    aria-label={t("offer_field_currency")}
                    placeholder="PLN"
                    value={text(["price", "grossPrice", "currency"])}
                    onChange={(event) => set(["price", "grossPrice", "currency"], event.target.value.toUpperCase())}
                  />
                </div>
              </FormField>
              <FormField label={t("offer_field_tax")}>
                <input
                  value={text(["price", "taxRateInfo", "taxRate"]) || text(["price", "taxRateInfo", "rate"])}
                  onChange={(event) => set(["price", "taxRateInfo", "taxRate"], event.target.value)}
                />
              </FormField>
              {number_field("offer_field_stock", ["stock", "quantity"], 1)}
              <FormField label={t("offer_stock_unit")}>
                <select value={text(["stock", "unit"]) || "UNIT"} onChange={(event) => set(["stock", "unit"], event.target.value)}>
                  {[
                    ["UNIT", "offer_unit_unit"],
                    ["PAIR", "offer_unit_pair"],
                    ["SET", "offer_unit_set"],
                    ["OTHER", "offer_unit_other"],
                  ].map(([code, key]) => (
                    <option key={code} value={code}>
                      {t(key)}
                    </option>
                  ))}
                </select>
              </FormField>
              <FormField label={t("offer_inpost_shipping_time")}>
                <select value={shipping} onChange={(event) => set(["shippingTime"], event.target.value)}>
                  {with_stored(SHIPPING_TIMES, shipping).map((code) => (
                    <option key={code} value={code}>
                      {!SHIPPING_TIMES.includes(code) ? code : code === "P1D" ? t("offer_handling_one_day") : handling_label(code, t)}
                    </option>
                  ))}
                </select>
              </FormField>
              {field("offer_inpost_affiliation_url", ["affiliationProductUrl"], { type: "url" })}
            </div>
          )}
          {tab === "MEDIA" && (
            <>
              <h4 className="ofr-section-title">{t("offer_images")}</h4>
              <ImageGallery
                images={images.map((entry) => entry.fileUrl).filter((url) => url)}
                on_change={(urls) => set(["images"], inpost_images_from(urls, images))}
                on_upload={on_upload_image}
                on_uploaded={(url, file) =>
                  set(["images"], [...images, { fileName: file.name, fileUrl: url, priority: images.length + 1 }])
                }
              />
            </>
          )}
          {tab === "GPSR" && (
            <div className="commerce-form-grid">
              {check("offer_inpost_no_gpsr", ["gpsr", "doesNotRequireGpsrInfo"], true)}
              {check("offer_inpost_ce_marking", ["gpsr", "ceMarking"])}
              {field("offer_inpost_batch_number", ["gpsr", "batchNumber"])}
              {field("offer_inpost_manufacturer_name", ["gpsr", "manufacturer", "name"])}
              {field("offer_inpost_manufacturer_email", ["gpsr", "manufacturer", "email"], { type: "email" })}
              {field("offer_inpost_manufacturer_phone", ["gpsr", "manufacturer", "phone"], { type: "tel" })}
              <FormField label={t("offer_inpost_safety_info")} span={2}>
                <textarea
                  rows={8}
                  value={text(["gpsr", "safetyInformation"])}
                  onChange={(event) => set(["gpsr", "safetyInformation"], event.target.value)}
                />
              </FormField>
            </div>
          )}
        </div>
        <EditorFailure failure={failure} />
        <div className="ofr-footer">
          <button type="button" className="btn btn-secondary" onClick={on_close}>
            {t("common_cancel")}
          </button>
          <button
            type="button"
            className="btn btn-primary"
            data-action="submit"
            disabled={busy || !inpost_can_save(payload)}
            onClick={() => on_submit(payload)}
          >
            {busy ? t("common_please_wait") : t("common_save")}
          </button>
        </div>
      </div>
    </CommerceModal>
  );
}

function CategoryTree({
  offer_id,
  value,
  selected,
  on_change,
}: {
  offer_id: number;
  value: string;
  selected: CategoryEntry | null;
  on_change: (id: string) => void;
}) {
  const { t } = useLanguage();
  const [open, set_open] = useState(false);
  const [path, set_path_list] = useState<TreeNode[]>([]);
  const [level, set_level] = useState<TreeNode[] | null>(null);
  const [picked, set_picked] = useState<TreeNode | null>(null);
  const kept = useRef(new Map<string, TreeNode[]>());
  const box = useRef<HTMLDivElement>(null);

  const load = async (parent: string | null): Promise<TreeNode[]> => {
    const key = parent?.trim() || "__root__";
    const cached = kept.current.get(key);
    if (cached) return cached;
    try {
      const nodes = tree_nodes(await get_marketplace_offer_categories(offer_id, parent, null));
      kept.current.set(key, nodes);
      return nodes;
    } catch (error) {
      console.error("offers: InPost categories", error);
      return [];
    }
  };
  const show = async (parent: string | null) => {
    const key = parent?.trim() || "__root__";
    set_level(kept.current.get(key) ?? null);
    set_level(await load(parent));
  };

  useEffect(() => {
    if (!open) return;
    const away = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) set_open(false);
    };
    document.addEventListener("mousedown", away);
    return () => document.removeEventListener("mousedown", away);
  }, [open]);

  const choose_leaf = (node: TreeNode) => {
    set_picked(node);
    on_change(node.id);
    set_open(false);
  };
  const shown = picked && picked.id === value ? picked : selected && selected.id === value ? selected : null;
  return (
    <div className="ofr-category" ref={box} data-picker="inpost-category">
      <div className="ofr-category-trigger">
        <button
          type="button"
          className="ofr-category-face"
          onClick={() => {
            if (open) return set_open(false);
            set_open(true);
            set_path_list([]);
            void show(null);
          }}
        >
          <strong>{shown ? shown.name : value !== "" ? t("offer_category_unavailable") : t("offer_category_choose")}</strong>
          <span className="ofr-sub">{shown?.path || path.map((node) => node.name).join(" / ")}</span>
        </button>
        {value !== "" && (
          <button
            type="button"
            className="btn btn-ghost btn-icon"
            aria-label={t("offer_category_clear")}
            onClick={() => {
              on_change("");
              set_open(false);
            }}
          >
            ×
          </button>
        )}
      </div>
      {open && (
        <div className="ofr-category-pop">
          {path.length > 0 && (
            <button
              type="button"
              className="btn btn-ghost"
              onClick={() => {
                const rest = path.slice(0, -1);
                set_path_list(rest);
                void show(rest.at(-1)?.id ?? null);
              }}
            >
              ← {t("offer_category_back")}
            </button>
          )}
          <div className="ofr-category-list">
            {level === null ? (
              <p className="ofr-sub">{t("common_loading")}</p>
            ) : level.length === 0 ? (
              <p className="ofr-sub">{t("offer_category_no_results")}</p>
            ) : (
              level.map((node) => (
                <button
                  key={node.id}
                  type="button"
                  className="ofr-category-option"
                  data-category-id={node.id}
                  onClick={async () => {
                    if (node.leaf) return choose_leaf(node);
                    if (node.children.length > 0) {
                      kept.current.set(node.id, node.children);
                      set_path_list([...path, node]);
                      set_level(node.children);
                      return;
                    }
                    const children = await load(node.id);
                    if (children.length === 0) return choose_leaf(node);
                    set_path_list([...path, node]);
                    set_level(children);
                  }}
                >
                  <strong>{node.name}</strong>
                  <span className="ofr-sub">
                    {node.path}
                    {node.leaf ? "" : ` - ${t("offer_category_open_children")}`}
                  </span>
                </button>
              ))
            )}
          </div>
        </div>
      )}
    </div>
  );
}
