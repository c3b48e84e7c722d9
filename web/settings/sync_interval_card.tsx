// The order synchronisation's interval: 5, 10 or 15 minutes.
import { useLanguage } from "../i18n/language";

const INTERVALS = [5, 10, 15] as const;

export function SyncIntervalCard({
  sync_interval,
  set_sync_interval,
}: {
  sync_interval: number;
  set_sync_interval: (minutes: number) => void;
}) {
  const { t } = useLanguage();
  return (
    <section className="card settings-card">
      <h3>{t("set_sync")}</h3>
      <p className="auth-muted">{t("set_sync_desc")}</p>
      <div className="seg" role="radiogroup" aria-label={t("set_sync")}>
        {INTERVALS.map((minutes) => (
          <button
            key={minutes}
            type="button"
            role="radio"
            aria-checked={sync_interval === minutes}
            className={`seg-opt${sync_interval === minutes ? " active" : ""}`}
            onClick={() => set_sync_interval(minutes)}
          >
            {minutes} min
          </button>
        ))}
      </div>
    </section>
  );
}
