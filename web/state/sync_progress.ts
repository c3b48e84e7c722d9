// The order synchronisation's progress as the frame shares it with the
// views: the snapshot of a running pull (also what sync/progress_store.ts
// keeps in local storage, in this very shape) and the summary of the last run.

export type StepStatus = "pending" | "active" | "done" | "error";

export interface SyncStep {
  key: string; // unique within the run
  platform: string; // the account's platform, or "prepare" / "refresh"
  accountKey?: string;
  accountName?: string;
  label: string;
  status: StepStatus;
  detail?: string;
  fetched?: number;
  saved?: number;
  conflicts?: number; // offer import only
}

export interface SyncSnapshot {
  title: string;
  startedAt: number; // ms since the epoch
  updatedAt: number; // set by every write
  steps: SyncStep[];
  fetched: number;
  saved: number;
  accountsSynced: number;
  conflicts?: number; // offer import only
  done?: boolean;
}

// An order a marketplace holds that the run could not read and set aside
// (tried again at every run until it reads); `reason` is ready to show.
export interface SetAsideOrder {
  account: string;
  orderId: string;
  reason: string;
}

export interface SyncSummary {
  ok: boolean;
  title: string;
  detail: string;
  at: number;
  setAside?: SetAsideOrder[];
}

// An import run's progress as a value (the offers' and the returns'): the
// snapshot and the failure of each step that failed (by step key), worded
// when shown (import_progress_text).
export interface ImportProgress {
  snapshot: SyncSnapshot;
  failures: Readonly<Record<string, unknown>>;
}

// A snapshot read back from storage, shown as the run left it.
export const stored_progress = (snapshot: SyncSnapshot): ImportProgress => ({ snapshot, failures: {} });

// The progress in the words of the moment, under `title`: a failed step
// shows its failure's words, any other the counts `counts` words for it
// (none: the step as stored).
export function import_progress_text(
  progress: ImportProgress,
  title: string,
  error_text: (failure: unknown) => string,
  counts: (step: SyncStep) => string | undefined,
): SyncSnapshot {
  const { snapshot, failures } = progress;
  return {
    ...snapshot,
    title,
    steps: snapshot.steps.map((step) => {
      if (step.key in failures) return { ...step, detail: error_text(failures[step.key]) };
      const detail = counts(step);
      return detail === undefined ? step : { ...step, detail };
    }),
  };
}
