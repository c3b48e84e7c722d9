// The view's error and success messages, shown again at the top of a dialog
// that covers the view's own bars.
import { useLanguage } from "../i18n/language";
import { note_text } from "../shared/notes";
import type { ReturnViewOps } from "./view_ops";

export function ViewBars({ ops }: { ops: Pick<ReturnViewOps, "error" | "success"> }) {
  const { t } = useLanguage();
  return (
    <>
      {ops.error !== null && (
        <div className="ret-alert ret-alert-error" role="alert" data-bar="dialog-error">
          {note_text(ops.error, t)}
        </div>
      )}
      {ops.success !== null && (
        <div className="ret-alert ret-alert-good" role="status" data-bar="dialog-success">
          {note_text(ops.success, t)}
        </div>
      )}
    </>
  );
}
