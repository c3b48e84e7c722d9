// The signed-in account: its e-mail and the number of connected accounts.
import { useLanguage } from "../i18n/language";

export function AccountCard({ email, integrations_count }: { email: string; integrations_count: number }) {
  const { t } = useLanguage();
  return (
    <section className="card settings-card">
      <h3>{t("set_account")}</h3>
      <div className="settings-row">
        <span>{t("auth_email")}</span>
        <strong>{email || "—"}</strong>
      </div>
      <div className="settings-row">
        <span>{t("set_connected_accounts")}</span>
        <strong>{integrations_count}</strong>
      </div>
    </section>
  );
}
