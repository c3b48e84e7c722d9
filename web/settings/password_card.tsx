// The password change: the current password, the new one twice. The rules
// of the new one are checked here first (settings_model.ts), then the
// account server has its say.
import { useState } from "react";
import { useLanguage } from "../i18n/language";
import { note, note_text } from "../shared/notes";
import { server_change_password } from "./api";
import { password_change_refusal, type CardNote } from "./settings_model";

export function PasswordCard() {
  const { t } = useLanguage();
  const [old_password, set_old_password] = useState("");
  const [new_password, set_new_password] = useState("");
  const [repeat, set_repeat] = useState("");
  const [pw_busy, set_pw_busy] = useState(false);
  const [pw_note, set_pw_note] = useState<CardNote>(null);

  async function change_password() {
    const refusal = password_change_refusal(new_password, repeat);
    if (refusal) {
      set_pw_note({ note: note(refusal), good: false });
      return;
    }
    set_pw_busy(true);
    set_pw_note(null);
    try {
      await server_change_password(old_password, new_password);
      set_old_password("");
      set_new_password("");
      set_repeat("");
      set_pw_note({ note: note("set_pw_changed"), good: true });
    } catch (failure) {
      set_pw_note({ note: { failure }, good: false });
    } finally {
      set_pw_busy(false);
    }
  }

  return (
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
          <input
            type="password"
            value={old_password}
            onChange={(event) => set_old_password(event.target.value)}
            autoComplete="current-password"
          />
        </label>
        <label>
          {t("set_new_password")}
          <input
            type="password"
            value={new_password}
            onChange={(event) => set_new_password(event.target.value)}
            autoComplete="new-password"
          />
        </label>
        <label>
          {t("set_repeat_password")}
          <input type="password" value={repeat} onChange={(event) => set_repeat(event.target.value)} autoComplete="new-password" />
        </label>
        {pw_note && <div className={pw_note.good ? "settings-good" : "auth-error"}>{note_text(pw_note.note, t)}</div>}
        <button type="submit" className="btn btn-primary" disabled={pw_busy || old_password === "" || new_password === ""}>
          {pw_busy ? t("set_pw_changing") : t("set_pw_submit")}
        </button>
      </form>
    </section>
  );
}
