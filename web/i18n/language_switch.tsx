// The language choice: one segmented option per language, flag and name.
import { languages } from "./dictionary";
import { Flag } from "./flags";
import { useLanguage } from "./language";

export function LanguageSwitch({ size = "md" }: { size?: "sm" | "md" }) {
  const { language, set_language, t } = useLanguage();
  return (
    <div className={`lang-switch lang-switch-${size}`}>
      <span className="lang-switch-label">{t("lang_label")}</span>
      <div className="seg" role="radiogroup" aria-label={t("lang_label")}>
        {languages.map((entry) => (
          <button
            key={entry.code}
            type="button"
            role="radio"
            aria-checked={language === entry.code}
            className={`seg-opt${language === entry.code ? " active" : ""}`}
            onClick={() => set_language(entry.code)}
          >
            <Flag code={entry.code} /> {t(entry.name_key)}
          </button>
        ))}
      </div>
    </div>
  );
}
