// The settings view: hints, the signed-in account, updates, language,
// appearance, printing, the order synchronisation interval, local data and
// disk space, error reporting, password change and sign-out. What it shows
// of the frame comes in as properties.
import { useContext, useEffect, useState } from "react";
import { call_command, error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { LanguageSwitch } from "../i18n/language_switch";
import { PrintSettingsPanel } from "../print_settings/print_settings_panel";
import { CommerceHeader, CommercePage } from "../shared/commerce/commerce";
import { FrameContext } from "../frame/frame_state";
import {
  byte_size_text,
  DEFAULT_RETENTION,
  password_change_refusal,
  RETENTION_STEPS,
  retention_step_index,
  storage_table_label,
  update_card_state,
  type RetentionSettings,
  type StorageStats,
} from "./settings_model";
import { CommerceModal } from "../shared/commerce/commerce";
import "./settings_view.css";
import type { Updates } from "../updates/use_updates";

export interface SettingsProps {
  email: string;
  integrations_count: number;
  theme: "light" | "dark";
  set_theme: (theme: "light" | "dark") => void;
  sync_interval: number;
  set_sync_interval: (minutes: number) => void;
  on_logout: () => void;
  updates?: Updates;
  // After a full wipe, so that the frame reloads its data (the frame's order
  // refresh when not given).
  on_purged?: () => void;
}

type Note = { text: string; good: boolean } | null;

export function SettingsView(props: SettingsProps) {
  const { t } = useLanguage();
  const frame = useContext(FrameContext);
  const on_purged = props.on_purged ?? frame?.refresh_orders ?? (() => {});
  const [reporting, set_reporting] = useState(true);
  const [old_password, set_old_password] = useState("");
  const [new_password, set_new_password] = useState("");
  const [repeat, set_repeat] = useState("");
  const [pw_busy, set_pw_busy] = useState(false);
  const [pw_note, set_pw_note] = useState<Note>(null);

  useEffect(() => {
    call_command<boolean>("get_error_reporting_enabled").then(
      (enabled) => set_reporting(enabled !== false),
      () => {},
    );
  }, []);

  function switch_reporting(enabled: boolean) {
    const previous = reporting;
    set_reporting(enabled);
    call_command("set_error_reporting_enabled", { enabled }).catch(() => set_reporting(previous));
  }

  async function change_password() {
    const refusal = password_change_refusal(new_password, repeat);
    if (refusal) {
      set_pw_note({ text: t(refusal), good: false });
      return;
    }
    set_pw_busy(true);
    set_pw_note(null);
    try {
      await call_command("server_change_password", { oldPassword: old_password, newPassword: new_password });
      set_old_password("");
      set_new_password("");
      set_repeat("");
      set_pw_note({ text: t("set_pw_changed"), good: true });
    } catch (failure) {
      set_pw_note({ text: error_text(failure, t), good: false });
    } finally {
      set_pw_busy(false);
    }
  }

  return (
    <CommercePage>
      <CommerceHeader title={t("menu_settings")} subtitle={t("set_subtitle")} />
      <div className="settings-cards">
        <section className="card settings-card">
          <h3>{t("set_hints")}</h3>
          <p className="auth-muted">{t("set_hints_body")}</p>
        </section>
        <section className="card settings-card">
          <h3>{t("set_account")}</h3>
          <div className="settings-row">
            <span>{t("auth_email")}</span>
            <strong>{props.email || "—"}</strong>
          </div>
          <div className="settings-row">
            <span>{t("set_connected_accounts")}</span>
            <strong>{props.integrations_count}</strong>
          </div>
        </section>
        {props.updates && <UpdatesCard updates={props.updates} />}
        <section className="card settings-card">
          <h3>{t("set_language")}</h3>
          <LanguageSwitch />
        </section>
        <section className="card settings-card">
          <h3>{t("set_appearance")}</h3>
          <div className="seg" role="radiogroup" aria-label={t("set_appearance")}>
            {(["light", "dark"] as const).map((theme) => (
              <button
                key={theme}
                type="button"
                role="radio"
                aria-checked={props.theme === theme}
                className={`seg-opt${props.theme === theme ? " active" : ""}`}
                onClick={() => props.set_theme(theme)}
              >
                {t(theme === "light" ? "set_theme_light" : "set_theme_dark")}
              </button>
            ))}
          </div>
        </section>
        <PrintSettingsPanel />
        <section className="card settings-card">
          <h3>{t("set_sync")}</h3>
          <p className="auth-muted">{t("set_sync_desc")}</p>
          <div className="seg" role="radiogroup" aria-label={t("set_sync")}>
            {[5, 10, 15].map((minutes) => (
              <button
                key={minutes}
                type="button"
                role="radio"
                aria-checked={props.sync_interval === minutes}
                className={`seg-opt${props.sync_interval === minutes ? " active" : ""}`}
                onClick={() => props.set_sync_interval(minutes)}
              >
                {minutes} min
              </button>
            ))}
          </div>
        </section>
        <StorageCard on_purged={on_purged} />
        <section className="card settings-card">
          <h3>{t("set_diagnostics")}</h3>
          <p className="auth-muted">{t("set_diagnostics_desc")}</p>
          <label className="settings-check">
            <input type="checkbox" checked={reporting} onChange={(event) => switch_reporting(event.target.checked)} />
            {t("set_diagnostics_toggle")}
          </label>
          <p className="auth-muted">{t("set_diagnostics_note")}</p>
        </section>
        <section className="card settings-card">
          <h3>{t("set_change_password")}</h3>
          <form
            className="settings-form"
            onSubmit={(event) => {
              event.preventDefault();
              void change_password();
            }}
          >
            <label>
              {t("set_current_password")}
              <input type="password" value={old_password} onChange={(event) => set_old_password(event.target.value)} autoComplete="current-password" />
            </label>
            <label>
              {t("set_new_password")}
              <input type="password" value={new_password} onChange={(event) => set_new_password(event.target.value)} autoComplete="new-password" />
            </label>
            <label>
              {t("set_repeat_password")}
              <input type="password" value={repeat} onChange={(event) => set_repeat(event.target.value)} autoComplete="new-password" />
            </label>
            {pw_note && <div className={pw_note.good ? "settings-good" : "auth-error"}>{pw_note.text}</div>}
            <button type="submit" className="btn btn-primary" disabled={pw_busy || old_password === "" || new_password === ""}>
              {pw_busy ? t("set_pw_changing") : t("set_pw_submit")}
            </button>
          </form>
        </section>
        <button type="button" className="btn btn-danger settings-logout" onClick={props.on_logout}>
          {t("menu_logout")}
        </button>
      </div>
    </CommercePage>
  );
}

// Updates: the versions of the frame's last check, the install action for an
// optional update and the check action.
function UpdatesCard({ updates }: { updates: Updates }) {
  const { t } = useLanguage();
  const [installing, set_installing] = useState(false);
  const [percent, set_percent] = useState(0);
  const [status, set_status] = useState<string | null>(null);
  const [install_error, set_install_error] = useState<string | null>(null);
  const [check_note, set_check_note] = useState<Note>(null);
  const info = updates.update;
  const state = update_card_state(info);

  async function install() {
    set_installing(true);
    set_install_error(null);
    set_status(t("set_install_checking"));
    set_percent(0);
    try {
      const result = await updates.install_update((progress) => {
        set_percent(progress.percent);
        set_status(t("set_install_downloading", { p: progress.percent }));
      });
      if (result === "none") set_status(t("set_install_none"));
    } catch (failure) {
      set_install_error(`${t("set_install_failed")}: ${error_text(failure, t)}`);
      set_status(null);
    } finally {
      set_installing(false);
    }
  }

  async function check() {
    set_check_note(null);
    set_status(null);
    set_install_error(null);
    try {
      await updates.check_for_update();
      set_check_note({ text: t("set_check_done"), good: true });
    } catch (failure) {
      set_check_note({ text: `${t("set_check_fail")}: ${error_text(failure, t)}`, good: false });
    }
  }

  return (
    <section className="card settings-card settings-updates">
      <h3>{t("set_updates")}</h3>
      <div className="settings-row">
        <span>{t("set_current_version")}</span>
        <strong>{info?.currentVersion || "—"}</strong>
      </div>
      <div className="settings-row">
        <span>{t("set_latest_version")}</span>
        <strong>{info?.latestVersion || "—"}</strong>
      </div>
      {state === "up_to_date" && <div className="settings-good">{t("set_up_to_date")}</div>}
      {state === "optional" && (
        <div className="settings-update-offer">
          <strong>{t("set_new_version", { v: info?.latestVersion ?? "" })}</strong>
          <p className="auth-muted">{t("set_update_optional")}</p>
          <button type="button" className="btn btn-primary" disabled={installing} onClick={() => void install()}>
            {installing ? `${t("set_installing")}${percent > 0 ? ` ${percent}%` : ""}` : t("set_install_update")}
          </button>
          {status && <div className="auth-muted settings-update-status">{status}</div>}
          {install_error && <div className="auth-error">{install_error}</div>}
        </div>
      )}
      <div className="settings-actions">
        <button type="button" className="btn btn-secondary" disabled={updates.checking} onClick={() => void check()}>
          {updates.checking ? (
            <>
              <span className="spin settings-spinner" aria-hidden="true">
                ⟳
              </span>{" "}
              {t("set_checking")}
            </>
          ) : (
            t("set_check_updates")
          )}
        </button>
      </div>
      {check_note && <div className={check_note.good ? "settings-good" : "auth-error"}>{check_note.text}</div>}
    </section>
  );
}

// Local data and disk space: sizes, automatic deletion of old orders and
// the full wipe of local data.
function StorageCard({ on_purged }: { on_purged: () => void }) {
  const { t, locale } = useLanguage();
  const [stats, set_stats] = useState<StorageStats | null>(null);
  const [retention, set_retention] = useState<RetentionSettings>(DEFAULT_RETENTION);
  const [note, set_note] = useState<Note>(null);
  const [wipe_open, set_wipe_open] = useState(false);
  const [wiping, set_wiping] = useState(false);

  function load_stats() {
    call_command<StorageStats>("get_storage_stats").then(set_stats, () => {});
  }

  useEffect(() => {
    load_stats();
    call_command<RetentionSettings>("get_retention_settings").then(
      (value) => set_retention({ enabled: value?.enabled === true, months: Number(value?.months ?? 12) }),
      () => {},
    );
  }, []);

  function change_retention(next: RetentionSettings) {
    set_retention(next);
    set_note(null);
    call_command("set_retention_settings", { settings: next }).catch((failure) =>
      set_note({ text: error_text(failure, t), good: false }),
    );
  }

  async function purge() {
    set_wiping(true);
    set_note({ text: t("set_retention_working"), good: true });
    try {
      const result = await call_command<{ orders: number; labelsDeleted: number; freedBytes: number }>("purge_all_local_data");
      set_note({
        text: t("set_retention_done", { orders: result?.orders ?? 0, freed: byte_size_text(result?.freedBytes ?? 0, locale) }),
        good: true,
      });
      load_stats();
      on_purged();
    } catch (failure) {
      set_note({ text: error_text(failure, t), good: false });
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
          <div className="settings-row">
            <span>{t("set_storage_db")}</span>
            <strong>{byte_size_text(stats.dbBytes + stats.walBytes, locale)}</strong>
          </div>
          <div className="settings-row">
            <span>{t("set_storage_labels", { n: stats.labelsFiles })}</span>
            <strong>{byte_size_text(stats.labelsBytes, locale)}</strong>
          </div>
          {(stats.tables ?? []).slice(0, 4).map((table) => (
            <div className="settings-row settings-table-row" key={table.name}>
              <span>{storage_table_label(table.name, t)}</span>
              <strong>{byte_size_text(table.bytes, locale)}</strong>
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
                  {months}
                </button>
              ))}
            </div>
          </div>
          <button
            type="button"
            className="btn btn-danger settings-purge"
            onClick={() => {
              set_note(null);
              set_wipe_open(true);
            }}
          >
            {t("set_purge_all")}
          </button>
        </>
      )}
      {note && <div className={note.good ? "settings-good" : "auth-error"}>{note.text}</div>}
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
