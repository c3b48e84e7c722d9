// The warehouse synchronisation: the orders of Allegro, Erli and the InPost
// merchant platform fetched one after another (their failures ignored, so
// shipped orders come off stock where they can), then `stock_sync`, whose
// outcome shows in the sync summary banner. One run at a time: a start
// while a run is going does nothing. The run hands out its outcome as a
// value (StockSyncSummary), worded by summary_text where it is shown.
import type { SyncSummary } from "../state/sync_progress";
import { count_key } from "../i18n/dictionary";

export interface SyncDeps {
  orders: readonly (() => Promise<unknown>)[];
  stock_sync: () => Promise<{ pushed: number; errors: number; lastError?: string | null }>;
  now: () => number;
}

// The end of a push: the listings updated and those with errors, with the
// last error as the application reported it; or the failure of the push.
export type StockSyncSummary = { pushed: number; errors: number; last_error: string; at: number } | { failure: unknown; at: number };

export function summary_text(
  summary: StockSyncSummary,
  t: (key: string, params?: Record<string, unknown>) => string,
  error_text: (failure: unknown) => string,
): SyncSummary {
  if ("failure" in summary) return { ok: false, title: t("wh_sync_fail"), detail: error_text(summary.failure), at: summary.at };
  const { errors, pushed } = summary;
  return {
    ok: errors === 0,
    title: errors > 0 ? t(count_key("wh_sync_errors", errors), { n: errors }) : t("wh_sync_ok", { n: pushed }),
    detail: summary.last_error,
    at: summary.at,
  };
}

export interface SyncSinks {
  running: (running: boolean) => void;
  summary: (summary: StockSyncSummary | null) => void;
  synced_at: (at: number) => void;
  reload: () => Promise<void> | void;
}

export async function warehouse_sync(guard: { current: boolean }, deps: SyncDeps, sinks: SyncSinks): Promise<void> {
  if (guard.current) return;
  guard.current = true;
  sinks.running(true);
  sinks.summary(null);
  try {
    for (const fetch_orders of deps.orders) {
      try {
        await fetch_orders();
      } catch {
        // An order fetch that fails never stops the push.
      }
    }
    try {
      const reply = await deps.stock_sync();
      const at = deps.now();
      sinks.synced_at(at);
      sinks.summary({ pushed: Number(reply?.pushed ?? 0), errors: Number(reply?.errors ?? 0), last_error: reply?.lastError ?? "", at });
      await sinks.reload();
    } catch (failure) {
      sinks.summary({ failure, at: deps.now() });
    }
  } finally {
    guard.current = false;
    sinks.running(false);
  }
}

// The stored interval in minutes; none (no automatic run) when missing,
// not a number or not above 0.
export function sync_interval_minutes(stored: string | null): number | null {
  if (stored === null || stored.trim() === "") return null;
  const minutes = Number(stored);
  return Number.isFinite(minutes) && minutes > 0 ? minutes : null;
}
