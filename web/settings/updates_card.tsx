// Updates: the versions of the frame's last check, the install action for an
// optional update and the check action.
import { useState } from "react";
import { useLanguage } from "../i18n/language";
import { failure_note, note, note_text, type Note } from "../shared/notes";
import type { Updates } from "../state/updates";
import { update_card_state, type CardNote } from "./settings_model";

// A version the update server named: none, or "0.0.0" when it knows of no
// release, is not shown as the latest.
export function known_version(version: string | null | undefined): boolean {
  const text = (version ?? "").trim();
  return text !== "" && !/^0+(\.0+)*$/.test(text);
}
export function UpdatesCard({ updates }: { updates: Updates }) {
  const { t } = useLanguage();
  const [installing, set_installing] = useState(false);
  const [percent, set_percent] = useState(0);
  const [status, set_status] = useState<Note | null>(null);
  const [install_error, set_install_error] = useState<Note | null>(null);
  const [check_note, set_check_note] = useState<CardNote>(null);
  const info = updates.update;
  const state = update_card_state(info);

  async function install() {
    set_installing(true);
    set_install_error(null);
    set_status(note("set_install_checking"));
    set_percent(0);
    try {
      const result = await updates.install_update((progress) => {
        set_percent(progress.percent);
        set_status(note("set_install_downloading", { p: progress.percent }));
      });
      if (result === "none") set_status(note("set_install_none"));
    } catch (failure) {
      set_install_error(failure_note("set_install_failed", failure));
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
      set_check_note({ note: note("set_check_done"), good: true });
    } catch (failure) {
      set_check_note({ note: failure_note("set_check_fail", failure), good: false });
    }
  }

  return (
    <section className="card settings-card settings-updates">
      <h3>{t("set_updates")}</h3>
      <div className="settings-row">
        <span>{t("set_current_version")}</span>
        <strong>{info?.currentVersion || "—"}</strong>
      </div>
      {known_version(info?.latestVersion) && (
        <div className="settings-row">
          <span>{t("set_latest_version")}</span>
          <strong>{info?.latestVersion}</strong>
        </div>
      )}
      {state === "up_to_date" && <div className="settings-good">{t("set_up_to_date")}</div>}
      {state === "optional" && (
        <div className="settings-update-offer">
          <strong>{t("set_new_version", { v: info?.latestVersion ?? "" })}</strong>
          <p className="auth-muted">{t("set_update_optional")}</p>
          <button type="button" className="btn btn-primary" disabled={installing} onClick={() => void install()}>
            {installing ? `${t("set_installing")}${percent > 0 ? ` ${percent}%` : ""}` : t("set_install_update")}
          </button>
          {status && <div className="auth-muted settings-update-status">{note_text(status, t)}</div>}
          {install_error && <div className="auth-error">{note_text(install_error, t)}</div>}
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
      {check_note && <div className={check_note.good ? "settings-good" : "auth-error"}>{note_text(check_note.note, t)}</div>}
    </section>
  );
}
