// The outcome of the automatic deletion of old orders after sign-in: how
// many went and how many old ones stayed because they still wait to be
// shipped; kept until the seller closes it.
import { useLanguage } from "../i18n/language";
import { retention_notice_lines, type RetentionOutcome } from "./frame_model";
import "../sync/sync.css";

export function RetentionNotice({ outcome, on_dismiss }: { outcome: RetentionOutcome | null; on_dismiss: () => void }) {
  const { t } = useLanguage();
  const lines = retention_notice_lines(outcome, t);
  if (lines.length === 0) return null;
  return (
    <div className="sync-summary sync-summary-good frame-retention-notice" role="status">
      <span className="sync-summary-icon" aria-hidden="true">
        ✓
      </span>
      <div className="sync-summary-text">
        {lines.map((line) => (
          <div key={line}>{line}</div>
        ))}
      </div>
      <button
        type="button"
        className="btn btn-ghost btn-icon sync-summary-close"
        aria-label={t("common_close")}
        title={t("common_close")}
        onClick={on_dismiss}
      >
        ×
      </button>
    </div>
  );
}
