// Progress snapshots of the marketplace pulls (order synchronisation, offer
// import, return import), kept in local storage so a reload of the page
// shows a running pull again. A snapshot counts only while it is well
// formed, not marked done and written no more than 120 s ago; anything else
// found under a key is removed when read. Storage that cannot be reached
// reads as nothing and writes are dropped: progress is never worth a
// failure of the run.

export const ORDER_SYNC_PROGRESS_KEY = "orderSyncProgress";
export const OFFER_SYNC_PROGRESS_KEY = "offerSyncProgress";
export const RETURN_SYNC_PROGRESS_KEY = "returnSyncProgress";

export const SNAPSHOT_FRESH_MS = 120_000;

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

export interface SyncSummary {
  ok: boolean;
  title: string;
  detail: string;
  at: number;
}

export type SnapshotStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

function default_storage(): SnapshotStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function is_snapshot(value: unknown): value is SyncSnapshot {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const record = value as Record<string, unknown>;
  return (
    typeof record.title === "string" &&
    typeof record.startedAt === "number" &&
    typeof record.updatedAt === "number" &&
    Array.isArray(record.steps)
  );
}

export function is_fresh(snapshot: Pick<SyncSnapshot, "updatedAt">, now: number): boolean {
  return now - snapshot.updatedAt <= SNAPSHOT_FRESH_MS;
}

function remove_quietly(storage: SnapshotStorage, key: string): void {
  try {
    storage.removeItem(key);
  } catch {
    // Nothing more to do: the next read meets the same value and tries again.
  }
}

// The valid, fresh snapshot under the key, or null.
export function read_snapshot(
  key: string,
  now: number = Date.now(),
  storage: SnapshotStorage | null = default_storage(),
): SyncSnapshot | null {
  if (!storage) return null;
  let text: string | null;
  try {
    text = storage.getItem(key);
  } catch {
    return null;
  }
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    remove_quietly(storage, key);
    return null;
  }
  if (!is_snapshot(value) || value.done === true || !is_fresh(value, now)) {
    remove_quietly(storage, key);
    return null;
  }
  return value;
}

// Stores the snapshot stamped with `now`; returns the stamped copy.
export function write_snapshot(
  key: string,
  snapshot: SyncSnapshot,
  now: number = Date.now(),
  storage: SnapshotStorage | null = default_storage(),
): SyncSnapshot {
  const stamped: SyncSnapshot = { ...snapshot, updatedAt: now };
  try {
    storage?.setItem(key, JSON.stringify(stamped));
  } catch {
    // A full or blocked storage only loses the reload's view of the run.
  }
  return stamped;
}

export function remove_snapshot(key: string, storage: SnapshotStorage | null = default_storage()): void {
  if (storage) remove_quietly(storage, key);
}
