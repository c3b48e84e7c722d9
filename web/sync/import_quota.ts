// The per-account allowance of the offer and return imports: 3 imports per
// account and scope within a sliding window of 300 minutes. The store of a
// scope lives in local storage under "syncQuota:" + scope as a JSON object
// mapping an account key to the start times (ms) of its imports. Reading
// prunes in memory only; the pruned map is written by the next consume or
// refund. A stored text that is not JSON is removed; a JSON value that is
// not an object reads as empty and stays (it may belong to a newer build).
import { local_area, read_key, remove_key, write_key, type StorageArea } from "../state/storage";

export type QuotaScope = "offers" | "returns";

export const QUOTA_MAX = 3;
export const QUOTA_WINDOW_MS = 300 * 60_000;

export interface QuotaStatus {
  used: number;
  remaining: number;
  nextAvailableAt: number | null;
  lastAt: number | null;
}

type QuotaStorage = StorageArea;
type QuotaMap = Record<string, number[]>;

export function quota_storage_key(scope: QuotaScope): string {
  return `syncQuota:${scope}`;
}

const default_storage = local_area;

export function read_quota_map(scope: QuotaScope, now: number, storage: QuotaStorage | null = default_storage()): QuotaMap {
  const text = read_key(quota_storage_key(scope), storage);
  if (text === null) return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    // Read as empty all the same when the removal fails.
    remove_key(quota_storage_key(scope), storage);
    return {};
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) return {};
  const pruned: QuotaMap = {};
  for (const [account, times] of Object.entries(value as Record<string, unknown>)) {
    if (!Array.isArray(times)) continue;
    const live = times
      .filter((time): time is number => typeof time === "number" && Number.isFinite(time) && now - time < QUOTA_WINDOW_MS)
      .sort((a, b) => a - b);
    if (live.length > 0) pruned[account] = live;
  }
  return pruned;
}

function write_quota_map(scope: QuotaScope, map: QuotaMap, storage: QuotaStorage | null): void {
  // A dropped write: the allowance then simply is not recorded.
  write_key(quota_storage_key(scope), JSON.stringify(map), storage);
}

export function quota_status(
  scope: QuotaScope,
  account: string,
  now: number = Date.now(),
  storage: QuotaStorage | null = default_storage(),
): QuotaStatus {
  const times = read_quota_map(scope, now, storage)[account] ?? [];
  const n = times.length;
  const remaining = Math.max(0, QUOTA_MAX - n);
  return {
    used: Math.min(n, QUOTA_MAX),
    remaining,
    nextAvailableAt: remaining > 0 || n === 0 ? null : times[0] + QUOTA_WINDOW_MS,
    lastAt: n > 0 ? times[n - 1] : null,
  };
}

// Records one import now; false, recording nothing, when the allowance is spent.
export function consume_quota(
  scope: QuotaScope,
  account: string,
  now: number = Date.now(),
  storage: QuotaStorage | null = default_storage(),
): boolean {
  const map = read_quota_map(scope, now, storage);
  const times = map[account] ?? [];
  if (times.length >= QUOTA_MAX) return false;
  map[account] = [...times, now];
  write_quota_map(scope, map, storage);
  return true;
}

// Takes back the account's most recent import (a failed import costs nothing).
export function refund_quota(
  scope: QuotaScope,
  account: string,
  now: number = Date.now(),
  storage: QuotaStorage | null = default_storage(),
): void {
  const map = read_quota_map(scope, now, storage);
  const times = map[account];
  if (!times || times.length === 0) return;
  const kept = times.slice(0, -1);
  if (kept.length > 0) map[account] = kept;
  else delete map[account];
  write_quota_map(scope, map, storage);
}
