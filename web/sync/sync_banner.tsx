// The progress and summary of the order synchronisation, shown above the
// views: the progress panel while a snapshot is shown (a live run, or one
// restored after a reload while fresh), the summary banner until dismissed.
import { useFrame } from "../state/shared_state";
import { SyncProgressPanel } from "./progress_panel";
import { SyncSummaryBanner } from "./summary_banner";

// `heading` names the run in the view that shows it (the shipments view's own title).
export function SyncBanner({ heading }: { heading?: string } = {}) {
  const frame = useFrame();
  if (!frame.sync_snapshot && !frame.sync_summary) return null;
  return (
    <div className="sync-banner">
      {frame.sync_snapshot && <SyncProgressPanel snapshot={frame.sync_snapshot} heading={heading} />}
      {frame.sync_summary && <SyncSummaryBanner summary={frame.sync_summary} on_dismiss={frame.dismiss_sync_summary} />}
    </div>
  );
}
