// The offers table: one row per offer in the order served, with its row
// actions as icon buttons.
import { memo } from "react";
import { StatusBadge } from "../shared/commerce/commerce";
import {
  badge_tone,
  is_manual,
  issue_codes,
  row_actions,
  status_label_key,
  sync_label_key,
  tax_text,
  type OfferRecord,
  type RowAction,
} from "./offers_model";
import { money_text } from "../shared/money";
import { short_platform_name } from "./platforms";

const ICONS: Record<RowAction, string> = {
  edit: "✎",
  transfer: "⇄",
  ready: "✓",
  activate: "▶",
  pause: "⏸",
  end: "■",
  delete: "🗑",
};

const TITLES: Record<RowAction, string> = {
  edit: "common_edit",
  transfer: "offer_transfer_action",
  ready: "offer_action_ready",
  activate: "offer_action_activate",
  pause: "offer_action_pause",
  end: "offer_action_end",
  delete: "offer_action_delete",
};

export interface OffersTableProps {
  offers: readonly OfferRecord[];
  locale: string;
  t: (key: string) => string;
  busy: boolean;
  loading_details: number | null;
  on_action: (offer: OfferRecord, action: RowAction) => void;
}

const OfferRow = memo(function OfferRow({
  offer,
  locale,
  t,
  busy,
  loading,
  on_action,
}: {
  offer: OfferRecord;
  locale: string;
  t: (key: string) => string;
  busy: boolean;
  loading: boolean;
  on_action: (offer: OfferRecord, action: RowAction) => void;
}) {
  const date = offer.updatedAt ? new Date(offer.updatedAt) : null;
  return (
    <tr className="ofr-row" data-offer-id={offer.id}>
      <td>
        <div className="ofr-product">
          {offer.primaryImageUrl ? (
            <img className="ofr-image" src={offer.primaryImageUrl} alt="" loading="lazy" />
          ) : (
            <span className="ofr-image ofr-image-empty" aria-hidden="true" />
          )}
          <div className="ofr-product-text">
            <strong className="ofr-title">{offer.title}</strong>
            <span className="ofr-sub">
              SKU {offer.sku}
              {offer.brand ? ` · ${offer.brand}` : ""}
            </span>
          </div>
        </div>
      </td>
      <td>
        <span title={issue_codes(offer)} className="ofr-status" data-tone={badge_tone(offer)}>
          <StatusBadge tone={badge_tone(offer)}>{t(status_label_key(offer.status))}</StatusBadge>
        </span>
        <div className="ofr-sub">
          {is_manual(offer) ? t("offer_manual") : `${short_platform_name(offer.sourcePlatform)} · ${t(sync_label_key(offer.syncStatus))}`}
        </div>
      </td>
      <td className="ofr-num">{money_text(Number(offer.priceAmount) || 0, offer.currency, locale)}</td>
      <td className="ofr-num">{offer.availableQuantity}</td>
      <td className="ofr-num">{tax_text(offer.taxRate)}</td>
      <td className="ofr-date">{date && !Number.isNaN(date.getTime()) ? date.toLocaleDateString(locale) : ""}</td>
      <td>
        <div className="ofr-actions">
          {row_actions(offer).map((action) => {
            const details_loading = action === "edit" && loading;
            return (
              <button
                key={action}
                type="button"
                className="btn btn-ghost btn-icon ofr-action"
                data-action={action}
                title={details_loading ? t("offer_loading_details") : t(TITLES[action])}
                aria-label={details_loading ? t("offer_loading_details") : t(TITLES[action])}
                disabled={details_loading || (busy && action !== "transfer")}
                onClick={() => on_action(offer, action)}
              >
                <span className={details_loading ? "spin" : undefined} aria-hidden="true">
                  {ICONS[action]}
                </span>
              </button>
            );
          })}
        </div>
      </td>
    </tr>
  );
});

export function OffersTable({ offers, locale, t, busy, loading_details, on_action }: OffersTableProps) {
  return (
    <table className="ofr-table">
      <thead>
        <tr>
          <th>{t("offer_col_product")}</th>
          <th>{t("offer_col_status")}</th>
          <th className="ofr-num">{t("offer_col_price")}</th>
          <th className="ofr-num">{t("offer_col_stock")}</th>
          <th className="ofr-num">{t("offer_col_tax")}</th>
          <th>{t("offer_col_updated")}</th>
          <th className="ofr-col-actions">
            <span className="visually-hidden">{t("offer_col_actions")}</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {offers.map((offer) => (
          <OfferRow
            key={offer.id}
            offer={offer}
            locale={locale}
            t={t}
            busy={busy}
            loading={loading_details === offer.id}
            on_action={on_action}
          />
        ))}
      </tbody>
    </table>
  );
}
