// The view's error and success texts, shown again at the top of a dialog
// that covers the view's own bars.
import type { ReturnViewOps } from "./view_ops";

export function ViewBars({ ops }: { ops: Pick<ReturnViewOps, "error" | "success"> }) {
  return (
    <>
      {ops.error !== null && (
        <div className="ret-alert ret-alert-error" role="alert" data-bar="dialog-error">
          {ops.error}
        </div>
      )}
      {ops.success !== null && (
        <div className="ret-alert ret-alert-good" role="status" data-bar="dialog-success">
          {ops.success}
        </div>
      )}
    </>
  );
}
