import { describe, expect, it } from "vitest";
import { filter_entries, hidden_from_storage, is_toggle_key, level_chips, merge_entries } from "./dev_log_model";

const entry = (timestamp: string, level: string, target = "t", message = "m") => ({ timestamp, level, target, message });

describe("developer log panel", () => {
  it("merges both logs by time stamp, oldest first", () => {
    const backend = [entry("2026-01-01T10:00:02Z", "INFO", "b1"), entry("2026-01-01T10:00:04Z", "WARN", "b2")];
    const frontend = [entry("2026-01-01T10:00:01.500Z", "ERROR", "f1"), entry("2026-01-01T10:00:03Z", "INFO", "f2")];
    expect(merge_entries(backend, frontend).map((e) => e.target)).toEqual(["f1", "b1", "f2", "b2"]);
  });

  it("chips follow the level order with other levels last", () => {
    const list = ["INFO", "CUSTOM", "TRACE", "ERROR", "INFO"].map((level) => entry("2026-01-01T00:00:00Z", level));
    expect(level_chips(list)).toEqual([
      { level: "ERROR", count: 1 },
      { level: "INFO", count: 2 },
      { level: "TRACE", count: 1 },
      { level: "CUSTOM", count: 1 },
    ]);
  });

  it("filters by target or message ignoring case, leaving hidden levels out", () => {
    const list = [entry("", "INFO", "auth.google", "start"), entry("", "WARN", "orders", "Google said no"), entry("", "INFO", "x", "y")];
    expect(filter_entries(list, new Set(), "  GOOGLE ")).toHaveLength(2);
    expect(filter_entries(list, new Set(["INFO"]), "google")).toHaveLength(1);
  });

  it.each([
    ['["INFO","WARN"]', ["INFO", "WARN"]],
    ["not json", []],
    ['{"INFO":true}', []],
    [null, []],
  ])("hidden levels %j", (stored, levels) => expect([...hidden_from_storage(stored)]).toEqual(levels));

  it("toggles on Ctrl+Alt+L in either case", () => {
    expect(is_toggle_key({ ctrlKey: true, altKey: true, key: "L" })).toBe(true);
    expect(is_toggle_key({ ctrlKey: true, altKey: true, key: "l" })).toBe(true);
    expect(is_toggle_key({ ctrlKey: true, altKey: false, key: "l" })).toBe(false);
  });
});
