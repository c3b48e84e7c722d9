// Hints: a word on where the settings apply.
import { useLanguage } from "../i18n/language";

export function HintsCard() {
  const { t } = useLanguage();
  return (
    <section className="card settings-card">
      <h3>{t("set_hints")}</h3>
      <p className="auth-muted">{t("set_hints_body")}</p>
    </section>
  );
}
