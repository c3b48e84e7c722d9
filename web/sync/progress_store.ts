// Progress snapshots of the marketplace pulls (order synchronisation, offer
// import, return import), kept in local storage so a reload of the page
// shows a running pull again. A snapshot counts only while it is well
// formed, not marked done and written no more than 120 s ago; anything else
// found under a key is removed when read. Storage that cannot be reached
// reads as nothing and writes are dropped: progress is never worth a
// failure of the run.
import { local_area, read_key, remove_key, write_key, type StorageArea } from "../state/storage";
import type { SyncSnapshot } from "../state/sync_progress";

export type { SetAsideOrder, StepStatus, SyncSnapshot, SyncStep, SyncSummary } from "../state/sync_progress";

export const ORDER_SYNC_PROGRESS_KEY = "orderSyncProgress";
export const OFFER_SYNC_PROGRESS_KEY = "offerSyncProgress";
export const RETURN_SYNC_PROGRESS_KEY = "returnSyncProgress";

export const SNAPSHOT_FRESH_MS = 120_000;

export type SnapshotStorage = StorageArea;

const default_storage = local_area;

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

// A removal that fails leaves nothing more to do: the next read meets the
// same value and tries again.
function remove_quietly(storage: SnapshotStorage | null, key: string): void {
  remove_key(key, storage);
}

// The valid, fresh snapshot under the key, or null.
export function read_snapshot(
  key: string,
  now: number = Date.now(),
  storage: SnapshotStorage | null = default_storage(),
): SyncSnapshot | null {
  const text = read_key(key, storage);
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
  // A full or blocked storage only loses the reload's view of the run.
  write_key(key, JSON.stringify(stamped), storage);
  return stamped;
}

export function remove_snapshot(key: string, storage: SnapshotStorage | null = default_storage()): void {
  if (storage) remove_quietly(storage, key);
}
