// Local data and disk space: sizes, automatic deletion of old orders and
// the full wipe of local data.
import { useEffect, useState } from "react";
import { useLanguage } from "../i18n/language";
import { CommerceModal } from "../shared/commerce/commerce";
import { note, note_text } from "../shared/notes";
import { get_retention_settings, get_storage_stats, purge_all_local_data, set_retention_settings } from "./api";
import {
  byte_size_text,
  DEFAULT_RETENTION,
  RETENTION_STEPS,
  retention_step_index,
  storage_rows,
  type CardNote,
  type RetentionSettings,
  type StorageStats,
} from "./settings_model";
import { count_key } from "../i18n/dictionary";

export function StorageCard({ on_purged }: { on_purged: () => void }) {
  const { t, locale } = useLanguage();
  const [stats, set_stats] = useState<StorageStats | null>(null);
  const [retention, set_retention] = useState<RetentionSettings>(DEFAULT_RETENTION);
  const [outcome, set_outcome] = useState<CardNote>(null);
  const [wipe_open, set_wipe_open] = useState(false);
  const [wiping, set_wiping] = useState(false);

  function load_stats() {
    get_storage_stats().then(set_stats, () => {});
  }

  useEffect(() => {
    load_stats();
    get_retention_settings().then(
      (value) => set_retention({ enabled: value?.enabled === true, months: Number(value?.months ?? 12) }),
      () => {},
    );
  }, []);

  function change_retention(next: RetentionSettings) {
    set_retention(next);
    set_outcome(null);
    set_retention_settings(next).catch((failure) => set_outcome({ note: { failure }, good: false }));
  }

  async function purge() {
    set_wiping(true);
    set_outcome({ note: note("set_retention_working"), good: true });
    try {
      const result = await purge_all_local_data();
      set_outcome({
        note: note(count_key("set_retention_done", result?.orders ?? 0), {
          orders: result?.orders ?? 0,
          freed: byte_size_text(result?.freedBytes ?? 0, locale),
        }),
        good: true,
      });
      load_stats();
      on_purged();
    } catch (failure) {
      set_outcome({ note: { failure }, good: false });
    } finally {
      set_wiping(false);
      set_wipe_open(false);
    }
  }

  const step = retention_step_index(retention.months);
  return (
    <section className="card settings-card settings-storage">
      <h3>{t("set_storage")}</h3>
      {stats && (
        <>
          {/* The file alone, its log apart: the log holds changes not yet folded into the file, so the two summed are no size the data takes. */}
          <div className="settings-row">
            <span>{t("set_storage_db")}</span>
            <strong>{byte_size_text(stats.dbBytes, locale)}</strong>
          </div>
          {stats.walBytes > 0 && (
            <div className="settings-row">
              <span>{t("set_storage_wal")}</span>
              <strong>{byte_size_text(stats.walBytes, locale)}</strong>
            </div>
          )}
          <div className="settings-row">
            <span>{t(count_key("set_storage_labels", stats.labelsFiles), { n: stats.labelsFiles })}</span>
            <strong>{byte_size_text(stats.labelsBytes, locale)}</strong>
          </div>
          {storage_rows(stats.tables ?? [], t).map((row) => (
            <div className="settings-row settings-table-row" key={row.label}>
              <span title={row.tables.join(", ")}>{row.label}</span>
              <strong>{byte_size_text(row.bytes, locale)}</strong>
            </div>
          ))}
          <label className="settings-check">
            <input
              type="checkbox"
              checked={retention.enabled}
              onChange={(event) => change_retention({ ...retention, enabled: event.target.checked })}
            />
            {t("set_retention_auto")}
          </label>
          <div className="retention-scale">
            <input
              type="range"
              min={0}
              max={RETENTION_STEPS.length - 1}
              step={1}
              value={step ?? 0}
              disabled={!retention.enabled}
              aria-label={t("set_retention_months")}
              onChange={(event) => change_retention({ ...retention, months: RETENTION_STEPS[Number(event.target.value)] })}
            />
            <div className="seg retention-steps" role="radiogroup" aria-label={t("set_retention_months")}>
              {RETENTION_STEPS.map((months, index) => (
                <button
                  key={months}
                  type="button"
                  role="radio"
                  aria-checked={step === index}
                  className={`seg-opt${step === index ? " active" : ""}`}
                  disabled={!retention.enabled}
                  onClick={() => change_retention({ ...retention, months })}
                >
                  {t("set_retention_step", { n: months })}
                </button>
              ))}
            </div>
          </div>
          <button
            type="button"
            className="btn btn-danger settings-purge"
            onClick={() => {
              set_outcome(null);
              set_wipe_open(true);
            }}
          >
            {t("set_purge_all")}
          </button>
        </>
      )}
      {outcome && <div className={outcome.good ? "settings-good" : "auth-error"}>{note_text(outcome.note, t)}</div>}
      {wipe_open && (
        <CommerceModal title={t("set_purge_all_confirm")} on_close={() => !wiping && set_wipe_open(false)}>
          <p>{t("set_purge_all_warn")}</p>
          <div className="settings-actions">
            <button type="button" className="btn btn-secondary" disabled={wiping} onClick={() => set_wipe_open(false)}>
              {t("common_cancel")}
            </button>
            <button type="button" className="btn btn-danger" disabled={wiping} onClick={() => void purge()}>
              {wiping ? t("as_working") : t("common_delete")}
            </button>
          </div>
        </CommerceModal>
      )}
    </section>
  );
}
