// The planner's card: the parcels ready for pickup (by carrier, with the
// selection), the side panel with carriers, dates, hours, the address and
// the order button, the running operation and its outcome per order.
import { useLanguage } from "../i18n/language";
import { note_text } from "../shared/notes";
import { address_text, carrier_key, date_label, slot_hours } from "./courier_model";
import { CarrierMark } from "./sections";
import type { Planner } from "./use_planner";
import { NO_SHIPMENT_TAG } from "./courier_model";
import { count_key } from "../i18n/dictionary";

export function PlannerCard({ planner }: { planner: Planner }) {
  const { t, locale } = useLanguage();
  const { rows, carrier, carrier_entry, chosen, operation } = planner;
  const loading = planner.data_loading && !planner.data;
  const carrier_count = planner.carrier_rows.length;
  const cta = planner.busy
    ? t("cp_processing")
    : planner.pending_chosen.length > 0
      ? t("cp_cta_create_and_order", { n: chosen.length })
      : t("cp_order_cta", { n: chosen.length });
  const message = planner.message;
  return (
    <div className="cp-planner">
      <section className="card cp-ready" aria-busy={loading}>
        <div className="cp-card-head">
          <h3>{t("cp_suggested")}</h3>
          <span className="cp-muted" data-testid="cp-selected-of">
            {loading ? t("cp_checking_parcels") : t("cp_selected_of", { n: chosen.length, total: rows.length })}
          </span>
          <span className="cp-head-actions">
            {carrier !== null && carrier_count > 0 && (
              <button type="button" className="btn btn-ghost cp-small" onClick={() => planner.select_all(chosen.length < carrier_count)}>
                {chosen.length < carrier_count ? t("cp_select_all") : t("cp_clear_sel")}
              </button>
            )}
            <button type="button" className="btn btn-secondary cp-small" onClick={planner.refresh}>
              {t("cp_refresh")}
            </button>
          </span>
        </div>
        {rows.length === 0 ? (
          <p className="cp-muted">{loading ? t("cp_checking_parcels") : t("cp_no_ready")}</p>
        ) : (
          <ul className="cp-rows">
            {rows.map((row) => {
              const other = carrier !== null && carrier_key(row.carrier) !== carrier;
              return (
                <li key={row.id} className={`cp-row${other ? " cp-row-dim" : ""}`} data-row-id={row.id}>
                  <label>
                    <input type="checkbox" checked={planner.selected.has(row.id) && !other} onChange={() => planner.click_row(row)} />
                    <span className="cp-mono cp-primary">{row.primary}</span>
                    {row.secondary === NO_SHIPMENT_TAG ? (
                      <span className="cp-tag">{t(NO_SHIPMENT_TAG)}</span>
                    ) : (
                      <span className="cp-muted cp-secondary">{row.secondary}</span>
                    )}
                    <CarrierMark text={row.carrier} />
                  </label>
                </li>
              );
            })}
          </ul>
        )}
      </section>

      <aside className="card cp-side">
        <div className="cp-kicker">{t("cp_details_kicker")}</div>
        <div className="cp-field-label">{t("cp_carrier_label")}</div>
        <div className="cp-carriers">
          {planner.carriers.map((entry) => (
            <button
              key={entry.key}
              type="button"
              className={`cp-carrier${entry.key === carrier ? " active" : ""}`}
              aria-pressed={entry.key === carrier}
              data-carrier={entry.key}
              onClick={() => planner.choose_carrier(entry.key)}
            >
              {entry.label}
              {entry.count > 0 && <span className="cp-carrier-count">{entry.count}</span>}
              {planner.data_loading && entry.key === carrier && <span className="cp-muted">{t("cp_loading_suffix")}</span>}
            </button>
          ))}
        </div>
        <div className="cp-field-label">{t("cp_date_label")}</div>
        <div className="cp-choices" role="listbox" aria-label={t("cp_date_label")}>
          {planner.dates.length === 0 ? (
            <span className="cp-muted">{planner.slots_loading ? t("cp_fetching_slots") : "—"}</span>
          ) : (
            planner.dates.map((date, index) => (
              <button
                key={date}
                type="button"
                role="option"
                aria-selected={index === planner.date_index}
                className={`cp-choice${index === planner.date_index ? " active" : ""}`}
                onClick={() => planner.set_date_index(index)}
              >
                {date_label(date, locale)}
              </button>
            ))
          )}
        </div>
        <div className="cp-field-label">{t("cp_col_hours")}</div>
        <div className="cp-choices" role="listbox" aria-label={t("cp_col_hours")}>
          {planner.day_slots.length === 0 ? (
            <span className="cp-muted">{planner.slots_loading ? t("cp_fetching_slots") : "—"}</span>
          ) : (
            planner.day_slots.map((slot, index) => (
              <button
                key={`${slot.minTime ?? ""}-${slot.maxTime ?? ""}`}
                type="button"
                role="option"
                aria-selected={index === planner.hour_index}
                className={`cp-choice${index === planner.hour_index ? " active" : ""}`}
                onClick={() => planner.set_hour_index(index)}
              >
                {slot_hours(slot, t("cp_slot_all_day"))}
              </button>
            ))
          )}
        </div>
        <p className="cp-muted cp-address">{t("cp_pickup_address", { addr: address_text(planner.address) })}</p>
        <p className="cp-muted cp-hint">
          {carrier === null
            ? t("cp_pick_carrier_hint")
            : carrier_count === 0
              ? t("cp_no_parcels_warn", { carrier: carrier_entry?.label ?? carrier })
              : t("cp_one_carrier_note")}
        </p>
        <button
          type="button"
          className="btn btn-primary btn-block cp-order"
          disabled={!planner.can_order}
          onClick={() => void planner.order()}
        >
          {cta}
        </button>
        {message && (
          <div
            className={`cp-alert ${message.tone === "error" ? "cp-alert-error" : "cp-alert-info"}`}
            role={message.tone === "error" ? "alert" : "status"}
          >
            {note_text(message, t)}
          </div>
        )}
        {operation.running && (
          <div className="cp-running" role="status">
            <span className="spin cp-running-ring" aria-hidden="true" />
            {t(count_key(operation.running.key, operation.running.n), { n: operation.running.n })}
          </div>
        )}
        {operation.outcomes.length > 0 && (
          <div className="cp-outcome" data-testid="cp-outcome">
            <div className="cp-outcome-head">
              <strong>{t("cp_outcome_title")}</strong>
              <button type="button" className="btn btn-ghost cp-small" onClick={planner.dismiss_outcomes}>
                {t("cp_dismiss")}
              </button>
            </div>
            {operation.outcomes.map((outcome, block) => (
              <div key={block} className="cp-outcome-block" data-outcome={outcome.key}>
                <div className="cp-muted">{t(outcome.key === "cp_running_book" ? "cp_outcome_book" : "cp_outcome_create")}</div>
                <ul>
                  {outcome.lines.map((line, index) => (
                    <li key={`${line.label}:${index}`} className={line.ok ? "cp-good" : "cp-bad"}>
                      <span className="cp-mono">{line.label}</span> {line.ok ? "✓" : "✗"} {note_text(line.note, t)}
                    </li>
                  ))}
                </ul>
              </div>
            ))}
          </div>
        )}
      </aside>
    </div>
  );
}
