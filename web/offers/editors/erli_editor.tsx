// The Erli offer editor: one page with the title, identifiers, price and
// stock, the images by address and the sectioned description.
import { useState } from "react";
import { useLanguage } from "../../i18n/language";
import { PlatformLogo } from "../../shared/channels";
import { CommerceModal, FormField } from "../../shared/commerce/commerce";
import { open_url } from "../api";
import { read_any_description } from "../description/description_html";
import { DescriptionFlow } from "../description/description_flow";
import { ImageGallery } from "../description/image_gallery";
import type { EditorProps } from "../use_offer_workflows";
import { EditorFailure } from "./fields";
import { deep_copy, get_path, list_at, set_path, text_at, type Json, type Path } from "./payload";
import { erli_can_save, erli_image_urls, erli_images_from, erli_link, erli_price_grosze, erli_stock } from "./small_editors_model";

const ERLI_WEB = "https://erli.pl";

export default function ErliEditor({ details, busy, failure, on_close, on_save_draft, on_submit }: EditorProps) {
  const { t } = useLanguage();
  const offer = details.offer;
  const [payload, set_payload] = useState<Json>(() => deep_copy(details.editablePayload) ?? {});
  const [price_text, set_price_text] = useState(() => (Number(get_path(payload, ["price"]) ?? 0) / 100).toFixed(2));
  const set = (path: Path, value: Json) => set_payload((current: Json) => set_path(current, path, value));
  const link = erli_link(payload, offer.title, offer.externalOfferId ?? "", ERLI_WEB);
  const images = erli_image_urls(payload);
  const open = () => link && void open_url(link);
  return (
    <CommerceModal title={t("offer_edit_erli")} on_close={on_close} wide>
      <div className="ofr-editor" data-editor="erli">
        <div className="ofr-editor-head">
          <strong>{offer.title}</strong>
          <span className="ofr-sub">{offer.accountName}</span>
          {link ? (
            <a
              href={link}
              className="ofr-editor-link"
              title={t("offer_open_in_erli")}
              onClick={(event) => {
                event.preventDefault();
                open();
              }}
            >
              <PlatformLogo platform="erli" size={18} /> ID {offer.externalOfferId}
            </a>
          ) : (
            <span className="ofr-sub">
              <PlatformLogo platform="erli" size={18} /> ID {offer.externalOfferId ?? ""}
            </span>
          )}
        </div>
        <div className="commerce-form-grid">
          <FormField label={t("offer_field_title")} span={2}>
            <input
              maxLength={150}
              data-field="name"
              value={text_at(payload, ["name"])}
              onChange={(event) => set(["name"], event.target.value)}
            />
          </FormField>
          <FormField label={t("offer_field_sku")}>
            <input maxLength={200} value={text_at(payload, ["sku"])} onChange={(event) => set(["sku"], event.target.value)} />
          </FormField>
          <FormField label={t("offer_field_ean")}>
            <input inputMode="numeric" value={text_at(payload, ["ean"])} onChange={(event) => set(["ean"], event.target.value)} />
          </FormField>
          <FormField label={t("offer_field_price")}>
            <div className="ofr-inline">
              <input
                type="number"
                min={0}
                step={0.01}
                data-field="price"
                value={price_text}
                onChange={(event) => {
                  set_price_text(event.target.value);
                  set(["price"], erli_price_grosze(event.target.value));
                }}
                onBlur={() => set_price_text((Number(get_path(payload, ["price"]) ?? 0) / 100).toFixed(2))}
              />
              <input className="ofr-currency" disabled value="PLN" aria-label={t("offer_field_currency")} />
            </div>
          </FormField>
          <FormField label={t("offer_field_stock")}>
            <input
              type="number"
              min={0}
              step={1}
              value={text_at(payload, ["stock"])}
              onChange={(event) => set(["stock"], erli_stock(event.target.value))}
            />
          </FormField>
        </div>
        <div className="ofr-group-head">
          <h4 className="ofr-section-title">{t("offer_images")}</h4>
          {link && (
            <button type="button" className="btn btn-ghost" onClick={open}>
              {t("offer_edit_in_erli")}
            </button>
          )}
        </div>
        <p className="ofr-sub-text">{t("offer_erli_images_note")}</p>
        <ImageGallery
          images={images}
          allow_upload={false}
          on_change={(urls) => set(["images"], erli_images_from(urls, list_at(payload, ["images"])))}
        />
        <DescriptionFlow
          sections={read_any_description(get_path(payload, ["description"]))}
          images={images}
          on_change={(sections) => set(["description"], { sections })}
        />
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
            disabled={busy || !erli_can_save(payload)}
            onClick={() => on_submit(payload)}
          >
            {busy ? t("common_please_wait") : t("offer_save_to_erli")}
          </button>
        </div>
      </div>
    </CommerceModal>
  );
}
