// Appearance: the light or dark theme.
import { useLanguage } from "../i18n/language";
import type { Theme } from "../state/shared_state";

export function AppearanceCard({ theme, set_theme }: { theme: Theme; set_theme: (theme: Theme) => void }) {
  const { t } = useLanguage();
  return (
    <section className="card settings-card">
      <h3>{t("set_appearance")}</h3>
      <div className="seg" role="radiogroup" aria-label={t("set_appearance")}>
        {(["light", "dark"] as const).map((choice) => (
          <button
            key={choice}
            type="button"
            role="radio"
            aria-checked={theme === choice}
            className={`seg-opt${theme === choice ? " active" : ""}`}
            onClick={() => set_theme(choice)}
          >
            {t(choice === "light" ? "set_theme_light" : "set_theme_dark")}
          </button>
        ))}
      </div>
    </section>
  );
}
