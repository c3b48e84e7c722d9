// The sync progress panel: the heading with a counter of accounts, the
// account being worked on, a bar of finished accounts and the running
// counts. The run's own "prepare" and "refresh" steps are not counted
// unless they are the only steps.
import { useLanguage } from "../i18n/language";
import { refresh_step_label } from "./order_sync_run";
import { PlatformLogo, platform_label } from "./platforms";
import type { SyncSnapshot, SyncStep } from "./progress_store";
import "./sync.css";

const OWN_STEPS = new Set(["prepare", "refresh"]);

export interface PanelModel {
  total: number;
  finished: number;
  current: SyncStep | null;
  counter: number; // the "a" of "a / total"
  percent: number;
}

export function panel_model(snapshot: SyncSnapshot): PanelModel {
  const steps = snapshot.steps;
  const counted = steps.filter((step) => !OWN_STEPS.has(step.platform));
  const total = counted.length > 0 ? counted.length : steps.length;
  const finished = counted.filter((step) => step.status === "done" || step.status === "error").length;
  const current =
    counted.find((step) => step.status === "active") ??
    steps.find((step) => step.status === "active") ??
    (counted.length > 0 ? counted[Math.min(finished, counted.length - 1)] : null);
  const counter = current ? Math.min(finished + 1, total) : Math.min(finished, total);
  const percent = total === 0 ? 0 : Math.min(100, (finished / total) * 100);
  return { total, finished, current, counter, percent };
}

export function SyncProgressPanel({ snapshot, heading }: { snapshot: SyncSnapshot; heading?: string }) {
  const { language, t } = useLanguage();
  const model = panel_model(snapshot);
  const step = model.current;
  const own = step !== null && OWN_STEPS.has(step.platform);
  return (
    <div className="sync-panel" role="status" aria-live="polite">
      <div className="sync-panel-head">
        <span className="sync-panel-title">{heading ?? snapshot.title}</span>
        <span className="sync-panel-counter">
          {model.counter} / {model.total}
        </span>
      </div>
      {step && (
        <div className="sync-panel-current">
          {own ? (
            <>
              <span className="sync-refresh-icon spin" aria-hidden="true">
                ↻
              </span>
              <span>{refresh_step_label(language)}</span>
            </>
          ) : (
            <>
              <PlatformLogo platform={step.platform} fallback={platform_label(step.platform, t)} />
              <span>{platform_label(step.platform, t)}</span>
            </>
          )}
          <strong className="sync-panel-account">{step.accountName || step.label}</strong>
          <span className="sync-dots" aria-hidden="true">
            <i />
            <i />
            <i />
          </span>
        </div>
      )}
      <div className="sync-bar" aria-hidden="true">
        <div className="sync-bar-fill" style={{ width: `${model.percent}%` }} />
      </div>
      <div className="sync-panel-counts">
        <span>{t("sync_fetched", { n: snapshot.fetched })}</span>
        <span>{t("sync_saved", { n: snapshot.saved })}</span>
      </div>
    </div>
  );
}
