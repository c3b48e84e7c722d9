// The interface's language.
import { useLanguage } from "../i18n/language";
import { LanguageSwitch } from "../i18n/language_switch";

export function LanguageCard() {
  const { t } = useLanguage();
  return (
    <section className="card settings-card">
      <h3>{t("set_language")}</h3>
      <LanguageSwitch />
    </section>
  );
}
