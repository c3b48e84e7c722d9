// The order's lines, merged per offer, with their amounts and the totals.
import { open_url } from "../state/commands";
import { useLanguage } from "../i18n/language";
import { ProductThumbnail } from "../shared/thumbnails";
import {
  format_amount_text,
  format_money,
  group_items,
  item_price_text,
  item_total,
  items_subtotal,
  order_currency,
  text_of,
} from "./order_details_model";
import type { OrderRecord } from "./order_record";

export function ItemsCard({ order }: { order: OrderRecord }) {
  const { t, locale } = useLanguage();
  const items = group_items(order.items);
  const currency = order_currency(order);
  const open_listing = (url: string) => {
    open_url(url).catch((failure) => console.error("open_url", failure));
  };
  return (
    <section className="card od-card" aria-labelledby="od-items-title">
      <h3 className="od-card-title" id="od-items-title">
        {t("od_items")}
      </h3>
      <table className="od-table od-items">
        <thead>
          <tr>
            <th>{t("dash_col_product")}</th>
            <th>{t("dash_col_sku")}</th>
            <th className="od-num">{t("od_col_qty")}</th>
            <th className="od-num">{t("od_col_price")}</th>
            <th className="od-num">{t("od_col_total")}</th>
          </tr>
        </thead>
        <tbody>
          {items.map((item, index) => {
            const url = text_of(item.productUrl);
            const name = text_of(item.productName) || "—";
            const total = item_total(item);
            return (
              <tr key={index}>
                <td>
                  <div className="od-product">
                    <ProductThumbnail item={item} size={40} radius={7} />
                    {url ? (
                      <a
                        href={url}
                        title={t("od_open_auction")}
                        onClick={(event) => {
                          event.preventDefault();
                          open_listing(url);
                        }}
                      >
                        {name}
                      </a>
                    ) : (
                      <span>{name}</span>
                    )}
                  </div>
                </td>
                <td className="od-mono">{text_of(item.externalOfferId) || "—"}</td>
                <td className="od-num">{item.quantity}</td>
                <td className="od-num">{item_price_text(item, locale)}</td>
                <td className="od-num">{total === null ? "—" : format_money(total, currency, locale)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <dl className="od-sums">
        <dt>{t("od_subtotal")}</dt>
        <dd>{format_money(items_subtotal(items), currency, locale)}</dd>
        <dt>{t("od_delivery")}</dt>
        <dd>{format_amount_text(order.deliveryCost, currency, locale)}</dd>
        <dt className="od-sum-total">{t("od_total")}</dt>
        <dd className="od-sum-total">{format_amount_text(order.totalToPay, currency, locale)}</dd>
      </dl>
    </section>
  );
}
