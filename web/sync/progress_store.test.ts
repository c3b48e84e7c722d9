import { describe, expect, it } from "vitest";
import { QUOTA_WINDOW_MS, consume_quota, quota_status, read_quota_map, refund_quota } from "./import_quota";
import { panel_model } from "./progress_panel";
import { read_snapshot, write_snapshot, type SyncSnapshot, type SyncStep } from "./progress_store";

class MemoryStorage {
  values = new Map<string, string>();
  getItem(key: string) {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.values.set(key, value);
  }
  removeItem(key: string) {
    this.values.delete(key);
  }
}

const snapshot = (steps: SyncStep[] = [], extra: Partial<SyncSnapshot> = {}): SyncSnapshot => ({
  title: "Pobieram zamówienia",
  startedAt: 0,
  updatedAt: 0,
  steps,
  fetched: 0,
  saved: 0,
  accountsSynced: 0,
  ...extra,
});

describe("progress snapshots", () => {
  const written_at = 1_700_000_000_000;
  const stored = (extra: Record<string, unknown> = {}) => JSON.stringify({ ...snapshot(), updatedAt: written_at, ...extra });
  it.each([
    // stored text, read this long after the write, shown, kept in storage
    [stored(), 119_000, true, true],
    [stored(), 120_000, true, true],
    [stored(), 121_000, false, false],
    [stored({ done: true }), 1000, false, false],
    [stored({ steps: "none" }), 1000, false, false],
    [stored({ title: 5 }), 1000, false, false],
    ["[1,2]", 1000, false, false],
    ["{not json", 1000, false, false],
  ])("%s read %i ms later", (text, later, shown, kept) => {
    const storage = new MemoryStorage();
    storage.setItem("orderSyncProgress", text);
    expect(read_snapshot("orderSyncProgress", written_at + later, storage) !== null).toBe(shown);
    expect(storage.getItem("orderSyncProgress") !== null).toBe(kept);
  });

  it("stamps every write with its time", () => {
    const storage = new MemoryStorage();
    const written = write_snapshot("orderSyncProgress", snapshot([], { updatedAt: 1 }), written_at, storage);
    expect(written.updatedAt).toBe(written_at);
    expect(read_snapshot("orderSyncProgress", written_at + 1000, storage)).toEqual(written);
  });

  it("reads nothing, and fails nothing, without storage", () => {
    expect(read_snapshot("orderSyncProgress", 0, null)).toBeNull();
    expect(write_snapshot("orderSyncProgress", snapshot(), 5, null).updatedAt).toBe(5);
  });
});

describe("sync progress panel counts", () => {
  const step = (key: string, status: SyncStep["status"], platform = "allegro"): SyncStep => ({ key, platform, label: key, status });
  it.each([
    // steps, total, finished, current key, counter, percent
    [
      [step("prepare", "done", "prepare"), step("A", "active"), step("B", "pending"), step("refresh", "pending", "refresh")],
      2,
      0,
      "A",
      1,
      0,
    ],
    [[step("A", "done"), step("B", "error"), step("refresh", "active", "refresh")], 2, 2, "refresh", 2, 100],
    // Everything finished, nothing active: the last counted step, total on both sides.
    [[step("A", "done"), step("B", "done"), step("refresh", "done", "refresh")], 2, 2, "B", 2, 100],
    [[step("prepare", "active", "prepare")], 1, 0, "prepare", 1, 0],
    [[], 0, 0, null, 0, 0],
  ])("case %#", (steps, total, finished, current, counter, percent) => {
    const model = panel_model(snapshot(steps));
    expect([model.total, model.finished, model.current?.key ?? null, model.counter, model.percent]).toEqual([
      total,
      finished,
      current,
      counter,
      percent,
    ]);
  });
});

describe("import quota", () => {
  const at = (hh: number, mm: number) => Date.UTC(2026, 11, 16, hh, mm);

  it("spends three imports in the window and frees one when the first leaves it", () => {
    const storage = new MemoryStorage();
    for (const time of [at(10, 0), at(10, 30), at(11, 0)]) expect(consume_quota("offers", "sklep", time, storage)).toBe(true);
    expect(consume_quota("offers", "sklep", at(11, 30), storage)).toBe(false);
    expect(JSON.parse(storage.getItem("syncQuota:offers")!).sklep).toHaveLength(3);
    expect(quota_status("offers", "sklep", at(14, 59), storage)).toEqual({
      used: 3,
      remaining: 0,
      nextAvailableAt: at(15, 0),
      lastAt: at(11, 0),
    });
    expect(quota_status("offers", "sklep", at(15, 0), storage)).toMatchObject({ used: 2, remaining: 1, nextAvailableAt: null });
    // Scopes and accounts are separate.
    expect(quota_status("returns", "sklep", at(11, 0), storage).remaining).toBe(3);
    expect(quota_status("offers", "inne", at(11, 0), storage)).toEqual({ used: 0, remaining: 3, nextAvailableAt: null, lastAt: null });
  });

  it("takes back a failed import", () => {
    const storage = new MemoryStorage();
    consume_quota("offers", "a", at(9, 0), storage);
    consume_quota("offers", "a", at(10, 0), storage);
    refund_quota("offers", "a", at(10, 1), storage);
    expect(quota_status("offers", "a", at(10, 2), storage)).toMatchObject({ remaining: 2, lastAt: at(9, 0) });
    refund_quota("offers", "a", at(10, 2), storage);
    expect(JSON.parse(storage.getItem("syncQuota:offers")!)).toEqual({});
    expect(quota_status("offers", "a", at(10, 3), storage)).toMatchObject({ remaining: 3, lastAt: null });
  });

  it.each([
    // stored text, map read, kept in storage
    ["[1,2]", {}, true],
    ["{oops", {}, false],
    ["null", {}, true],
    [JSON.stringify({ a: "x", b: [5, "y", 3], c: [-QUOTA_WINDOW_MS] }), { b: [3, 5] }, true],
  ])("reads %s", (text, map, kept) => {
    const storage = new MemoryStorage();
    storage.setItem("syncQuota:returns", text);
    expect(read_quota_map("returns", 10, storage)).toEqual(map);
    expect(storage.getItem("syncQuota:returns") === text).toBe(kept);
  });
});
