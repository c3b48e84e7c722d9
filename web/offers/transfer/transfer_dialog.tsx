// The transfer dialog: the target platform and accounts, then what is
// copied and how, with the offer service's preview of every field.
import { useEffect, useRef, useState } from "react";
import { failure_key } from "../../bridge/call_command";
import { useLanguage } from "../../i18n/language";
import { CommerceModal } from "../../shared/commerce/commerce";
import { note_text, type Note } from "../../shared/notes";
import type { Integration } from "../../state/records";
import { AccountChecks, PlatformTiles, accounts_text, offer_platforms, platform_accounts } from "../account_tiles";
import {
  get_marketplace_offer_details,
  preview_offer_transfer,
  transfer_offer_to_platform,
  type TransferOptions,
  type TransferPreview,
  type TransferResult,
} from "../api";
import { integration_account_key, type OfferRecord } from "../offers_model";
import { short_platform_name } from "../platforms";
import { FIELD_KEYS, START_OPTIONS, default_image_mode, fixed_stock, markup_value } from "./transfer_model";
import { count_key } from "../../i18n/dictionary";

export interface TransferDialogProps {
  source: OfferRecord;
  integrations: Integration[];
  on_close: () => void;
  on_done: (result: TransferResult, platform: string) => void;
}

export default function TransferDialog({ source, integrations, on_close, on_done }: TransferDialogProps) {
  const { t } = useLanguage();
  const [step, set_step] = useState<"TARGET" | "OPTIONS">("TARGET");
  const [platform, set_platform] = useState<string | null>(null);
  const [ticked, set_ticked] = useState<string[]>([]);
  const [preview, set_preview] = useState<TransferPreview | null>(null);
  const [preview_failure, set_preview_failure] = useState<Note | null>(null);
  const [busy, set_busy] = useState(false);
  const [failure, set_failure] = useState<Note | null>(null);
  const [stock_mode, set_stock_mode] = useState<"COPY" | "ZERO" | "FIXED">("COPY");
  const [own_stock, set_own_stock] = useState(0);
  const [options, set_options] = useState<TransferOptions>(START_OPTIONS);
  const request = useRef(0);
  // An offer whose full data was never fetched has it fetched once (as
  // opening its editor does), and the preview is asked again.
  const details_fetched = useRef(false);
  const [attempt, set_attempt] = useState(0);
  const platforms = offer_platforms(integrations);

  useEffect(() => {
    if (platform === null) return;
    const mine = ++request.current;
    set_preview(null);
    set_preview_failure(null);
    preview_offer_transfer(source.id, platform).then(
      (reply) => {
        if (mine !== request.current) return;
        set_preview(reply);
        set_options((current) => ({ ...current, images: default_image_mode(reply) }));
      },
      (error: unknown) => {
        if (mine !== request.current) return;
        if (failure_key(error) !== "err_offer_details_not_loaded" || details_fetched.current) {
          set_preview_failure({ failure: error, fallback: "offer_transfer_preview_failed" });
          return;
        }
        details_fetched.current = true;
        get_marketplace_offer_details(source.id).then(
          () => {
            if (mine === request.current) set_attempt((count) => count + 1);
          },
          (load_error: unknown) => {
            if (mine === request.current) set_preview_failure({ failure: load_error, fallback: "offer_transfer_preview_failed" });
          },
        );
      },
    );
  }, [platform, source.id, attempt]);

  const choose = (next: string) => {
    const accounts = platform_accounts(integrations, next);
    set_platform(next);
    set_ticked(accounts.length === 1 ? [integration_account_key(accounts[0])] : []);
  };

  const submit = async () => {
    if (platform === null || ticked.length === 0) return;
    set_busy(true);
    set_failure(null);
    try {
      const result = await transfer_offer_to_platform({ sourceId: source.id, targetPlatform: platform, targetAccounts: ticked, options });
      on_done(result, platform);
    } catch (error) {
      set_failure({ failure: error });
    } finally {
      set_busy(false);
    }
  };

  const label = (key: string) => (FIELD_KEYS.has(key) ? t(`offer_transfer_field_${key}`) : key);
  const status_label: Record<string, string> = {
    COPIED: "offer_transfer_status_copied",
    CONVERTED: "offer_transfer_status_converted",
    MANUAL: "offer_transfer_status_manual",
    UNSUPPORTED: "offer_transfer_status_unsupported",
  };
  const chips = (statuses: string[]) =>
    (preview?.fields ?? [])
      .filter((field) => statuses.includes(field.status))
      .map((field) => (
        <div key={field.key} className="ofr-chip" data-field={field.key} data-status={field.status}>
          <strong>{label(field.key)}</strong>
          <span className="ofr-sub">
            {t(status_label[field.status] ?? field.status)}
            {field.detail && field.status !== "MANUAL" ? ` · ${field.detail}` : ""}
          </span>
        </div>
      ));
  const unsupported = (key: string) => (preview?.fields ?? []).some((field) => field.key === key && field.status === "UNSUPPORTED");
  const images = preview?.capabilities?.images;
  const radio = <K extends keyof TransferOptions>(key: K, value: TransferOptions[K], text: string, detail?: string, disabled = false) => (
    <label className={`ofr-radio${disabled ? " disabled" : ""}`}>
      <input type="radio" checked={options[key] === value} disabled={disabled} onChange={() => set_options({ ...options, [key]: value })} />
      <span>
        {text}
        {detail && <span className="ofr-sub"> — {detail}</span>}
      </span>
    </label>
  );
  const loaded = preview !== null;
  const manual_count = (preview?.fields ?? []).filter((field) => field.status === "MANUAL").length;
  const unsupported_count = (preview?.fields ?? []).filter((field) => field.status === "UNSUPPORTED").length;

  return (
    <CommerceModal title={t("offer_transfer_title")} on_close={on_close} wide={step === "OPTIONS"}>
      <div className="ofr-dialog" data-dialog="transfer" data-step={step}>
        <div className="ofr-product">
          {source.primaryImageUrl ? (
            <img className="ofr-image" src={source.primaryImageUrl} alt="" />
          ) : (
            <span className="ofr-image ofr-image-empty" aria-hidden="true" />
          )}
          <div className="ofr-product-text">
            <strong className="ofr-title">{source.title}</strong>
            <span className="ofr-sub">
              {short_platform_name(source.sourcePlatform)} · SKU {source.sku}
            </span>
          </div>
        </div>
        {failure && (
          <div className="ofr-alert ofr-alert-error" role="alert">
            {note_text(failure, t)}
          </div>
        )}
        {step === "TARGET" ? (
          platforms.length === 0 ? (
            <p className="ofr-warn-text">{t("offer_transfer_no_targets")}</p>
          ) : (
            <>
              <h4 className="ofr-section-title">{t("offer_transfer_target_step")}</h4>
              <p className="ofr-sub-text">{t("offer_transfer_choose_platform")}</p>
              <PlatformTiles
                platforms={platforms}
                chosen={platform}
                busy={busy}
                note={(code, supported) =>
                  !supported
                    ? t("offer_transfer_unsupported_target")
                    : code === source.sourcePlatform
                      ? t("offer_transfer_same_platform")
                      : accounts_text(platform_accounts(integrations, code).length, t)
                }
                on_choose={choose}
              />
              {platform !== null && (
                <>
                  <p className="ofr-sub-text">{t("offer_choose_accounts_detail")}</p>
                  <AccountChecks accounts={platform_accounts(integrations, platform)} ticked={ticked} busy={busy} on_change={set_ticked} />
                  {preview_failure !== null && (
                    <div className="ofr-alert ofr-alert-error" role="alert" data-box="preview-failure">
                      {note_text(preview_failure, t)}
                    </div>
                  )}
                </>
              )}
            </>
          )
        ) : !loaded ? (
          preview_failure !== null ? (
            <div className="ofr-alert ofr-alert-error">{note_text(preview_failure, t)}</div>
          ) : (
            <p className="ofr-sub-text">{t("offer_transfer_loading_preview")}</p>
          )
        ) : (
          <>
            {preview.titleTruncated && (
              <div className="ofr-alert ofr-alert-warn" data-box="title-truncated">
                {t(count_key("offer_transfer_title_truncated", preview.capabilities?.maxTitleLen ?? 0), {
                  max: preview.capabilities?.maxTitleLen ?? "",
                  title: preview.titlePreview,
                })}
              </div>
            )}
            <h4 className="ofr-section-title">{t("offer_transfer_what_moves")}</h4>
            <div className="ofr-chips">{chips(["COPIED", "CONVERTED"])}</div>
            {manual_count > 0 && (
              <>
                <h4 className="ofr-section-title">{t("offer_transfer_manual_heading")}</h4>
                <p className="ofr-sub-text">{t("offer_transfer_manual_hint")}</p>
                <div className="ofr-chips">{chips(["MANUAL"])}</div>
                {preview.suggestedCategoryId && <p className="ofr-sub-text">✓ {t("offer_transfer_category_suggested")}</p>}
              </>
            )}
            {unsupported_count > 0 && (
              <>
                <h4 className="ofr-section-title">{t("offer_transfer_unsupported_heading")}</h4>
                <div className="ofr-chips">{chips(["UNSUPPORTED"])}</div>
              </>
            )}
            <fieldset className="ofr-options">
              <legend>{t("offer_transfer_description_label")}</legend>
              {radio("description", "FULL", t("offer_transfer_description_full"))}
              {radio("description", "TEXT_ONLY", t("offer_transfer_description_text_only"))}
              {radio("description", "NONE", t("offer_transfer_description_none"))}
            </fieldset>
            <fieldset className="ofr-options" data-options="images">
              <legend>
                {t("offer_transfer_images_label")} ·{" "}
                {t(count_key("offer_transfer_images_count_many", preview.imageCount), { n: preview.imageCount })}
              </legend>
              {radio(
                "images",
                "COPY_URLS",
                t("offer_transfer_images_copy_urls"),
                images?.copyUrls ? t("offer_transfer_images_copy_urls_hint") : t("offer_transfer_images_no_urls"),
                !images?.copyUrls || !preview.imageCount,
              )}
              {radio(
                "images",
                "UPLOAD_COPIES",
                t("offer_transfer_images_upload"),
                !images?.uploadCopies
                  ? t("offer_transfer_images_no_upload")
                  : images.uploadNeedsPublishedOffer
                    ? t("offer_transfer_images_queued_hint")
                    : t("offer_transfer_images_upload_hint"),
                !images?.uploadCopies || !preview.imageCount,
              )}
              {radio("images", "NONE", t("offer_transfer_images_none"))}
            </fieldset>
            <fieldset className="ofr-options">
              <legend>{t("offer_transfer_price_label")}</legend>
              <label className="ofr-check">
                <input
                  type="checkbox"
                  checked={options.copyPrice}
                  onChange={(event) => set_options({ ...options, copyPrice: event.target.checked })}
                />
                {t("offer_transfer_price_copy")}
              </label>
              {options.copyPrice && (
                <div className="ofr-inline">
                  <span>{t("offer_transfer_markup")}</span>
                  <input
                    type="number"
                    step={0.5}
                    className="ofr-markup"
                    defaultValue={options.priceMarkupPercent}
                    onChange={(event) => set_options({ ...options, priceMarkupPercent: markup_value(event.target.value) })}
                  />
                  <span>%</span>
                  <span className="ofr-sub">{t("offer_transfer_markup_hint")}</span>
                </div>
              )}
            </fieldset>
            <fieldset className="ofr-options">
              <legend>{t("offer_transfer_stock_label")}</legend>
              {(
                [
                  ["COPY", "offer_transfer_stock_copy", null],
                  ["ZERO", "offer_transfer_stock_zero", 0],
                  ["FIXED", "offer_transfer_stock_fixed", own_stock],
                ] as const
              ).map(([mode, key, value]) => (
                <label key={mode} className="ofr-radio">
                  <input
                    type="radio"
                    checked={stock_mode === mode}
                    onChange={() => {
                      set_stock_mode(mode);
                      set_options({ ...options, quantityOverride: value });
                    }}
                  />
                  {t(key)}
                </label>
              ))}
              {stock_mode === "FIXED" && (
                <input
                  type="number"
                  min={0}
                  className="ofr-markup"
                  defaultValue={own_stock}
                  onChange={(event) => {
                    const value = fixed_stock(event.target.value);
                    set_own_stock(value);
                    set_options({ ...options, quantityOverride: value });
                  }}
                />
              )}
            </fieldset>
            <fieldset className="ofr-options">
              <legend>{t("offer_transfer_extras")}</legend>
              {!unsupported("tax_rate") && (
                <label className="ofr-check">
                  <input
                    type="checkbox"
                    checked={options.copyTaxRate}
                    onChange={(event) => set_options({ ...options, copyTaxRate: event.target.checked })}
                  />
                  {t("offer_transfer_copy_tax")}
                </label>
              )}
              <label className="ofr-check">
                <input
                  type="checkbox"
                  checked={options.copyHandlingTime}
                  onChange={(event) => set_options({ ...options, copyHandlingTime: event.target.checked })}
                />
                {t("offer_transfer_copy_handling")}
              </label>
              {!unsupported("safety") && (
                <label className="ofr-check">
                  <input
                    type="checkbox"
                    checked={options.copySafety}
                    onChange={(event) => set_options({ ...options, copySafety: event.target.checked })}
                  />
                  {t("offer_transfer_copy_safety")}
                </label>
              )}
            </fieldset>
            <p className="ofr-sub-text">ℹ {t("offer_transfer_source_untouched")}</p>
          </>
        )}
        <div className="ofr-footer">
          {step === "OPTIONS" && (
            <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => set_step("TARGET")}>
              {t("common_back")}
            </button>
          )}
          <button type="button" className="btn btn-secondary" disabled={busy} onClick={on_close}>
            {t("common_cancel")}
          </button>
          {step === "TARGET" ? (
            <button
              type="button"
              className="btn btn-primary"
              data-action="next"
              disabled={busy || platform === null || ticked.length === 0 || !loaded}
              onClick={() => set_step("OPTIONS")}
            >
              {platform !== null && !loaded && preview_failure === null
                ? t("offer_transfer_loading_preview")
                : `${t("offer_transfer_options_step")} →`}
            </button>
          ) : (
            <button type="button" className="btn btn-primary" data-action="transfer" disabled={busy || !loaded} onClick={submit}>
              {busy ? t("common_please_wait") : t("offer_transfer_submit")}
            </button>
          )}
        </div>
      </div>
    </CommerceModal>
  );
}
