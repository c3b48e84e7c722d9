// The support dialog: a request to the maker's support with a category,
// subject and message; the user and contact e-mail come prefilled.
import { useState } from "react";
import { useLanguage } from "../i18n/language";
import { note_text, type Note } from "../shared/notes";
import { submit_support_request } from "./api";

const CATEGORIES = ["support_cat_bug", "support_cat_question", "support_cat_integration", "support_cat_other"] as const;

export function SupportDialog({ user, email, on_close }: { user: string; email: string; on_close: () => void }) {
  const { t } = useLanguage();
  const [category, set_category] = useState<(typeof CATEGORIES)[number]>("support_cat_bug");
  const [subject, set_subject] = useState("");
  const [message, set_message] = useState("");
  const [name, set_name] = useState(user);
  const [contact, set_contact] = useState(email);
  const [sending, set_sending] = useState(false);
  const [sent, set_sent] = useState(false);
  const [error, set_error] = useState<Note | null>(null);

  async function send() {
    if (sending || message.trim() === "") return;
    set_sending(true);
    set_error(null);
    try {
      await submit_support_request({ category: t(category), subject, message, user: name, email: contact });
      set_sent(true);
    } catch (failure) {
      set_error({ failure, fallback: "support_error" });
    } finally {
      set_sending(false);
    }
  }

  return (
    <div className="support-layer" onMouseDown={(event) => event.target === event.currentTarget && on_close()}>
      <div className="support-panel" role="dialog" aria-modal="true" aria-label={t("support_title")}>
        <div className="support-head">
          <h3>{t("support_title")}</h3>
          <button type="button" className="btn btn-ghost btn-icon" aria-label={t("common_close")} onClick={on_close}>
            ×
          </button>
        </div>
        {sent ? (
          <div className="support-sent">
            <div className="support-check" aria-hidden="true">
              ✓
            </div>
            <p>{t("support_sent")}</p>
            <button type="button" className="btn btn-primary" onClick={on_close}>
              {t("common_close")}
            </button>
          </div>
        ) : (
          <form
            className="support-form"
            onSubmit={(event) => {
              event.preventDefault();
              void send();
            }}
          >
            <p className="auth-muted">{t("support_subtitle")}</p>
            <label>
              {t("support_category")}
              <select value={category} onChange={(event) => set_category(event.target.value as (typeof CATEGORIES)[number])}>
                {CATEGORIES.map((key) => (
                  <option key={key} value={key}>
                    {t(key)}
                  </option>
                ))}
              </select>
            </label>
            <label>
              {t("support_subject")}
              <input value={subject} placeholder={t("support_subject_ph")} onChange={(event) => set_subject(event.target.value)} />
            </label>
            <label>
              {t("support_message")}
              <textarea
                rows={5}
                value={message}
                placeholder={t("support_message_ph")}
                onChange={(event) => set_message(event.target.value)}
              />
            </label>
            <div className="auth-row">
              <label>
                {t("support_user")}
                <input value={name} onChange={(event) => set_name(event.target.value)} />
              </label>
              <label>
                {t("support_email")}
                <input type="email" value={contact} onChange={(event) => set_contact(event.target.value)} />
              </label>
            </div>
            {error && (
              <div className="auth-error" role="alert">
                {note_text(error, t)}
              </div>
            )}
            <div className="support-actions">
              <button type="button" className="btn" disabled={sending} onClick={on_close}>
                {t("common_cancel")}
              </button>
              <button type="submit" className="btn btn-primary" disabled={sending || message.trim() === ""}>
                {sending ? t("support_sending") : t("support_send")}
              </button>
            </div>
          </form>
        )}
      </div>
    </div>
  );
}
