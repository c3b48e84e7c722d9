// The table of one page of orders: mosaic and number, customer, channel,
// courier, status tag, markers, amount and the details button. The pictures
// of a row mount only while it is near the visible part (near_rows.ts).
import { memo, useRef, useState, type CSSProperties } from "react";
import { useLanguage } from "../i18n/language";
import { AnchoredPopover, PlatformLogo, account_label, platform_label } from "../shared/channels";
import { useRowWindow } from "../shared/list/row_window";
import { StandInRow } from "../shared/list/stand_in_row";
import { ProductMosaic } from "../shared/thumbnails";
import { DocumentIcon, DollarIcon, MARKER_GLYPH_PROPERTIES, PencilIcon, VanIcon } from "./icons";
import { useNearRows, type NearRows } from "./near_rows";
import {
  amount_text,
  courier_text,
  customer_detail,
  customer_name,
  invoice_marker,
  order_date_text,
  order_number,
  payment_marker,
  shipment_marker,
  status_tag_look,
  type IconColumns,
  type MarkerState,
  type OrderRow,
} from "./orders_model";

const COLUMNS = 8;
const MARKER_ICONS = { paid: DollarIcon, shipment: VanIcon, invoice: DocumentIcon } as const;
const MARKER_LABELS = { paid: "markers_payment", shipment: "markers_shipment", invoice: "markers_invoice" } as const;
// The marker masks of the rows, set once on the table.
const GLYPHS = MARKER_GLYPH_PROPERTIES as CSSProperties;

function Marker({ column, state }: { column: keyof IconColumns; state: MarkerState }) {
  const { t } = useLanguage();
  const title = column === "paid" ? `${t("markers_payment")}: ${t(state.state_key)}` : t(state.state_key);
  return <span className={`ord-marker ord-marker-${state.tone} ord-glyph-${column}`} title={title} aria-label={title} role="img" />;
}

export function StatusTag({ status }: { status: string | null | undefined }) {
  const { t } = useLanguage();
  const bucket = status ?? "";
  return <span className={`ord-tag ord-tag-${status_tag_look(bucket)}`}>{bucket ? t(`status_${bucket}`) : "—"}</span>;
}

function MarkersHeading({ columns, on_toggle }: { columns: IconColumns; on_toggle: (column: keyof IconColumns) => void }) {
  const { t } = useLanguage();
  const [choosing, set_choosing] = useState(false);
  const [legend, set_legend] = useState(false);
  const pencil = useRef<HTMLButtonElement>(null);
  const help = useRef<HTMLSpanElement>(null);
  return (
    <span className="ord-markers-head">
      {t("ord_col_markers")}
      <button
        ref={pencil}
        type="button"
        className="ord-head-button"
        title={t("markers_choose")}
        aria-label={t("markers_choose")}
        aria-expanded={choosing}
        onClick={() => set_choosing((open) => !open)}
      >
        <PencilIcon size={13} />
      </button>
      <span
        ref={help}
        className="ord-help-badge"
        tabIndex={0}
        aria-label={t("legend_title")}
        onMouseEnter={() => set_legend(true)}
        onMouseLeave={() => set_legend(false)}
        onFocus={() => set_legend(true)}
        onBlur={() => set_legend(false)}
      >
        ?
      </span>
      {choosing && (
        <AnchoredPopover
          anchor={pencil}
          on_close={() => set_choosing(false)}
          className="ord-markers-popover"
          label={t("markers_choose")}
          align="right"
        >
          <div className="ord-popover-title">{t("markers_choose")}</div>
          {(Object.keys(MARKER_ICONS) as (keyof IconColumns)[]).map((column) => {
            const Icon = MARKER_ICONS[column];
            return (
              <button
                key={column}
                type="button"
                role="switch"
                aria-checked={columns[column]}
                className={`ord-toggle${columns[column] ? " on" : ""}`}
                onClick={() => on_toggle(column)}
              >
                <span className={`ord-marker ${columns[column] ? "ord-marker-good" : "ord-marker-none"}`}>
                  <Icon size={16} />
                </span>
                <span className="ord-toggle-label">{t(MARKER_LABELS[column])}</span>
                <span className="ord-switch" aria-hidden="true" />
              </button>
            );
          })}
        </AnchoredPopover>
      )}
      {legend && (
        <AnchoredPopover anchor={help} className="ord-legend" align="right" label={t("legend_title")}>
          <div className="ord-popover-title">{t("legend_title")}</div>
          <div className="ord-legend-group">
            <span className="ord-legend-name">
              <DollarIcon size={14} /> {t("markers_payment")}
            </span>
            <span className="ord-legend-row">
              <i className="ord-dot ord-dot-good" />
              {t("legend_paid")}
            </span>
            <span className="ord-legend-row">
              <i className="ord-dot ord-dot-bad" />
              {t("legend_unpaid")}
            </span>
            <span className="ord-legend-row">
              <i className="ord-dot ord-dot-none" />
              {t("legend_cancelled_none")}
            </span>
            <span className="ord-legend-row">
              <i className="ord-dot ord-dot-none" />
              {t("od_payment_on_delivery")}
            </span>
          </div>
          <div className="ord-legend-group">
            <span className="ord-legend-name">
              <VanIcon size={14} /> {t("markers_shipment")}
            </span>
            <span className="ord-legend-row">
              <i className="ord-dot ord-dot-good" />
              {t("legend_shipment_made")}
            </span>
            <span className="ord-legend-row">
              <i className="ord-dot ord-dot-none" />
              {t("legend_none")}
            </span>
          </div>
          <div className="ord-legend-group">
            <span className="ord-legend-name">
              <DocumentIcon size={14} /> {t("markers_invoice")}
            </span>
            <span className="ord-legend-row">
              <i className="ord-dot ord-dot-good" />
              {t("legend_invoice_required")}
            </span>
            <span className="ord-legend-row">
              <i className="ord-dot ord-dot-none" />
              {t("legend_none")}
            </span>
          </div>
        </AnchoredPopover>
      )}
    </span>
  );
}

export interface OrdersTableProps {
  rows: readonly OrderRow[];
  icon_cols: IconColumns;
  on_toggle_icon_col: (column: keyof IconColumns) => void;
  on_open: (id: number) => void;
}

interface RowProps {
  row: OrderRow;
  position: number;
  near: boolean; // the pictures mount (near_rows.ts); else boxes of their size
  icon_cols: IconColumns;
  on_open: (id: number) => void;
  observe: NearRows["observe"];
}

// Memoised: a row renders again only when its order, its nearness or the
// marker columns change, not for every change of the table around it.
// Rows are keyed by their position: another page puts its orders into the
// rows already there, so only the texts and attributes that differ are
// written, and no row is created or removed unless the number of rows
// changes. The mosaic, which keeps a state of its own (its open list of
// lines), is keyed by the order.
const OrderTableRow = memo(function OrderTableRow({ row, position, near, icon_cols, on_open, observe }: RowProps) {
  const { t, locale } = useLanguage();
  const name = customer_name(row) ?? t("ord_client_unknown");
  const platform = platform_label(row.marketplace, t);
  return (
    <tr
      ref={observe}
      className={`ord-row${row.derivedStatus === "anulowane" ? " ord-row-cancelled" : ""}`}
      data-order-id={row.id}
      data-position={position}
      data-built=""
      onClick={() => on_open(row.id)}
    >
      <td>
        <div className="ord-order-cell">
          {near ? <ProductMosaic key={row.id} items={row.items} /> : <div className="kx-mosaic ord-pending-mosaic" aria-hidden="true" />}
          <div className="ord-order-text">
            <span className="ord-number">{order_number(row)}</span>
            <span className="ord-sub">{order_date_text(row.orderCreatedAt, locale)}</span>
          </div>
        </div>
      </td>
      <td>
        <div className="ord-client" title={name}>
          {name}
        </div>
        <div className="ord-sub">{customer_detail(row)}</div>
      </td>
      <td>
        <div className="ord-channel">
          {near ? (
            <PlatformLogo key={row.marketplace} platform={row.marketplace} fallback={platform} size={22} />
          ) : (
            <span className="ord-pending-logo" aria-hidden="true" />
          )}
          <div className="ord-order-text">
            <span className="ord-channel-platform">{platform}</span>
            <span className="ord-sub ord-ellipsis">{account_label(row)}</span>
          </div>
        </div>
      </td>
      <td className="ord-courier">{courier_text(row, t)}</td>
      <td>
        <StatusTag status={row.derivedStatus} />
      </td>
      <td className="ord-col-markers">
        <span className="ord-markers">
          {icon_cols.paid && <Marker column="paid" state={payment_marker(row)} />}
          {icon_cols.shipment && <Marker column="shipment" state={shipment_marker(row)} />}
          {icon_cols.invoice && <Marker column="invoice" state={invoice_marker(row)} />}
        </span>
      </td>
      <td className="ord-col-amount ord-amount">{amount_text(row.totalToPay, locale, row.currency)}</td>
      <td className="ord-col-actions">
        <button
          type="button"
          className="btn btn-secondary ord-details-button"
          onClick={(event) => {
            event.stopPropagation();
            on_open(row.id);
          }}
        >
          {t("common_details")}
        </button>
      </td>
    </tr>
  );
});

// Memoised: a filter click re-renders the view at once, and the rows stay
// as they are until the new page arrives. A long page builds only the rows
// in or near the window (shared/list/row_window.ts).
export const OrdersTable = memo(function OrdersTable({ rows, icon_cols, on_toggle_icon_col, on_open }: OrdersTableProps) {
  const { t } = useLanguage();
  const { is_near, observe } = useNearRows();
  const { body, built, height } = useRowWindow(rows.length);
  return (
    <table className="ord-table" style={GLYPHS}>
      <thead>
        <tr>
          <th className="ord-col-order">{t("ord_col_order")}</th>
          <th>{t("ord_col_client")}</th>
          <th>{t("ord_col_channel")}</th>
          <th>{t("ord_col_courier")}</th>
          <th className="ord-col-status">{t("ord_col_status")}</th>
          <th className="ord-col-markers">
            <MarkersHeading columns={icon_cols} on_toggle={on_toggle_icon_col} />
          </th>
          <th className="ord-col-amount">{t("ord_col_amount")}</th>
          <th className="ord-col-actions" aria-label={t("common_details")} />
        </tr>
      </thead>
      <tbody ref={body}>
        {rows.map((row, position) =>
          built(position) ? (
            <OrderTableRow
              key={position}
              row={row}
              position={position}
              near={is_near(position)}
              icon_cols={icon_cols}
              on_open={on_open}
              observe={observe}
            />
          ) : (
            <StandInRow
              key={position}
              className="ord-row"
              columns={COLUMNS}
              height={height}
              data={{ "data-order-id": row.id, "data-position": position }}
            />
          ),
        )}
      </tbody>
    </table>
  );
});
