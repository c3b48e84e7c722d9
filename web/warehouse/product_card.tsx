// The product card: one stock product's figures, the stock operations
// (delivery, shrinkage, stocktake), its places on the warehouse plan, the
// listings linked to it, its stock history and its data. Every operation
// reloads the card and the list; the push to the listings is reported as a
// notice (a failed push is no failure: the quantity is saved).
import { useCallback, useEffect, useState } from "react";
import { open_url } from "../state/commands";
import { useLanguage } from "../i18n/language";
import { is_message_key } from "../i18n/dictionary";
import { money_text } from "../shared/money";
import { KpiStrip, StatusBadge } from "../shared/commerce/commerce";
import { PlatformLogo, platform_label } from "../shared/channels";
import * as commands from "./api";
import {
  delta_text,
  digits_only,
  grouped_number_text,
  integer_of,
  money_pln_text,
  reason_label,
  stock_time_text,
  stock_value_of,
  unit_value_number,
} from "./model";
import { buildings_of, node_for_code, place_nodes } from "./locations";
import { PlacementPlan } from "./placement_plan";
import { ProductForm } from "./product_form";
import { StockBadge } from "./stock_badge";
import { note, note_text, type Note } from "../shared/notes";

type Notice = { note: Note; tone: "warn" | "good" } | null;

export function ProductCard({
  product_id,
  global_threshold,
  on_back,
  on_changed,
}: {
  product_id: number;
  global_threshold: number;
  on_back: () => void;
  on_changed: () => void;
}) {
  const { t, locale } = useLanguage();
  const [card, set_card] = useState<commands.StockCard | null>(null);
  const [nodes, set_nodes] = useState<commands.MapNode[]>([]);
  const [building, set_building] = useState<number | null>(null);
  const [error, set_error] = useState<Note | null>(null);
  const [notice, set_notice] = useState<Notice>(null);
  const [busy, set_busy] = useState(false);
  const [editing, set_editing] = useState(false);
  const [history_open, set_history_open] = useState(false);
  const [qty_text, set_qty_text] = useState("");
  const [delivery_place, set_delivery_place] = useState("");
  const [selected, set_selected] = useState<string | null>(null);
  const [place_qty, set_place_qty] = useState("");
  const [move_from, set_move_from] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      const next = await commands.stock_get_product(product_id);
      set_card(next);
      set_error(null);
      return next;
    } catch (failure) {
      set_error({ failure });
      return null;
    }
  }, [product_id]);

  useEffect(() => {
    let current = true;
    void load().then((first) => {
      if (current && first && first.placements.length > 0) set_selected((code) => code ?? first.placements[0].code);
    });
    commands
      .stock_location_map()
      .then((map) => {
        if (!current) return;
        const list = map?.nodes ?? [];
        set_nodes(list);
        set_building((chosen) => chosen ?? buildings_of(list)[0]?.id ?? null);
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [load]);

  // The quantity field follows the selected place unless a move is under way.
  const selected_qty =
    card && selected ? (card.placements.find((p) => p.code.toUpperCase() === selected.toUpperCase())?.qty ?? null) : null;
  useEffect(() => {
    if (move_from !== null) return;
    set_place_qty(selected_qty === null ? "" : String(selected_qty));
  }, [selected, selected_qty, move_from]);

  const run = async (operation: () => Promise<commands.QtyChangeReply | unknown>) => {
    set_busy(true);
    set_error(null);
    set_notice(null);
    try {
      const reply = (await operation()) as Partial<commands.QtyChangeReply> | null | undefined;
      await load();
      on_changed();
      if (reply && reply.pushError) set_notice({ note: note("wh_push_warn", { e: reply.pushError }), tone: "warn" });
      else if (reply && Number(reply.pushed) > 0) set_notice({ note: note("wh_push_ok", { n: Number(reply.pushed) }), tone: "good" });
    } catch (failure) {
      set_error({ failure });
    } finally {
      set_busy(false);
    }
  };

  if (!card) {
    return (
      <div className="wh-card">
        <button type="button" className="btn btn-ghost" onClick={on_back}>
          ← {t("wh_back")}
        </button>
        {error ? (
          <div className="wh-error" role="alert">
            {note_text(error, t)}
          </div>
        ) : (
          <div className="wh-muted wh-loading">{t("common_loading")}</div>
        )}
      </div>
    );
  }

  const q = integer_of(qty_text);
  const can_move = q !== null && q > 0 && !busy;
  const has_value = unit_value_number(card.unitValue) !== null;
  const places = place_nodes(nodes);
  const at_selected = selected ? card.placements.find((p) => p.code.toUpperCase() === selected.toUpperCase()) : undefined;
  const selected_node = selected ? node_for_code(nodes, selected) : null;
  const history = history_open ? card.history : card.history.slice(0, 8);
  const move_qty = integer_of(place_qty) ?? 0;

  return (
    <div className="wh-card" data-product-card={card.id}>
      <div className="wh-card-actions">
        <button type="button" className="btn btn-ghost" onClick={on_back}>
          ← {t("wh_back")}
        </button>
        <span className="wh-spacer" />
        <button type="button" className="btn btn-secondary" onClick={() => set_editing(true)}>
          {t("wh_edit_data")}
        </button>
        <button
          type="button"
          className="btn btn-secondary"
          disabled={busy}
          onClick={async () => {
            set_busy(true);
            set_error(null);
            try {
              await commands.stock_archive_product(card.id, !card.archived);
              on_changed();
              on_back();
            } catch (failure) {
              set_error({ failure });
              set_busy(false);
            }
          }}
        >
          {card.archived ? t("wh_restore") : t("wh_archive")}
        </button>
      </div>
      {error && (
        <div className="wh-error" role="alert">
          {note_text(error, t)}
        </div>
      )}
      {notice && (
        <div className={notice.tone === "warn" ? "wh-warn-note" : "wh-good-note"} role="status">
          {note_text(notice.note, t)}
        </div>
      )}

      <div className="card wh-card-head">
        <span
          className="wh-photo"
          style={card.imageUrl ? { backgroundImage: `url("${card.imageUrl.replace(/"/g, "%22")}")` } : undefined}
        />
        <div className="wh-card-title">
          <h2>{card.name}</h2>
          <div className="wh-muted">
            <span className="wh-mono">{card.sku}</span>
            {card.ean && <span> · EAN {card.ean}</span>}
            <span> · {t("wh_added_at", { date: new Date(card.createdAt).toLocaleDateString(locale) })}</span>
            {card.archived && (
              <>
                {" "}
                <StatusBadge>{t("wh_filter_archived")}</StatusBadge>
              </>
            )}
          </div>
        </div>
        <div className="wh-card-stock">
          <StockBadge qty={card.qty} low={card.low} out={card.out} />
          <div className="wh-muted">
            {card.effectiveMinQty > 0 ? `${t("wh_data_threshold")}: ${card.effectiveMinQty} szt.` : t("wh_threshold_off")}
          </div>
        </div>
      </div>

      <KpiStrip
        auto_fit
        items={[
          { label: t("wh_kpi_on_hand"), value: grouped_number_text(card.qty) },
          { label: t("wh_kpi_reserved"), value: grouped_number_text(card.reserved), tone: card.reserved > 0 ? "warn" : "default" },
          { label: t("wh_kpi_available"), value: grouped_number_text(card.available), tone: card.available <= 0 ? "danger" : "good" },
          { label: t("wh_stock_value"), value: has_value ? money_pln_text(stock_value_of(card)) : "—" },
          { label: t("wh_kpi_sold30"), value: grouped_number_text(card.sold30) },
          { label: t("wh_kpi_received30"), value: grouped_number_text(card.received30) },
        ]}
      />

      <div className="wh-card-grid">
        <div className="wh-card-main">
          <section className="card wh-panel" aria-label={t("wh_ops_title")}>
            <h3>{t("wh_ops_title")}</h3>
            <p className="wh-muted">{t("wh_ops_desc")}</p>
            <div className="wh-ops">
              <label className="form-field">
                <span className="form-field-label">{t("wh_ops_qty")}</span>
                <input value={qty_text} inputMode="numeric" onChange={(event) => set_qty_text(digits_only(event.target.value))} />
              </label>
              <label className="form-field">
                <span className="form-field-label">{t("wh_ops_place")}</span>
                <select value={delivery_place} onChange={(event) => set_delivery_place(event.target.value)}>
                  <option value="">{t("wh_ops_place_none")}</option>
                  {places.map((node) => (
                    <option key={node.id} value={node.code}>
                      {node.code} · {node.name}
                    </option>
                  ))}
                </select>
              </label>
              <button
                type="button"
                className="btn btn-primary"
                disabled={!can_move}
                onClick={() => void run(() => commands.stock_adjust_qty(card.id, q as number, "receipt", null, delivery_place || null))}
              >
                + {t("wh_receive_btn")}
              </button>
              <button
                type="button"
                className="btn btn-secondary"
                disabled={!can_move}
                onClick={() => void run(() => commands.stock_adjust_qty(card.id, -(q as number), "adjust", t("wh_loss_btn"), null))}
              >
                − {t("wh_loss_btn")}
              </button>
              <button
                type="button"
                className="btn btn-secondary"
                disabled={qty_text === "" || busy}
                onClick={() => void run(() => commands.stock_set_qty(card.id, q ?? 0))}
              >
                {t("wh_set_stock", { n: q === null ? "…" : q })}
              </button>
            </div>
          </section>

          <section className="card wh-panel" aria-label={t("wh_place_title")}>
            <h3>
              {t("wh_place_title")}
              {card.unplacedQty > 0 && (
                <span className="wh-chip wh-chip-warn">
                  {t("wh_place_unplaced")}: {card.unplacedQty}
                </span>
              )}
            </h3>
            <p className="wh-muted">{t("wh_place_desc")}</p>
            <PlacementPlan
              nodes={nodes}
              placements={card.placements}
              selected={selected}
              on_pick={set_selected}
              building={building}
              on_building={set_building}
            />
            <div className="wh-place-panel">
              {move_from !== null ? (
                <>
                  <div>
                    {t("wh_place_move_from", { code: move_from })} <strong className="wh-mono">{selected ?? ""}</strong>
                  </div>
                  <input
                    aria-label={t("wh_place_qty_here")}
                    value={place_qty}
                    inputMode="numeric"
                    onChange={(event) => set_place_qty(digits_only(event.target.value))}
                  />
                  <button
                    type="button"
                    className="btn btn-primary"
                    disabled={busy || move_qty <= 0 || !selected || selected.toUpperCase() === move_from.toUpperCase()}
                    onClick={() => {
                      const from = move_from;
                      void run(() => commands.stock_move_placement(card.id, from, selected as string, move_qty)).then(() =>
                        set_move_from(null),
                      );
                    }}
                  >
                    {t("wh_place_move_do")}
                  </button>
                  <button type="button" className="btn btn-ghost" onClick={() => set_move_from(null)}>
                    {t("common_cancel")}
                  </button>
                </>
              ) : selected === null ? (
                <div className="wh-muted">{t("wh_place_pick")}</div>
              ) : (
                <>
                  <div>
                    {t("wh_place_selected")} <strong className="wh-mono">{selected}</strong>
                    {selected_node && <span className="wh-muted"> · {selected_node.name}</span>}
                  </div>
                  <label className="form-field">
                    <span className="form-field-label">{t("wh_place_qty_here")}</span>
                    <input value={place_qty} inputMode="numeric" onChange={(event) => set_place_qty(digits_only(event.target.value))} />
                  </label>
                  <button
                    type="button"
                    className="btn btn-primary"
                    disabled={busy}
                    onClick={() => void run(() => commands.stock_set_placement(card.id, selected, Math.max(0, integer_of(place_qty) ?? 0)))}
                  >
                    {t("wh_place_save")}
                  </button>
                  {card.unplacedQty > 0 && (
                    <button
                      type="button"
                      className="btn btn-secondary"
                      disabled={busy}
                      onClick={() =>
                        void run(() => commands.stock_set_placement(card.id, selected, (at_selected?.qty ?? 0) + card.unplacedQty))
                      }
                    >
                      {t("wh_place_put_rest", { n: card.unplacedQty })}
                    </button>
                  )}
                  {at_selected && (
                    <button
                      type="button"
                      className="btn btn-ghost"
                      disabled={busy}
                      onClick={() => void run(() => commands.stock_set_placement(card.id, selected, 0))}
                    >
                      {t("wh_place_clear")}
                    </button>
                  )}
                </>
              )}
            </div>
            <div className="wh-place-list">
              {card.placements.length === 0 && card.unplacedQty === 0 && <div className="wh-muted">{t("wh_place_none")}</div>}
              {card.placements.map((placement) => (
                <div
                  key={placement.code}
                  className={`wh-place-row${selected && selected.toUpperCase() === placement.code.toUpperCase() ? " is-selected" : ""}`}
                  data-code={placement.code}
                  onClick={() => set_selected(placement.code)}
                >
                  <span className="wh-mono">{placement.code}</span>
                  <span className="wh-muted">{placement.onMap ? (placement.name ?? "") : t("wh_place_off_map")}</span>
                  <strong>{placement.qty}</strong>
                  <button
                    type="button"
                    className="btn btn-ghost"
                    disabled={busy}
                    onClick={(event) => {
                      event.stopPropagation();
                      set_move_from(placement.code);
                      set_place_qty(String(placement.qty));
                    }}
                  >
                    {t("wh_place_move")}
                  </button>
                  <button
                    type="button"
                    className="btn btn-ghost btn-icon"
                    aria-label={t("wh_place_remove")}
                    title={t("wh_place_remove")}
                    disabled={busy}
                    onClick={(event) => {
                      event.stopPropagation();
                      void run(() => commands.stock_set_placement(card.id, placement.code, 0));
                    }}
                  >
                    ×
                  </button>
                </div>
              ))}
              {card.unplacedQty > 0 && (
                <div className="wh-place-row wh-place-unplaced">
                  <span>{t("wh_place_unplaced")}</span>
                  <span className="wh-amber">{t("wh_place_unplaced_hint", { n: card.unplacedQty })}</span>
                  <strong>{card.unplacedQty}</strong>
                </div>
              )}
            </div>
          </section>
        </div>

        <div className="wh-card-side">
          <section className="card wh-panel" aria-label={t("wh_channels_title")}>
            <h3>
              {t("wh_channels_title")}
              {card.lastPushedQty !== null && card.lastPushedQty !== undefined && (
                <span className="wh-chip">{t("wh_channels_pushed", { n: card.lastPushedQty })}</span>
              )}
            </h3>
            {card.channels.length === 0 && <div className="wh-muted">{t("wh_channels_empty")}</div>}
            {card.channels.map((channel) => (
              <ChannelEntry key={`${channel.marketplace}:${channel.account ?? ""}:${channel.offerId}`} channel={channel} qty={card.qty} />
            ))}
          </section>

          <section className="card wh-panel" aria-label={t("wh_history")}>
            <h3>{t("wh_history")}</h3>
            {card.history.length === 0 && <div className="wh-muted">{t("wh_no_changes")}</div>}
            <ul className="wh-history">
              {history.map((entry, index) => (
                <li key={index}>
                  <span className={entry.delta >= 0 ? "wh-plus" : "wh-minus"}>{delta_text(entry.delta)}</span>{" "}
                  {reason_label(entry.reason, t)}
                  <div className="wh-muted">
                    {stock_time_text(entry.createdAt, locale)}
                    {entry.refId && ` · ${t("wh_mov_order", { id: entry.refId })}`}
                    {entry.note && ` · ${entry.note}`}
                  </div>
                </li>
              ))}
            </ul>
            {card.history.length > 8 && (
              <button type="button" className="btn btn-ghost" onClick={() => set_history_open((open) => !open)}>
                {history_open ? t("common_show_less") : t("common_show_all")}
              </button>
            )}
          </section>

          <section className="card wh-panel" aria-label={t("wh_data_title")}>
            <h3>{t("wh_data_title")}</h3>
            <dl className="wh-data">
              <dt>{t("wh_data_unit_value")}</dt>
              <dd>{has_value ? money_pln_text(unit_value_number(card.unitValue) as number) : "—"}</dd>
              <dt>{t("wh_data_threshold")}</dt>
              <dd>
                {card.minQty === 0
                  ? t("wh_threshold_global_value", { n: card.lowThreshold })
                  : card.minQty > 0
                    ? `${card.minQty} szt.`
                    : t("wh_threshold_off")}
              </dd>
              <dt>{t("wh_place_list")}</dt>
              <dd className="wh-mono">{card.placements.length > 0 ? card.placements.map((p) => p.code).join(", ") : t("wh_no_place")}</dd>
            </dl>
          </section>
        </div>
      </div>

      {editing && (
        <ProductForm
          product={card}
          global_threshold={global_threshold > 0 ? global_threshold : card.lowThreshold}
          on_close={() => set_editing(false)}
          on_saved={() => {
            set_editing(false);
            void run(async () => null);
          }}
        />
      )}
    </div>
  );
}

// An offer's status in words ("Aktywna"), the code only when the dictionary
// has none for it.
function offer_status_text(status: string, t: (key: string) => string): string {
  const key = `offer_status_${status.toLowerCase()}`;
  return is_message_key(key) ? t(key) : status;
}

function ChannelEntry({ channel, qty }: { channel: commands.StockChannel; qty: number }) {
  const { t, locale } = useLanguage();
  const known = channel.channelQty !== null && channel.channelQty !== undefined;
  const drift = known && channel.channelQty !== Math.max(0, qty);
  const price = channel.price !== null && channel.price !== undefined ? money_text(channel.price, channel.currency, locale) : null;
  return (
    <div className="wh-channel">
      <PlatformLogo platform={channel.marketplace} size={24} />
      <div className="wh-channel-body">
        <div className="wh-channel-title">{channel.title || channel.offerId}</div>
        <div className="wh-muted">
          {channel.account || platform_label(channel.marketplace, t)} · {channel.offerId}
        </div>
        <div className="wh-channel-figures">
          <span className={drift ? "wh-drift" : undefined}>
            {t("wh_channels_stock")}: {known ? channel.channelQty : "—"}
          </span>
          {price && <span>{price}</span>}
          <span>{t("wh_channels_sold30", { n: channel.sold30 ?? 0 })}</span>
          {channel.status && (
            <StatusBadge tone={channel.status === "ACTIVE" ? "good" : "neutral"}>{offer_status_text(channel.status, t)}</StatusBadge>
          )}
        </div>
        <div className="wh-muted wh-channel-note">
          {!known
            ? t("wh_channels_no_sync")
            : drift
              ? t("wh_channels_drift")
              : channel.syncedAt
                ? stock_time_text(channel.syncedAt, locale)
                : null}
        </div>
      </div>
      {channel.url && (
        <button
          type="button"
          className="btn btn-ghost btn-icon"
          title={t("wh_channels_open")}
          aria-label={t("wh_channels_open")}
          onClick={() => open_url(channel.url as string).catch((failure) => console.error("open_url", failure))}
        >
          ↗
        </button>
      )}
    </div>
  );
}
