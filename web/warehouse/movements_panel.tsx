// The stock movements of all products over 7, 30 or 90 days: the period's
// totals, deliveries against sales per day, the fastest sellers and the
// paged journal, filtered by reason and a product search (asked 250 ms
// after the last key). A reply to an older query is dropped.
import { useEffect, useMemo, useRef, useState } from "react";
import { useLanguage } from "../i18n/language";
import { EmptyState, KpiStrip, Pager } from "../shared/commerce/commerce";
import * as commands from "./api";
import { CHART, chart_model } from "./movements_model";
import { REASON_KEYS, delta_text, grouped_number_text, reason_label, stock_time_text } from "./model";
import { count_key } from "../i18n/dictionary";
import { note_text, type Note } from "../shared/notes";

export const SEARCH_PAUSE_MS = 250;
const REASONS = ["receipt", "sale", "return", "adjust", "count"] as const;
const PERIODS = [7, 30, 90] as const;

export function MovementsPanel({ on_open_product }: { on_open_product: (id: number) => void }) {
  const { t, locale } = useLanguage();
  const [days, set_days] = useState(30);
  const [reason, set_reason] = useState("");
  const [search, set_search] = useState("");
  const [page, set_page] = useState(1);
  const [page_size, set_page_size] = useState(20);
  const [reply, set_reply] = useState<commands.MovementsReply | null>(null);
  const [loading, set_loading] = useState(true);
  const [error, set_error] = useState<Note | null>(null);
  const latest = useRef(0);

  useEffect(() => {
    const ticket = ++latest.current;
    set_loading(true);
    const trimmed = search.trim();
    const ask = () =>
      commands
        .stock_movements({
          days,
          reason: reason === "" ? null : reason,
          search: trimmed === "" ? null : trimmed,
          page,
          pageSize: page_size,
        })
        .then((next) => {
          if (ticket !== latest.current) return;
          set_reply(next);
          set_error(null);
        })
        .catch((failure) => {
          if (ticket === latest.current) set_error({ failure });
        })
        .finally(() => {
          if (ticket === latest.current) set_loading(false);
        });
    if (trimmed === "") {
      void ask();
      return;
    }
    const timer = window.setTimeout(() => void ask(), SEARCH_PAUSE_MS);
    return () => window.clearTimeout(timer);
  }, [days, reason, search, page, page_size, t]);

  const chart = useMemo(() => chart_model(reply?.series ?? [], days, new Date()), [reply, days]);
  const summary = reply?.summary ?? { received: 0, sold: 0, adjusted: 0, counted: 0 };
  const day_text = (date: string) => new Date(`${date}T12:00:00`).toLocaleDateString(locale, { day: "2-digit", month: "2-digit" });

  return (
    <div className="wh-movements">
      {error && (
        <div className="wh-error" role="alert">
          {note_text(error, t)}
        </div>
      )}
      <KpiStrip
        items={[
          { label: t("wh_mov_received"), value: grouped_number_text(summary.received), tone: "good" },
          { label: t("wh_mov_sold"), value: grouped_number_text(summary.sold) },
          { label: t("wh_mov_adjusted"), value: grouped_number_text(summary.adjusted), tone: summary.adjusted < 0 ? "warn" : "default" },
          { label: t("wh_mov_counted"), value: grouped_number_text(summary.counted) },
        ]}
      />
      <div className="wh-toolbar">
        <input
          className="wh-search"
          type="search"
          aria-label={t("common_search")}
          placeholder={t("wh_mov_search_ph")}
          value={search}
          onChange={(event) => {
            set_search(event.target.value);
            set_page(1);
          }}
        />
        <label className="wh-inline-field">
          {t("wh_mov_reason")}
          <select
            value={reason}
            onChange={(event) => {
              set_reason(event.target.value);
              set_page(1);
            }}
          >
            <option value="">{t("wh_mov_reason_all")}</option>
            {REASONS.map((key) => (
              <option key={key} value={key}>
                {t(REASON_KEYS[key])}
              </option>
            ))}
          </select>
        </label>
        <label className="wh-inline-field">
          {t("wh_mov_range")}
          <select
            value={days}
            onChange={(event) => {
              set_days(Number(event.target.value));
              set_page(1);
            }}
          >
            {PERIODS.map((n) => (
              <option key={n} value={n}>
                {t(count_key("wh_mov_days", n), { n })}
              </option>
            ))}
          </select>
        </label>
      </div>
      <div className="wh-mov-grid">
        <section className="card wh-panel" aria-label={t("wh_mov_chart")}>
          <h3>{t("wh_mov_chart")}</h3>
          <svg
            className="wh-chart"
            viewBox={`0 0 ${CHART.axis + CHART.bars} ${CHART.height + CHART.dates}`}
            role="img"
            aria-label={t("wh_mov_chart")}
          >
            {chart.axis.map((line) => (
              <g key={line.y}>
                <line
                  x1={CHART.axis}
                  x2={CHART.axis + CHART.bars}
                  y1={line.y}
                  y2={line.y}
                  stroke="currentColor"
                  strokeOpacity={line.value === 0 ? 0.6 : 0.15}
                />
                <text
                  x={CHART.axis - 6}
                  y={line.y}
                  textAnchor="end"
                  dominantBaseline="middle"
                  fontSize={11}
                  fill="currentColor"
                  opacity={0.6}
                >
                  {grouped_number_text(line.value)}
                </text>
              </g>
            ))}
            {chart.days.map((day) => (
              <g key={day.date} className="wh-chart-day" data-date={day.date}>
                <title>{`${day.date}: +${day.inbound} / −${day.outbound}`}</title>
                <rect x={day.x - 0.5 - day.bar_width} y={0} width={day.bar_width * 2 + 1} height={CHART.height} fill="transparent" />
                {day.in_height > 0 && (
                  <rect
                    className="wh-bar-in"
                    x={day.x - 0.5 - day.bar_width}
                    y={CHART.height - day.in_height}
                    width={day.bar_width}
                    height={day.in_height}
                    fill="#16a34a"
                  />
                )}
                {day.out_height > 0 && (
                  <rect
                    className="wh-bar-out"
                    x={day.x + 0.5}
                    y={CHART.height - day.out_height}
                    width={day.bar_width}
                    height={day.out_height}
                    fill="#dc2626"
                  />
                )}
                {day.labelled && (
                  <text x={day.x} y={CHART.height + 15} textAnchor="middle" fontSize={11} fill="currentColor" opacity={0.6}>
                    {day_text(day.date)}
                  </text>
                )}
              </g>
            ))}
          </svg>
          <div className="wh-legend">
            <span>
              <i style={{ background: "#16a34a" }} /> {t("wh_legend_deliveries")}
            </span>
            <span>
              <i style={{ background: "#dc2626" }} /> {t("wh_legend_sales")}
            </span>
          </div>
        </section>
        <section className="card wh-panel" aria-label={t("wh_mov_top")}>
          <h3>{t("wh_mov_top")}</h3>
          {(reply?.topSellers ?? []).length === 0 && <div className="wh-muted">{t("wh_mov_empty")}</div>}
          <ol className="wh-top">
            {(reply?.topSellers ?? []).map((seller) => (
              <li
                key={seller.productId}
                tabIndex={0}
                onClick={() => on_open_product(seller.productId)}
                onKeyDown={(event) => event.key === "Enter" && on_open_product(seller.productId)}
              >
                <div>
                  <div>{seller.name}</div>
                  <div className="wh-muted">
                    <span className="wh-mono">{seller.sku}</span> · {t("wh_in_stock")}: {seller.qty}
                  </div>
                </div>
                <strong>{t("wh_pcs_n", { n: seller.sold })}</strong>
              </li>
            ))}
          </ol>
        </section>
      </div>
      <div className="card wh-table-card" aria-busy={loading}>
        <table className="wh-table">
          <thead>
            <tr>
              <th>{t("wh_mov_col_when")}</th>
              <th>{t("wh_col_product")}</th>
              <th>{t("wh_mov_col_type")}</th>
              <th className="wh-num">{t("wh_mov_col_change")}</th>
              <th>{t("wh_mov_col_note")}</th>
            </tr>
          </thead>
          <tbody>
            {(reply?.rows ?? []).map((row) => (
              <tr
                key={row.id}
                className="wh-row"
                tabIndex={0}
                onClick={() => on_open_product(row.productId)}
                onKeyDown={(event) => event.key === "Enter" && on_open_product(row.productId)}
              >
                <td className="wh-nowrap">{stock_time_text(row.createdAt, locale)}</td>
                <td>
                  <div className="wh-product-cell">
                    <span
                      className="wh-thumb wh-thumb-small"
                      style={row.imageUrl ? { backgroundImage: `url("${row.imageUrl.replace(/"/g, "%22")}")` } : undefined}
                    />
                    <div>
                      <div>{row.name}</div>
                      <div className="wh-muted wh-mono">{row.sku}</div>
                    </div>
                  </div>
                </td>
                <td>{reason_label(row.reason, t)}</td>
                <td className={`wh-num ${row.delta >= 0 ? "wh-plus" : "wh-minus"}`}>{delta_text(row.delta)}</td>
                <td className="wh-muted">
                  {row.refId && t("wh_mov_order", { id: row.refId })}
                  {row.refId && row.note && " · "}
                  {row.note}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
        {!loading && reply && reply.rows.length === 0 && (
          <EmptyState title={t("wh_mov_empty")} detail={t(count_key("wh_mov_days", days), { n: days })} />
        )}
      </div>
      {!loading && reply && reply.total > 0 && (
        <Pager
          page={reply.page ?? page}
          page_size={page_size}
          total={reply.total}
          on_page_change={set_page}
          on_page_size_change={(size) => {
            set_page_size(size);
            set_page(1);
          }}
        />
      )}
    </div>
  );
}
