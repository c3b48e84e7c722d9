// The products tab: the key figures, the import hint, the filter tabs with
// their counts, the search, the product table and its pager. Filtering,
// search and paging run here over every loaded row; the view loads them.
import { useEffect, useMemo, useState } from "react";
import { useLanguage } from "../i18n/language";
import { EmptyState, KpiStrip, Pager } from "../shared/commerce/commerce";
import type { StockProductRow } from "./api";
import * as commands from "./api";
import {
  FILTERS,
  FILTER_KEYS,
  filter_counts,
  filter_rows,
  grouped_number_text,
  held_page,
  list_figures,
  money_pln_text,
  search_text_of,
  stock_value_of,
  unit_value_number,
  type Filter,
} from "./model";
import { StockBadge } from "./stock_badge";
import { count_key } from "../i18n/dictionary";

export function ProductList({
  rows,
  loading,
  on_open,
  on_import,
  actions,
}: {
  rows: readonly StockProductRow[];
  loading: boolean;
  on_open: (id: number) => void;
  on_import: () => void;
  actions: React.ReactNode;
}) {
  const { t } = useLanguage();
  const [filter, set_filter] = useState<Filter>("all");
  const [search, set_search] = useState("");
  const [page, set_page] = useState(1);
  const [page_size, set_page_size] = useState(20);
  const [candidates, set_candidates] = useState(0);

  // The search texts are built once a search is typed, not for every load.
  const searching = search.trim() !== "";
  const haystacks = useMemo(() => (searching ? rows.map(search_text_of) : undefined), [rows, searching]);
  const counts = useMemo(() => filter_counts(rows), [rows]);
  const figures = useMemo(() => list_figures(rows), [rows]);
  const filtered = useMemo(() => filter_rows(rows, filter, search, haystacks), [rows, filter, search, haystacks]);
  const shown_page = held_page(page, page_size, filtered.length);
  const shown = filtered.slice((shown_page - 1) * page_size, shown_page * page_size);

  // The hint asks again whenever the number of loaded rows changes.
  useEffect(() => {
    let current = true;
    commands
      .stock_import_candidates_count()
      .then((count) => current && set_candidates(Number(count) || 0))
      .catch(() => current && set_candidates(0));
    return () => {
      current = false;
    };
  }, [rows.length]);

  return (
    <div className="wh-products">
      <KpiStrip
        auto_fit
        items={[
          { label: t("wh_stock_value"), value: money_pln_text(figures.value) },
          { label: t("wh_tab_products"), value: grouped_number_text(figures.products) },
          { label: t("wh_units_total"), value: grouped_number_text(figures.units) },
          { label: t("wh_filter_low"), value: grouped_number_text(figures.low), tone: figures.low > 0 ? "warn" : "default" },
          { label: t("wh_filter_out"), value: grouped_number_text(figures.out), tone: figures.out > 0 ? "danger" : "default" },
        ]}
      />
      {candidates > 0 && (
        <div className="wh-hint" role="status">
          <span>{t(count_key("wh_import_hint_many", candidates), { n: candidates })}</span>
          <button type="button" className="btn btn-secondary" onClick={on_import}>
            {t("wh_import_hint_cta")}
          </button>
        </div>
      )}
      <div className="wh-toolbar">
        <div className="wh-filter-tabs" role="tablist">
          {FILTERS.map((key) => (
            <button
              key={key}
              type="button"
              role="tab"
              data-filter={key}
              aria-selected={filter === key}
              className={`wh-filter-tab${filter === key ? " is-active" : ""}`}
              onClick={() => {
                set_filter(key);
                set_page(1);
              }}
            >
              {t(FILTER_KEYS[key])} <span className="wh-count">{counts[key]}</span>
            </button>
          ))}
        </div>
        <input
          className="wh-search"
          type="search"
          aria-label={t("common_search")}
          placeholder={t("wh_search_ph")}
          value={search}
          onChange={(event) => {
            set_search(event.target.value);
            set_page(1);
          }}
        />
        <div className="wh-toolbar-actions">{actions}</div>
      </div>
      <div className="card wh-table-card" aria-busy={loading}>
        <table className="wh-table">
          <thead>
            <tr>
              <th>{t("wh_col_product")}</th>
              <th>SKU</th>
              <th>{t("wh_col_place")}</th>
              <th className="wh-num">{t("wh_col_channels")}</th>
              <th className="wh-num">{t("wh_col_value")}</th>
              <th className="wh-num">{t("wh_col_stock")}</th>
            </tr>
          </thead>
          <tbody>
            {shown.map((row) => (
              <ProductRow key={row.id} row={row} on_open={on_open} />
            ))}
          </tbody>
        </table>
        {!loading && filtered.length === 0 && (
          <EmptyState
            title={rows.length === 0 ? t("wh_tab_products") : t("wh_empty_filter")}
            detail={rows.length === 0 ? t("wh_empty") : t("wh_search_ph")}
          />
        )}
      </div>
      <Pager
        page={shown_page}
        page_size={page_size}
        total={filtered.length}
        on_page_change={set_page}
        on_page_size_change={(size) => {
          set_page_size(size);
          set_page(1);
        }}
      />
    </div>
  );
}

function ProductRow({ row, on_open }: { row: StockProductRow; on_open: (id: number) => void }) {
  const { t } = useLanguage();
  const has_value = unit_value_number(row.unitValue) !== null;
  return (
    <tr
      className="wh-row"
      data-product-id={row.id}
      tabIndex={0}
      onClick={() => on_open(row.id)}
      onKeyDown={(event) => {
        if (event.key === "Enter") on_open(row.id);
      }}
    >
      <td>
        <div className="wh-product-cell">
          <span
            className="wh-thumb"
            style={row.imageUrl ? { backgroundImage: `url("${row.imageUrl.replace(/"/g, "%22")}")` } : undefined}
          />
          <div>
            <div className="wh-product-name">{row.name}</div>
            {row.ean && <div className="wh-muted">EAN {row.ean}</div>}
          </div>
        </div>
      </td>
      <td className="wh-mono">{row.sku}</td>
      <td>
        {row.location ? (
          <>
            <span className="wh-mono">{row.location}</span>
            {row.placeCount > 1 && <span className="wh-muted"> {t("wh_place_more", { n: row.placeCount - 1 })}</span>}
            {row.unplacedQty > 0 && <div className="wh-amber">{t("wh_place_unplaced_hint", { n: row.unplacedQty })}</div>}
          </>
        ) : (
          <span className="wh-muted">{t("wh_no_place")}</span>
        )}
      </td>
      <td className="wh-num">{row.offerCount > 0 ? row.offerCount : "—"}</td>
      <td className="wh-num">{has_value ? money_pln_text(stock_value_of(row)) : "—"}</td>
      <td className="wh-num">
        <StockBadge qty={row.qty} low={row.low} out={row.out} />
      </td>
    </tr>
  );
}
