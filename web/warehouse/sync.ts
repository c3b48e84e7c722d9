// The warehouse synchronisation: the orders of Allegro, Erli and the InPost
// merchant platform fetched one after another (their failures ignored, so
// shipped orders come off stock where they can), then `stock_sync`, whose
// outcome shows in the sync summary banner. One run at a time: a start
// while a run is going does nothing.
import type { SyncSummary } from "../state/sync_progress";
import { count_key } from "../i18n/dictionary";

export interface SyncDeps {
  orders: readonly (() => Promise<unknown>)[];
  stock_sync: () => Promise<{ pushed: number; errors: number; lastError?: string | null }>;
  now: () => number;
  t: (key: string, params?: Record<string, unknown>) => string;
  error_text: (failure: unknown) => string;
}

export interface SyncSinks {
  running: (running: boolean) => void;
  summary: (summary: SyncSummary | null) => void;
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
      const errors = Number(reply?.errors ?? 0);
      sinks.summary({
        ok: errors === 0,
        title:
          errors > 0 ? deps.t(count_key("wh_sync_errors", errors), { n: errors }) : deps.t("wh_sync_ok", { n: Number(reply?.pushed ?? 0) }),
        detail: reply?.lastError ?? "",
        at,
      });
      await sinks.reload();
    } catch (failure) {
      sinks.summary({ ok: false, title: deps.t("wh_sync_fail"), detail: deps.error_text(failure), at: deps.now() });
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
