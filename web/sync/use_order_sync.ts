// The frame's hold of the order synchronisation run: the run flag (one run
// at a time, set before the first await), the shown progress snapshot, the
// summary and the last synchronisation time. Whoever starts the run (the
// sync buttons, the periodic timer, the settings, the integrations page)
// goes through `start`; a start during a run is ignored, not queued.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { classify_command_error, error_text } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import type { Integration } from "../state/records";
import { read_key, write_key } from "../state/storage";
import * as commands from "./api";
import { progress_text, run_order_sync, summary_text, type OrderSyncSummary } from "./order_sync_run";
import {
  ORDER_SYNC_PROGRESS_KEY,
  SNAPSHOT_FRESH_MS,
  read_snapshot,
  remove_snapshot,
  write_snapshot,
  type SyncSnapshot,
  type SyncSummary,
} from "./progress_store";

const LAST_SYNC_KEY = "lastSyncAt";

function stored_last_sync_at(): number {
  return Number(read_key(LAST_SYNC_KEY)) || 0;
}

export interface OrderSyncDeps {
  integrations: Integration[];
  set_integrations: (list: Integration[]) => void;
  refresh_orders: () => unknown;
}

export interface OrderSync {
  running: boolean;
  last_sync_at: number;
  snapshot: SyncSnapshot | null;
  summary: SyncSummary | null;
  start: () => Promise<void>;
  dismiss_summary: () => void;
  // Logout: the stored snapshots are removed by the frame, this clears the shown one.
  clear_snapshot: () => void;
}

export function useOrderSync(deps: OrderSyncDeps): OrderSync {
  const { language, t } = useLanguage();
  const [running, set_running] = useState(false);
  const [last_sync_at, set_last_sync_at] = useState(stored_last_sync_at);
  // A snapshot left by a run before a reload is shown again while fresh.
  const [snapshot, set_snapshot] = useState<SyncSnapshot | null>(() => read_snapshot(ORDER_SYNC_PROGRESS_KEY));
  const [ended, set_summary] = useState<OrderSyncSummary | null>(null);
  // Worded when shown: a language switch re-words them.
  const summary = useMemo(() => (ended ? summary_text(ended, t, (failure) => error_text(failure, t)) : null), [ended, t]);
  const shown_snapshot = useMemo(() => (snapshot ? progress_text(snapshot, t) : null), [snapshot, t]);
  const active = useRef(false);
  const latest = useRef({ deps, language, t });
  latest.current = { deps, language, t };

  // A restored snapshot has no run behind it: it goes when it turns stale
  // (a live run keeps rewriting its own, and clears it when it ends).
  useEffect(() => {
    if (!snapshot || running) return;
    const left = snapshot.updatedAt + SNAPSHOT_FRESH_MS - Date.now();
    const drop = () => {
      set_snapshot((shown) => (shown === snapshot ? null : shown));
      // Reading removes a stale stored snapshot.
      if (!active.current) read_snapshot(ORDER_SYNC_PROGRESS_KEY);
    };
    if (left <= 0) {
      drop();
      return;
    }
    const timer = window.setTimeout(drop, left + 1);
    return () => window.clearTimeout(timer);
  }, [snapshot, running]);

  const start = useCallback(async () => {
    if (active.current) return;
    active.current = true;
    set_running(true);
    set_summary(null);
    try {
      const { deps: current, language: run_language, t: run_t } = latest.current;
      const result = await run_order_sync({
        language: run_language,
        t: run_t,
        now: () => Date.now(),
        held_integrations: () => latest.current.deps.integrations,
        get_integrations: commands.get_integrations,
        // The run takes any array the application answers, as the frame holds it.
        set_integrations: (list) => current.set_integrations(list as Integration[]),
        call: commands.sync_account_orders,
        refresh_orders: () => latest.current.deps.refresh_orders(),
        classify: classify_command_error,
        error_text: (failure) => error_text(failure, run_t),
        publish: set_snapshot,
        store: {
          write: (key, next, now) => write_snapshot(key, next, now),
          remove: (key) => remove_snapshot(key),
        },
        set_last_sync_at: (at) => {
          // Storage may be unavailable; the time still shows now.
          write_key(LAST_SYNC_KEY, String(at));
          set_last_sync_at(at);
        },
        log: (label, failure) => console.error(label, failure),
      });
      set_summary(result);
    } finally {
      active.current = false;
      set_running(false);
    }
  }, []);

  const dismiss_summary = useCallback(() => set_summary(null), []);
  const clear_snapshot = useCallback(() => set_snapshot(null), []);

  return useMemo(
    () => ({ running, last_sync_at, snapshot: shown_snapshot, summary, start, dismiss_summary, clear_snapshot }),
    [running, last_sync_at, shown_snapshot, summary, start, dismiss_summary, clear_snapshot],
  );
}
