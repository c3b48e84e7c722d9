// The table of one page of shipments. Memoised by row: a filter click
// re-renders the view at once while the rows stay until the new page comes.
import { memo, type ReactNode } from "react";
import { useNearRows, type NearRows } from "../shared/near_rows";
import { Glyph } from "./icons";
import { useLanguage } from "../i18n/language";
import { plural_pl } from "../i18n/plural";
import { PlatformLogo, account_label, platform_label } from "../shared/channels";
import { useRowWindow } from "../shared/list/row_window";
import { StandInRow } from "../shared/list/stand_in_row";
import { ProductMosaic } from "../shared/thumbnails";
import { has_label, short_order_number, status_tag_look, status_text, type ShownShipment } from "./shipments_model";
import type { RowActions } from "./row_actions";
import type { ShipmentText } from "./use_shipment_texts";

const COLUMNS = 8;
const formats = new Map<string, Intl.DateTimeFormat>();
export function date_text(at: string | null | undefined, locale: string, with_year = false): string | null {
  if (!at) return null;
  const date = new Date(at);
  if (Number.isNaN(date.getTime())) return null;
  const name = `${locale}|${with_year}`;
  let format = formats.get(name);
  if (!format) {
    format = new Intl.DateTimeFormat(locale, {
      day: "numeric",
      month: "short",
      ...(with_year ? { year: "numeric" } : {}),
      hour: "2-digit",
      minute: "2-digit",
    });
    formats.set(name, format);
  }
  return format.format(date);
}

export function ShipmentStatusTag({ status, text }: { status: string | null | undefined; text: ShipmentText }) {
  return <span className={`shp-tag shp-tag-${status_tag_look(status)}`}>{status_text(status, text)}</span>;
}

function IconButton({
  label,
  disabled = false,
  narrow_hidden = false,
  on_click,
  children,
}: {
  label: string;
  disabled?: boolean;
  narrow_hidden?: boolean;
  on_click: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`btn btn-secondary btn-icon shp-icon-button${narrow_hidden ? " shp-narrow-hidden" : ""}`}
      aria-label={label}
      title={label}
      disabled={disabled}
      onClick={on_click}
    >
      {children}
    </button>
  );
}

interface RowProps {
  row: ShownShipment;
  position: number;
  near: boolean; // the pictures mount; else boxes of their size (shared/near_rows.ts)
  observe: NearRows["observe"];
  busy: boolean;
  actions: RowActions;
  text: ShipmentText;
  on_details: (row: ShownShipment) => void;
  on_open_order: ((order_id: number) => void) | null;
}

const ShipmentTableRow = memo(function ShipmentTableRow({
  row,
  position,
  near,
  observe,
  busy,
  actions,
  text,
  on_details,
  on_open_order,
}: RowProps) {
  const { t, locale } = useLanguage();
  const platform = platform_label(row.platform_code, t);
  const tracking = (row.tracking ?? "").trim();
  const labelled = has_label(row.shipment ?? {});
  const stop = (event: { stopPropagation: () => void }) => event.stopPropagation();
  const created = date_text(row.createdAt, locale);
  return (
    <tr
      ref={observe}
      data-position={position}
      className={`shp-row${row.stale || tracking === "" ? " shp-row-attention" : ""}`}
      data-shipment-key={row.key}
      data-built=""
      onClick={() => on_details(row)}
    >
      <td>
        <div className="shp-cell-main">
          {near ? (
            <ProductMosaic key={row.key} items={row.order?.items} />
          ) : (
            <div className="kx-mosaic shp-pending-mosaic" aria-hidden="true" />
          )}
          <div className="shp-cell-text">
            <span className="shp-number">{short_order_number(row.order ?? { id: 0 })}</span>
            <span className="shp-sub">{row.provider}</span>
          </div>
        </div>
      </td>
      <td>
        <div className="shp-client" title={row.customer}>
          {row.customer}
        </div>
        <div className="shp-sub">{row.place}</div>
      </td>
      <td>
        <div className="shp-cell-main shp-channel">
          {near ? (
            <PlatformLogo platform={row.platform_code} fallback={platform} size={22} />
          ) : (
            <span className="shp-pending-logo" aria-hidden="true" />
          )}
          <div className="shp-cell-text">
            <span>{platform}</span>
            <span className="shp-sub shp-ellipsis">{account_label(row.order ?? {})}</span>
          </div>
        </div>
      </td>
      <td className="shp-carrier">{row.carrier}</td>
      <td onClick={stop}>
        <button
          type="button"
          className="shp-tracking"
          disabled={tracking === ""}
          title={tracking === "" ? undefined : text("shp_copy_tracking")}
          onClick={() => void actions.copy(tracking)}
        >
          {tracking === "" ? text("shp_no_tracking") : tracking}
        </button>
      </td>
      <td>
        <ShipmentStatusTag status={row.shipment?.status} text={text} />
      </td>
      <td className="shp-created">
        <div>{created ?? "—"}</div>
        {row.age !== null && (
          <div className="shp-sub">{text(plural_pl(row.age, "shp_days_one", "shp_days_few", "shp_days"), { n: row.age })}</div>
        )}
      </td>
      <td className="shp-col-actions" onClick={stop}>
        <div className="shp-actions shp-row-actions">
          <IconButton label={text("shp_open_tracking")} disabled={busy || !row.link} on_click={() => actions.track(row, row.link)}>
            <Glyph name="track" />
          </IconButton>
          <IconButton label={text("shp_label")} disabled={busy || !labelled} on_click={() => actions.open_label(row)}>
            <Glyph name="label" />
          </IconButton>
          <IconButton label={text("shp_print")} disabled={busy || !labelled} on_click={() => actions.print(row)}>
            <Glyph name="print" />
          </IconButton>
          {on_open_order && (
            <IconButton label={text("shp_open_order")} narrow_hidden on_click={() => on_open_order(row.order.id)}>
              <Glyph name="order" />
            </IconButton>
          )}
          <IconButton label={text("shp_details")} narrow_hidden on_click={() => on_details(row)}>
            <Glyph name="details" />
          </IconButton>
        </div>
      </td>
    </tr>
  );
});

export interface ShipmentsTableProps {
  rows: readonly ShownShipment[];
  busy: ReadonlySet<string>;
  actions: RowActions;
  text: ShipmentText;
  on_details: (row: ShownShipment) => void;
  on_open_order: ((order_id: number) => void) | null;
}

// Rows are keyed by their position: another page puts its shipments into the
// rows already there. A long page builds only the rows in or near the window
// (shared/list/row_window.ts).
export const ShipmentsTable = memo(function ShipmentsTable({ rows, busy, actions, text, on_details, on_open_order }: ShipmentsTableProps) {
  const { is_near, observe } = useNearRows();
  const { body, built, height } = useRowWindow(rows.length);
  return (
    <table className="shp-table">
      <thead>
        <tr>
          <th className="shp-col-shipment">{text("shp_col_shipment")}</th>
          <th>{text("shp_col_customer")}</th>
          <th>{text("shp_col_channel")}</th>
          <th className="shp-col-carrier">{text("shp_col_carrier")}</th>
          <th className="shp-col-tracking">{text("shp_col_tracking")}</th>
          <th className="shp-col-status">{text("shp_col_status")}</th>
          <th className="shp-col-created">{text("shp_col_created")}</th>
          <th className="shp-col-actions" aria-label={text("shp_actions")} />
        </tr>
      </thead>
      <tbody ref={body}>
        {rows.map((row, position) =>
          built(position) ? (
            <ShipmentTableRow
              key={position}
              row={row}
              position={position}
              near={is_near(position)}
              observe={observe}
              busy={busy.has(row.key)}
              actions={actions}
              text={text}
              on_details={on_details}
              on_open_order={on_open_order}
            />
          ) : (
            <StandInRow
              key={position}
              className="shp-row"
              columns={COLUMNS}
              height={height}
              data={{ "data-shipment-key": row.key, "data-position": position }}
            />
          ),
        )}
      </tbody>
    </table>
  );
});
