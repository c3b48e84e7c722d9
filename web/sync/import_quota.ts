// The per-account allowance of the offer and return imports: 3 imports per
// account and scope within a sliding window of 300 minutes. The store of a
// scope lives in local storage under "syncQuota:" + scope as a JSON object
// mapping an account key to the start times (ms) of its imports. Reading
// prunes in memory only; the pruned map is written by the next consume or
// refund. A stored text that is not JSON is removed; a JSON value that is
// not an object reads as empty and stays (it may belong to a newer build).

export type QuotaScope = "offers" | "returns";

export const QUOTA_MAX = 3;
export const QUOTA_WINDOW_MS = 300 * 60_000;

export interface QuotaStatus {
  used: number;
  remaining: number;
  nextAvailableAt: number | null;
  lastAt: number | null;
}

type QuotaStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;
type QuotaMap = Record<string, number[]>;

export function quota_storage_key(scope: QuotaScope): string {
  return `syncQuota:${scope}`;
}

function default_storage(): QuotaStorage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function read_quota_map(scope: QuotaScope, now: number, storage: QuotaStorage | null = default_storage()): QuotaMap {
  if (!storage) return {};
  let text: string | null;
  try {
    text = storage.getItem(quota_storage_key(scope));
  } catch {
    return {};
  }
  if (text === null) return {};
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    try {
      storage.removeItem(quota_storage_key(scope));
    } catch {
      // Read as empty all the same.
    }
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
  try {
    storage?.setItem(quota_storage_key(scope), JSON.stringify(map));
  } catch {
    // The allowance then simply is not recorded.
  }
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
