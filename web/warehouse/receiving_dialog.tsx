// The delivery receiving dialog: scans collected into lines (one per
// product, its quantity counted up by each scan), each with an optional
// place typed or picked on the mini map, booked in one call; the result
// lists what was added, the codes without a product and the places off
// the plan (their quantities were still added).
import { useEffect, useRef, useState } from "react";
import { useLanguage } from "../i18n/language";
import * as commands from "./api";
import { WhDialog } from "./dialog";
import { buildings_of, receiving_location_codes } from "./locations";
import { MiniMapPicker } from "./mini_map";
import { add_scan, booking_items, typed_qty, type ReceivingLine } from "./receiving_model";
import { count_key } from "../i18n/dictionary";
import { note, note_text, type Note } from "../shared/notes";

export function ReceivingDialog({ on_close, on_done }: { on_close: () => void; on_done: () => void }) {
  const { t } = useLanguage();
  const [products, set_products] = useState<commands.StockProductRow[]>([]);
  const [nodes, set_nodes] = useState<commands.MapNode[]>([]);
  const [building, set_building] = useState<number | null>(null);
  const [scan, set_scan] = useState("");
  const [default_place, set_default_place] = useState("");
  const [focused_line, set_focused_line] = useState<string | null>(null);
  const [lines, set_lines] = useState<ReceivingLine[]>([]);
  const [busy, set_busy] = useState(false);
  const [error, set_error] = useState<Note | null>(null);
  const [result, set_result] = useState<commands.BulkReceiveReply | null>(null);
  const scan_field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    commands
      .stock_list_products(false)
      .then((list) => set_products(list ?? []))
      .catch(() => {});
    commands
      .stock_location_map()
      .then((map) => {
        const list = map?.nodes ?? [];
        set_nodes(list);
        set_building((chosen) => chosen ?? buildings_of(list)[0]?.id ?? null);
      })
      .catch(() => {});
    scan_field.current?.focus();
  }, []);

  const codes = receiving_location_codes(nodes);
  const line_of_focus = focused_line ? lines.find((line) => line.key === focused_line) : undefined;
  const place_value = line_of_focus ? line_of_focus.location : default_place;
  const set_place_value = (value: string) => {
    if (line_of_focus)
      set_lines((current) => current.map((line) => (line.key === line_of_focus.key ? { ...line, location: value } : line)));
    else set_default_place(value);
  };
  const change_line = (key: string, patch: Partial<ReceivingLine>) =>
    set_lines((current) => current.map((line) => (line.key === key ? { ...line, ...patch } : line)));

  const book = async () => {
    const items = booking_items(lines);
    if (items.length === 0) {
      set_error(note("wh_rcv_need_line"));
      return;
    }
    set_busy(true);
    set_error(null);
    try {
      const reply = await commands.stock_bulk_receive(items);
      set_result(reply);
      on_done();
    } catch (failure) {
      set_error({ failure });
    } finally {
      set_busy(false);
    }
  };

  const unknown = lines.filter((line) => line.name === null).length;
  const total = lines.reduce((sum, line) => sum + line.qty, 0);
  const list_id = "wh-rcv-codes";

  return (
    <WhDialog title={t("wh_quick_receive")} on_close={on_close} width={760} tall>
      <datalist id={list_id}>
        {codes.map((code) => (
          <option key={code} value={code} />
        ))}
      </datalist>
      {result ? (
        <div className="wh-rcv-result">
          <div className="wh-good-note" role="status">
            {t(count_key("wh_rcv_done", result.applied.length), {
              n: result.applied.length,
              q: result.applied.reduce((sum, line) => sum + line.added, 0),
            })}
            {" · "}
            {result.pushed > 0 ? t("wh_rcv_pushed", { n: result.pushed }) : t("wh_rcv_local")}
          </div>
          <ul className="wh-rcv-applied">
            {result.applied.map((line, index) => (
              <li key={index}>
                <div>
                  <div>{line.name}</div>
                  <div className="wh-muted">
                    <span className="wh-mono">{line.sku}</span>
                    {line.location && ` · ${line.location}`}
                  </div>
                </div>
                <span className="wh-plus">+{line.added}</span>
                <strong>= {line.qty}</strong>
              </li>
            ))}
          </ul>
          {result.notFound.length > 0 && (
            <div className="wh-error" role="alert">
              {t("wh_rcv_not_found", { list: result.notFound.join(", ") })}
            </div>
          )}
          {result.badLocations.length > 0 && (
            <div className="wh-warn-note">{t("wh_rcv_bad_places", { list: result.badLocations.join(", ") })}</div>
          )}
          <div className="wh-dialog-actions">
            <button
              type="button"
              className="btn btn-secondary"
              onClick={() => {
                set_result(null);
                set_lines([]);
                set_focused_line(null);
                set_error(null);
                window.setTimeout(() => scan_field.current?.focus(), 0);
              }}
            >
              {t("wh_rcv_again")}
            </button>
            <button type="button" className="btn btn-primary" onClick={on_close}>
              {t("wh_rcv_done_btn")}
            </button>
          </div>
        </div>
      ) : (
        <>
          <div className="wh-rcv-top">
            <div className="wh-rcv-fields">
              <label className="form-field">
                <span className="form-field-label">{t("wh_rcv_scan")}</span>
                <input
                  ref={scan_field}
                  value={scan}
                  onChange={(event) => set_scan(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key !== "Enter") return;
                    event.preventDefault();
                    set_lines((current) => add_scan(current, products, scan, default_place, Date.now()));
                    set_scan("");
                    scan_field.current?.focus();
                  }}
                />
              </label>
              <label className="form-field">
                <span className="form-field-label">{line_of_focus ? t("wh_rcv_place_line") : t("wh_rcv_place_default")}</span>
                <input
                  className="wh-mono"
                  list={list_id}
                  placeholder={t("wh_rcv_place_ph")}
                  value={place_value}
                  onFocus={() => set_focused_line(null)}
                  onChange={(event) => set_place_value(event.target.value)}
                />
              </label>
            </div>
            <MiniMapPicker nodes={nodes} building={building} on_building={set_building} value={place_value} on_pick={set_place_value} />
          </div>
          <div className="wh-rcv-lines">
            {lines.length === 0 && <div className="wh-muted wh-rcv-empty">{t("wh_rcv_empty")}</div>}
            {lines.map((line) => (
              <div key={line.key} className="wh-rcv-line" data-sku={line.sku}>
                <div className="wh-rcv-name">
                  {line.name !== null ? <div>{line.name}</div> : <div className="wh-danger">{t("wh_rcv_unknown")}</div>}
                  <div className="wh-muted wh-mono">{line.sku}</div>
                </div>
                <div className="wh-rcv-qty">
                  <button
                    type="button"
                    className="btn btn-secondary btn-icon"
                    onClick={() => change_line(line.key, { qty: Math.max(1, line.qty - 1) })}
                  >
                    −
                  </button>
                  <input
                    aria-label={line.sku}
                    value={line.qty}
                    inputMode="numeric"
                    onChange={(event) => change_line(line.key, { qty: typed_qty(event.target.value) })}
                  />
                  <button type="button" className="btn btn-secondary btn-icon" onClick={() => change_line(line.key, { qty: line.qty + 1 })}>
                    +
                  </button>
                </div>
                <input
                  className="wh-mono wh-rcv-place"
                  list={list_id}
                  placeholder={t("wh_ops_place_none")}
                  value={line.location}
                  onFocus={() => set_focused_line(line.key)}
                  onChange={(event) => change_line(line.key, { location: event.target.value })}
                />
                <button
                  type="button"
                  className="btn btn-ghost btn-icon"
                  aria-label={t("wh_rcv_remove")}
                  title={t("wh_rcv_remove")}
                  onClick={() => {
                    set_lines((current) => current.filter((entry) => entry.key !== line.key));
                    if (focused_line === line.key) set_focused_line(null);
                  }}
                >
                  ×
                </button>
              </div>
            ))}
          </div>
          {error && (
            <div className="wh-error" role="alert">
              {note_text(error, t)}
            </div>
          )}
          <div className="wh-dialog-actions">
            <span className="wh-rcv-count">
              {t(count_key("wh_rcv_lines", lines.length), { n: lines.length, q: total })}
              {unknown > 0 && <span className="wh-danger"> · {t(count_key("wh_rcv_unknown_n", unknown), { n: unknown })}</span>}
            </span>
            <button type="button" className="btn btn-primary" disabled={busy || lines.length === 0} onClick={() => void book()}>
              {busy ? t("wh_rcv_saving") : t("wh_rcv_submit")}
            </button>
          </div>
        </>
      )}
    </WhDialog>
  );
}
