// The sync summary banner: good with a check when the run went well (and
// then gone by itself after 5000 ms), danger with a warning otherwise (kept
// until closed), with the orders set aside listed by id and reason. A new summary (another `at` or `ok`) starts the timer anew.
import { useEffect, useRef } from "react";
import { useLanguage } from "../i18n/language";
import type { SyncSummary } from "./progress_store";
import "./sync.css";

export const SUMMARY_DISMISS_MS = 5000;

export function SyncSummaryBanner({ summary, on_dismiss }: { summary: SyncSummary; on_dismiss: () => void }) {
  const { t } = useLanguage();
  const dismiss = useRef(on_dismiss);
  dismiss.current = on_dismiss;
  useEffect(() => {
    if (!summary.ok) return;
    const timer = window.setTimeout(() => dismiss.current(), SUMMARY_DISMISS_MS);
    return () => window.clearTimeout(timer);
  }, [summary.at, summary.ok]);
  return (
    <div className={`sync-summary ${summary.ok ? "sync-summary-good" : "sync-summary-danger"}`} role={summary.ok ? "status" : "alert"}>
      <span className="sync-summary-icon" aria-hidden="true">
        {summary.ok ? "✓" : "⚠"}
      </span>
      <div className="sync-summary-text">
        <strong>{summary.title}</strong>
        {summary.detail !== "" && <div className="sync-summary-detail">{summary.detail}</div>}
        {summary.setAside && summary.setAside.length > 0 && (
          <div className="sync-summary-set-aside">
            <div>{t("sync_set_aside_heading", { n: summary.setAside.length })}</div>
            <ul>
              {summary.setAside.map((order) => (
                <li key={`${order.account}::${order.orderId}`}>
                  <span className="sync-summary-order-id">{order.orderId}</span>
                  {order.reason !== "" && `: ${order.reason}`}
                </li>
              ))}
            </ul>
          </div>
        )}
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
