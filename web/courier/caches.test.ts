import { beforeEach, describe, expect, it, vi } from "vitest";

const calls: string[] = [];
vi.mock("./api", () => ({
  get_courier_data: async (login: string) => {
    calls.push(`courier:${login}`);
    return { created: [], prep: { groups: [] } };
  },
  get_delivery_services: async () => [],
  get_pickups: async () => [],
  get_integrations: async () => [],
}));

const { COURIER_FRESH_MS, courier_cache, finish_operation, operation_of, set_operation, KEPT_OUTCOMES } = await import("./caches");

describe("the courier caches", () => {
  beforeEach(() => {
    calls.length = 0;
    courier_cache.reset_for_test();
    vi.useRealTimers();
  });

  it("asks once for identical requests in flight and not again while fresh; a forced reload always asks", async () => {
    await Promise.all([courier_cache.data("sklep"), courier_cache.data("sklep")]);
    expect(calls).toEqual(["courier:sklep"]);
    await courier_cache.data("sklep");
    expect(calls).toHaveLength(1);
    await courier_cache.data("sklep", true);
    expect(calls).toHaveLength(2);
    await courier_cache.data("inne");
    expect(calls).toEqual(["courier:sklep", "courier:sklep", "courier:inne"]);
  });

  it("asks again once the data is 60 s old, and tells the listeners", async () => {
    vi.useFakeTimers({ now: 0 });
    const told: string[] = [];
    const stop = courier_cache.on_data((login) => told.push(login));
    await courier_cache.data("sklep");
    vi.setSystemTime(COURIER_FRESH_MS - 1);
    await courier_cache.data("sklep");
    vi.setSystemTime(COURIER_FRESH_MS + 1);
    await courier_cache.data("sklep");
    stop();
    expect(calls).toHaveLength(2);
    expect(told).toEqual(["sklep", "sklep"]);
  });

  it("keeps the newest outcomes of a login's operations", () => {
    set_operation("sklep", { running: { key: "cp_running_book", n: 2 } });
    for (let index = 0; index <= KEPT_OUTCOMES; index++)
      finish_operation("sklep", { key: "cp_running_create", lines: [{ label: `#${index}`, ok: true, note: { key: "" } }] });
    const operation = operation_of("sklep");
    expect(operation.running).toBeNull();
    expect(operation.outcomes.map((outcome) => outcome.lines[0].label)).toEqual(["#3", "#2", "#1"]);
    expect(operation_of("inne")).toEqual({ running: null, outcomes: [] });
  });
});
