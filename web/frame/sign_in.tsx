// The sign-in screen: signing in with e-mail and password or with Google,
// registration with its confirmation step (e-mail code and SMS code), and
// the recently used e-mails. After success it hands over to the session
// check (`on_success`).
import { useEffect, useState, type FormEvent } from "react";
import { error_text } from "../bridge/call_command";
import { normalize_phone } from "../bridge/commands";
import { useLanguage } from "../i18n/language";
import { LanguageSwitch } from "../i18n/language_switch";
import { write_key } from "../state/storage";
import { note_text, type Note } from "../shared/notes";
import { log_event } from "./client_log";
import {
  get_recent_login_emails,
  google_login,
  remember_login_email,
  server_confirm_registration,
  server_login,
  server_register,
} from "./api";
import { USER_EMAIL_KEY } from "./frame_model";
import { PhoneInput } from "./phone_input";
import {
  PASSWORD_MAX,
  can_confirm,
  clean_email,
  email_code_input,
  password_shortfall,
  recent_from_reply,
  remember_in_list,
  sms_code_input,
} from "./sign_in_model";
import { count_key } from "../i18n/dictionary";

type Mode = "login" | "register";

// Storage may be unavailable; the frame asks the application instead.
function store_email(email: string): void {
  write_key(USER_EMAIL_KEY, email);
}

export function SignInScreen({ notice, on_success }: { notice?: string | null; on_success: () => void }) {
  const { t } = useLanguage();
  const [mode, set_mode] = useState<Mode>("login");
  const [email, set_email] = useState("");
  const [password, set_password] = useState("");
  const [first_name, set_first_name] = useState("");
  const [last_name, set_last_name] = useState("");
  const [phone, set_phone] = useState("");
  const [company, set_company] = useState("");
  const [busy, set_busy] = useState(false);
  // The failure shown, kept as a Note so it follows the language switch.
  const [error, set_error] = useState<Note | null>(null);
  const [token, set_token] = useState<string | null>(null);
  const [email_code, set_email_code] = useState("");
  const [sms_code, set_sms_code] = useState("");
  const [recent, set_recent] = useState<string[]>([]);

  useEffect(() => {
    let live = true;
    get_recent_login_emails()
      .then((reply) => {
        if (!live) return;
        const list = recent_from_reply(reply);
        set_recent(list);
        if (list.length > 0) set_email((current) => (current === "" ? list[0] : current));
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);

  function remember(value: string) {
    const cleaned = clean_email(value);
    if (cleaned === "") return;
    remember_login_email(cleaned).catch(() => {});
    set_recent((list) => remember_in_list(list, cleaned));
  }

  function switch_mode(next: Mode) {
    set_mode(next);
    set_error(null);
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    set_busy(true);
    set_error(null);
    const cleaned = clean_email(email);
    try {
      const short = password_shortfall(mode, password);
      if (short !== null) throw t(count_key("auth_password_too_short", short), { min: short });
      if (mode === "register") {
        const reply = await server_register({
          email: cleaned,
          password,
          name: first_name.trim(),
          surname: last_name.trim(),
          phone: normalize_phone(phone),
          companyName: company.trim() === "" ? null : company.trim(),
        });
        if (!reply?.registrationToken) throw "i18n:err_registration_token_missing";
        set_token(reply.registrationToken);
      } else {
        await server_login(cleaned, password);
        remember(cleaned);
        store_email(cleaned);
        on_success();
      }
    } catch (failure) {
      set_error({ failure });
    } finally {
      set_busy(false);
    }
  }

  async function google() {
    if (busy) return;
    set_busy(true);
    set_error(null);
    try {
      log_event("INFO", "auth.google", "start");
      await google_login();
      log_event("INFO", "auth.google", "success");
      on_success();
    } catch (failure) {
      const text = error_text(failure, t);
      log_event("ERROR", "auth.google", failure, text);
      set_error({ failure });
    } finally {
      set_busy(false);
    }
  }

  async function confirm(event: FormEvent) {
    event.preventDefault();
    if (busy || !token || !can_confirm(email_code, sms_code)) return;
    set_busy(true);
    set_error(null);
    try {
      const cleaned = clean_email(email);
      await server_confirm_registration(token, email_code.trim(), sms_code.trim(), cleaned);
      remember(cleaned);
      store_email(cleaned);
      on_success();
    } catch (failure) {
      set_error({ failure });
    } finally {
      set_busy(false);
    }
  }

  const header = (
    <div className="auth-head">
      <img src="/logos/logo.svg" alt="" width={84} height={84} />
      <div className="auth-name">Kartonix</div>
      <div className="auth-tagline">{t("auth_tagline")}</div>
      <LanguageSwitch size="sm" />
    </div>
  );

  if (token) {
    return (
      <div className="auth-screen">
        <form className="auth-card" onSubmit={confirm} aria-label={t("auth_confirm_title")}>
          {header}
          <h2>{t("auth_confirm_title")}</h2>
          <p className="auth-muted">{t("auth_confirm_desc")}</p>
          <label>
            {t("auth_email_code")}
            <input inputMode="numeric" value={email_code} onChange={(e) => set_email_code(email_code_input(e.target.value))} />
          </label>
          <label>
            {t("auth_sms_code")}
            <input inputMode="numeric" value={sms_code} onChange={(e) => set_sms_code(sms_code_input(e.target.value))} />
          </label>
          {error && (
            <div className="auth-error" role="alert">
              {note_text(error, t)}
            </div>
          )}
          <button type="submit" className="btn btn-primary" disabled={busy || !can_confirm(email_code, sms_code)}>
            {busy ? t("auth_confirming") : t("auth_confirm_create")}
          </button>
          <button
            type="button"
            className="auth-link"
            disabled={busy}
            onClick={() => {
              set_token(null);
              set_error(null);
            }}
          >
            {t("auth_back_to_form")}
          </button>
        </form>
      </div>
    );
  }

  return (
    <div className="auth-screen">
      <form className="auth-card" onSubmit={submit} aria-label={t(mode === "login" ? "auth_tab_login" : "auth_tab_register")}>
        {header}
        {notice && <div className="auth-notice">{notice}</div>}
        <div className="seg auth-tabs" role="tablist">
          {(["login", "register"] as const).map((entry) => (
            <button
              key={entry}
              type="button"
              role="tab"
              aria-selected={mode === entry}
              className={`seg-opt${mode === entry ? " active" : ""}`}
              onClick={() => switch_mode(entry)}
            >
              {t(entry === "login" ? "auth_tab_login" : "auth_tab_register")}
            </button>
          ))}
        </div>
        {mode === "register" && (
          <div className="auth-row">
            <label>
              {t("auth_first_name")}
              <input required value={first_name} onChange={(e) => set_first_name(e.target.value)} autoComplete="given-name" />
            </label>
            <label>
              {t("auth_last_name")}
              <input required value={last_name} onChange={(e) => set_last_name(e.target.value)} autoComplete="family-name" />
            </label>
          </div>
        )}
        <label>
          {t("auth_email")}
          <input
            type="email"
            required
            list="auth-recent-emails"
            value={email}
            onChange={(e) => set_email(e.target.value)}
            autoComplete="email"
          />
          <datalist id="auth-recent-emails">
            {recent.map((entry) => (
              <option key={entry} value={entry} />
            ))}
          </datalist>
        </label>
        {mode === "login" && recent.length > 0 && (
          <div className="auth-recent">
            <span className="auth-muted">{t("auth_recent_emails")}</span>
            {recent.map((entry) => (
              <button
                key={entry}
                type="button"
                className="auth-chip"
                title={t("auth_use_email", { email: entry })}
                onClick={() => set_email(entry)}
              >
                {entry}
              </button>
            ))}
          </div>
        )}
        <label>
          {t("auth_password")}
          <input
            type="password"
            required
            maxLength={PASSWORD_MAX}
            value={password}
            onChange={(e) => set_password(e.target.value)}
            autoComplete={mode === "login" ? "current-password" : "new-password"}
          />
        </label>
        {mode === "register" && (
          <>
            <label>
              {t("auth_phone")}
              <PhoneInput value={phone} onChange={set_phone} />
            </label>
            <label>
              {t("auth_company")} {t("common_optional")}
              <input value={company} onChange={(e) => set_company(e.target.value)} autoComplete="organization" />
            </label>
          </>
        )}
        {error && (
          <div className="auth-error" role="alert">
            {note_text(error, t)}
          </div>
        )}
        <button type="submit" className="btn btn-primary" disabled={busy}>
          {busy ? t("common_please_wait") : t(mode === "login" ? "auth_btn_login" : "auth_btn_register")}
        </button>
        <div className="auth-divider">
          <span>{t("common_or")}</span>
        </div>
        <button type="button" className="btn auth-google" disabled={busy} onClick={google}>
          <span className="auth-google-mark" aria-hidden="true">
            G
          </span>{" "}
          {t("auth_google")}
        </button>
        <div className="auth-switch">
          {mode === "login" ? t("auth_no_account") : t("auth_have_account")}{" "}
          <button type="button" className="auth-link" onClick={() => switch_mode(mode === "login" ? "register" : "login")}>
            {mode === "login" ? t("auth_go_register") : t("auth_go_login")}
          </button>
        </div>
      </form>
    </div>
  );
}
