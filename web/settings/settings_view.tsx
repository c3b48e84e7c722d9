// The settings view: hints, the signed-in account, language, appearance,
// printing, the order synchronisation interval, error reporting, password
// change and sign-out. What it shows of the frame comes in as properties.
import { useEffect, useState } from "react";
import { call_command, error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import { LanguageSwitch } from "../i18n/language_switch";
import { PrintSettingsPanel } from "../print_settings/print_settings_panel";
import { CommerceHeader, CommercePage } from "../shared/commerce/commerce";
import { password_change_refusal } from "./settings_model";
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
}

type Note = { text: string; good: boolean } | null;

export function SettingsView(props: SettingsProps) {
  const { t } = useLanguage();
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
