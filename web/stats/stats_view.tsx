// The statistics view: four headline figures compared with the period
// before, the day-by-day chart of the chosen one, revenue broken down by
// channel, carrier or account, the five best-selling products, and warnings
// for low stock and for amounts that had no exchange rate. The figures are
// recomputed in the interface (stats_model.ts) from the register's buckets
// whenever the period, filters, currency, rates or language change.
import { useMemo, useState } from "react";
import { useLanguage } from "../i18n/language";
import { CommerceHeader, CommercePage } from "../shared/commerce/commerce";
import { read_key, write_key } from "../state/storage";
import { FilterPanel } from "./filter_panel";
import { LineChart } from "./line_chart";
import {
  DISPLAY_CURRENCY_KEY,
  METRICS,
  MONEY_METRICS,
  PERIODS,
  aggregate,
  axis_label,
  compare,
  comparison_text,
  currency_groups,
  display_currency,
  format_count,
  format_day,
  format_metric,
  format_money,
  unconverted_list,
  type Aggregate,
  type BreakdownKind,
  type Metric,
} from "./stats_model";
import { note_text } from "../shared/notes";
import { useDashboard } from "./use_dashboard";
import "./stats.css";
import { count_key } from "../i18n/dictionary";

const METRIC_KEYS: Record<Metric, string> = {
  revenue: "dash_metric_revenue",
  orders: "dash_metric_orders",
  units: "dash_metric_units",
  aov: "dash_metric_aov",
};
const BREAKDOWNS: { kind: BreakdownKind; label: string; noun: string }[] = [
  { kind: "channel", label: "dash_by_channel", noun: "dash_by_channel_noun" },
  { kind: "carrier", label: "dash_by_carrier", noun: "dash_by_carrier_noun" },
  { kind: "account", label: "dash_by_account", noun: "dash_by_account_noun" },
];

function toggled(set: ReadonlySet<string>, value: string): Set<string> {
  const next = new Set(set);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return next;
}

const today_utc = () => new Date().toISOString().slice(0, 10);

export function StatsView() {
  const { t, locale } = useLanguage();
  const [period, set_period] = useState<number>(30);
  const [metric, set_metric] = useState<Metric>("revenue");
  const [hovered, set_hovered] = useState<number | null>(null);
  const [breakdown, set_breakdown] = useState<BreakdownKind>("channel");
  const [filters_open, set_filters_open] = useState(false);
  const [channels, set_channels] = useState<ReadonlySet<string>>(new Set());
  const [accounts, set_accounts] = useState<ReadonlySet<string>>(new Set());
  const [stored_currency, set_stored_currency] = useState<string | null>(() => read_key(DISPLAY_CURRENCY_KEY));
  const { reply, loading, error, rates, rates_settled, low_stock } = useDashboard(period);

  const buckets = reply?.buckets;
  const currency = display_currency(stored_currency, buckets ?? []);
  const groups = useMemo(() => currency_groups(buckets ?? []), [buckets]);
  const figures: Aggregate = useMemo(
    () => aggregate({ reply, period, currency, rates, filters: { channels, accounts }, today: today_utc(), t }),
    [reply, period, currency, rates, channels, accounts, t],
  );

  const choose_currency = (code: string) => {
    write_key(DISPLAY_CURRENCY_KEY, code);
    set_stored_currency(code);
  };
  const choose_period = (days: number) => {
    set_period(days);
    set_hovered(null);
  };
  const money = (value: number) => format_money(value, currency, locale);
  const chart_money = MONEY_METRICS.has(metric);
  const subtitle = loading && !reply ? t("common_loading") : error ? note_text(error, t) : t("dash_subtitle");
  const other_codes = groups.in_orders.includes(currency) || groups.other.includes(currency) ? groups.other : [currency, ...groups.other];

  const rows = figures.breakdown[breakdown];
  const rows_sum = rows.reduce((sum, row) => sum + row.amount, 0);
  const rows_top = rows.reduce((top, row) => Math.max(top, row.amount), 0);

  return (
    <div className="dash-view" data-view="stats" aria-busy={loading}>
      <CommercePage>
        <CommerceHeader
          title={t("nav_dashboard")}
          subtitle={<span className={error ? "dash-error" : undefined}>{subtitle}</span>}
          action={
            <div className="dash-controls">
              <FilterPanel
                open={filters_open}
                set_open={set_filters_open}
                channels={figures.channels}
                accounts={figures.accounts}
                chosen_channels={channels}
                chosen_accounts={accounts}
                toggle_channel={(value) => set_channels((set) => toggled(set, value))}
                toggle_account={(value) => set_accounts((set) => toggled(set, value))}
                clear={() => {
                  set_channels(new Set());
                  set_accounts(new Set());
                }}
                t={t}
              />
              <label className="dash-currency">
                <span>{t("dash_currency")}</span>
                <select value={currency} onChange={(event) => choose_currency(event.target.value)}>
                  {groups.in_orders.length > 0 && (
                    <optgroup label={t("dash_cur_in_orders")}>
                      {groups.in_orders.map((code) => (
                        <option key={code} value={code}>
                          {code}
                        </option>
                      ))}
                    </optgroup>
                  )}
                  <optgroup label={t("dash_cur_other")}>
                    {other_codes.map((code) => (
                      <option key={code} value={code}>
                        {code}
                      </option>
                    ))}
                  </optgroup>
                </select>
              </label>
              <div className="seg dash-period" role="radiogroup">
                {PERIODS.map((days) => (
                  <button
                    key={days}
                    type="button"
                    role="radio"
                    aria-checked={period === days}
                    className={`seg-opt${period === days ? " active" : ""}`}
                    onClick={() => choose_period(days)}
                  >
                    {t(count_key("dash_range_days", days), { n: days })}
                  </button>
                ))}
              </div>
            </div>
          }
        />

        {low_stock !== null && low_stock > 0 && (
          <div className="dash-warning dash-low-stock" role="status">
            {t(count_key("dash_low_stock_alert", low_stock), { n: low_stock })}
          </div>
        )}
        {/* While the rates load every foreign amount is still unconverted: no word on it yet. */}
        {rates_settled && figures.unconverted.length > 0 && (
          <div className="dash-warning dash-unconverted" role="status">
            {t("dash_unconverted", { list: unconverted_list(figures.unconverted, locale) })}
          </div>
        )}

        <div className="dash-metrics">
          {METRICS.map((each) => {
            const comparison = compare(figures.totals[each], figures.previous ? figures.previous[each] : null);
            return (
              <button
                key={each}
                type="button"
                className={`dash-metric card${metric === each ? " active" : ""}`}
                aria-pressed={metric === each}
                data-metric={each}
                onClick={() => {
                  set_metric(each);
                  set_hovered(null);
                }}
              >
                <span className="dash-metric-label">{t(METRIC_KEYS[each])}</span>
                <span className="dash-metric-value">{format_metric(each, figures.totals[each], currency, locale)}</span>
                <span className={`dash-compare dash-compare-${comparison.kind}`}>{comparison_text(comparison, period, t)}</span>
              </button>
            );
          })}
        </div>

        <section className="card dash-chart-card">
          <LineChart
            label={t(METRIC_KEYS[metric])}
            values={figures.series[metric]}
            days={figures.days}
            money={chart_money}
            axis_label={(value) => axis_label(value, chart_money ? currency : null, locale, t)}
            value_label={(value) => format_metric(metric, value, currency, locale)}
            day_label={(day) => format_day(day, locale)}
            hovered={hovered}
            on_hover={set_hovered}
          />
        </section>

        <div className="dash-cards">
          <section className="card dash-breakdown">
            <header className="dash-card-head">
              <h3>{t("dash_sales_by", { noun: t(BREAKDOWNS.find((each) => each.kind === breakdown)!.noun) })}</h3>
              <div className="seg" role="radiogroup">
                {BREAKDOWNS.map((each) => (
                  <button
                    key={each.kind}
                    type="button"
                    role="radio"
                    aria-checked={breakdown === each.kind}
                    className={`seg-opt${breakdown === each.kind ? " active" : ""}`}
                    onClick={() => set_breakdown(each.kind)}
                  >
                    {t(each.label)}
                  </button>
                ))}
              </div>
            </header>
            {rows.length === 0 ? (
              <div className="dash-empty">{t("dash_no_data_range")}</div>
            ) : (
              <ul className="dash-breakdown-rows">
                {rows.map((row) => (
                  <li key={row.name} className="dash-breakdown-row">
                    <div className="dash-breakdown-line">
                      <span className="dash-breakdown-name">{row.name}</span>
                      <span className="dash-breakdown-amount">
                        {money(row.amount)} · {rows_sum > 0 ? Math.round((row.amount / rows_sum) * 100) : 0}%
                      </span>
                    </div>
                    <div className="dash-bar">
                      <div style={{ width: `${rows_top > 0 ? Math.round((row.amount / rows_top) * 100) : 0}%` }} />
                    </div>
                  </li>
                ))}
              </ul>
            )}
          </section>

          <section className="card dash-top">
            <header className="dash-card-head">
              <h3>{t("dash_top_products")}</h3>
            </header>
            {figures.top.length === 0 ? (
              <div className="dash-empty">{t("dash_no_sales_range")}</div>
            ) : (
              <table className="dash-top-table">
                <colgroup>
                  <col style={{ width: "46%" }} />
                  <col style={{ width: "18%" }} />
                  <col style={{ width: "16%" }} />
                  <col style={{ width: "20%" }} />
                </colgroup>
                <thead>
                  <tr>
                    <th>{t("dash_col_product")}</th>
                    <th>{t("dash_col_sku")}</th>
                    <th className="dash-num">{t("dash_col_sold")}</th>
                    <th className="dash-num">{t("dash_col_revenue")}</th>
                  </tr>
                </thead>
                <tbody>
                  {figures.top.map((row) => (
                    <tr key={row.sku} className="dash-top-row">
                      <td className="dash-top-name" title={row.name}>
                        {row.name}
                      </td>
                      <td className="dash-top-sku">{row.sku}</td>
                      <td className="dash-num">{format_count(row.units, locale)}</td>
                      <td className="dash-num">{money(row.revenue)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </section>
        </div>
      </CommercePage>
    </div>
  );
}
