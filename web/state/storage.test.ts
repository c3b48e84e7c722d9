import { describe, expect, it } from "vitest";
import { local_area, read_json, read_key, remove_key, write_json, write_key, type StorageArea } from "./storage";

function memory_area(): StorageArea & { items: Map<string, string> } {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value),
    removeItem: (key) => void items.delete(key),
  };
}

// A locked-down or full storage: every call throws.
const refusing: StorageArea = {
  getItem: () => {
    throw new Error("SecurityError");
  },
  setItem: () => {
    throw new Error("QuotaExceededError");
  },
  removeItem: () => {
    throw new Error("SecurityError");
  },
};

describe("storage", () => {
  it("keeps texts and JSON under their keys", () => {
    const area = memory_area();
    expect(write_key("lang", "en", area)).toBe(true);
    expect(write_json("orderIconCols", { paid: true }, area)).toBe(true);
    expect(area.items.get("orderIconCols")).toBe('{"paid":true}');
    expect(read_key("lang", area)).toBe("en");
    expect(read_json("orderIconCols", area)).toEqual({ paid: true });
    expect(remove_key("lang", area)).toBe(true);
    expect(read_key("lang", area)).toBeNull();
  });

  it.each([
    ["a refusing storage", refusing],
    ["no storage at all", null],
  ])("reads nothing and drops writes with %s", (_name, area) => {
    expect(read_key("lang", area)).toBeNull();
    expect(read_json("lang", area)).toBeNull();
    expect(write_key("lang", "en", area)).toBe(false);
    expect(write_json("lang", ["en"], area)).toBe(false);
    expect(remove_key("lang", area)).toBe(false);
  });

  it("reads stored text that is not JSON as nothing, and leaves it", () => {
    const area = memory_area();
    area.items.set("invoiceSeller", "{not json");
    expect(read_json("invoiceSeller", area)).toBeNull();
    expect(area.items.get("invoiceSeller")).toBe("{not json");
  });

  it("finds no local storage where there is no window", () => {
    expect(local_area()).toBeNull();
  });
});
