// A row of steps showing how far an order or a shipment has come.
import { status_path_progress, type StatusStep } from "./status_path_math";

export function StatusPath({ steps, compact = false }: { steps: readonly StatusStep[]; compact?: boolean }) {
  const progress = status_path_progress(steps);
  const min = compact ? 72 : 92;
  // The track runs between the first and the last dot (each step's centre).
  const inset = `${50 / Math.max(1, steps.length)}%`;
  return (
    <div className={`kx-status-path${compact ? " kx-status-path-compact" : ""}`} style={{ minWidth: steps.length * min }}>
      <div className="kx-status-track" aria-hidden="true" style={{ left: inset, right: inset }}>
        <div className="kx-status-bar" style={{ width: `${progress * 100}%` }} />
      </div>
      <ol className="kx-status-steps">
        {steps.map((step) => (
          <li key={step.key} className={`kx-status-step kx-step-${step.state}`} style={{ minWidth: min }} title={step.detail || step.label}>
            <span className="kx-status-dot" />
            <span className="kx-status-label">{step.label}</span>
            {!compact && step.detail && <span className="kx-status-detail">{step.detail}</span>}
          </li>
        ))}
      </ol>
    </div>
  );
}
