import { describe, expect, it, vi } from "vitest";
import { translate } from "../i18n/dictionary";
import type { Timers } from "../shared/timers";
import {
  AutoPickupScheduler,
  CHECK_EVERY_MS,
  FIRST_CHECK_MS,
  RETRY_AFTER_MS,
  config_from,
  is_due,
  run_auto_pickup,
  run_from,
  run_login,
  run_text,
  type AutoPickupConfig,
  type AutoPickupDeps,
  type AutoPickupRun,
} from "./auto_pickup";

const at = (text: string) => new Date(text); // local time, as the seller sets it
const ON: AutoPickupConfig = { enabled: true, time: "09:00", createShipments: true };
const pl = (key: string, params?: Record<string, unknown>) => translate("pl", key, params);
const en = (key: string, params?: Record<string, unknown>) => translate("en", key, params);

describe("stored configuration and last run", () => {
  it.each([
    [null, { enabled: false, time: "09:00", createShipments: true }],
    ["text", { enabled: false, time: "09:00", createShipments: true }],
    [
      { enabled: true, time: "9:30" },
      { enabled: true, time: "09:00", createShipments: true },
    ],
    [
      { enabled: 1, time: "14:05", createShipments: 0 },
      { enabled: true, time: "14:05", createShipments: true },
    ],
    [
      { enabled: "", createShipments: false },
      { enabled: false, time: "09:00", createShipments: false },
    ],
  ])("%j reads as %j", (stored, expected) => expect(config_from(stored)).toEqual(expected));

  it.each([
    [null, null],
    [{ date: "2026-03-10" }, null],
    [
      { date: "2026-03-10", at: "2026-03-10T09:00:00Z", ok: "yes" },
      { date: "2026-03-10", at: "2026-03-10T09:00:00Z", ok: false, lines: [] },
    ],
    // Lines as they may come: a malformed one is left out.
    [
      {
        date: "2026-03-10",
        at: "2026-03-10T09:00:00Z",
        ok: true,
        lines: [{ key: "ap_sum_ordered", params: { n: 1, x: {} } }, { carrier: "DPD", text: "2" }, { carrier: 7 }, "text"],
      },
      {
        date: "2026-03-10",
        at: "2026-03-10T09:00:00Z",
        ok: true,
        lines: [
          { key: "ap_sum_ordered", params: { n: 1 } },
          { carrier: "DPD", text: "2" },
        ],
      },
    ],
    // A run stored with its words keeps them.
    [
      { date: "2026-03-10", at: "2026-03-10T09:00:00Z", ok: true, summary: "zamówione podjazdy: 1" },
      { date: "2026-03-10", at: "2026-03-10T09:00:00Z", ok: true, lines: [], summary: "zamówione podjazdy: 1" },
    ],
  ])("last run %j reads as %j", (stored, expected) => expect(run_from(stored)).toEqual(expected));
});

describe("when an account is due", () => {
  const failed_at = (time: string): AutoPickupRun => ({ date: "2026-03-10", at: at(time).toISOString(), ok: false, lines: [] });
  it.each<[string, AutoPickupConfig, AutoPickupRun | null, string, boolean]>([
    ["before its time", ON, null, "2026-03-10T08:59:59", false],
    ["at the first check after its time", ON, null, "2026-03-10T09:00:20", true],
    ["6 hours after", ON, null, "2026-03-10T15:00:00", true],
    ["past the 6-hour window", ON, null, "2026-03-10T15:00:01", false],
    ["switched off", { ...ON, enabled: false }, null, "2026-03-10T09:30:00", false],
    ["after a good run today", ON, { ...failed_at("2026-03-10T09:00:20"), ok: true }, "2026-03-10T10:00:00", false],
    ["14 minutes after a failed run", ON, failed_at("2026-03-10T09:00:20"), "2026-03-10T09:14:20", false],
    ["15 minutes after a failed run", ON, failed_at("2026-03-10T09:00:20"), "2026-03-10T09:15:20", true],
    [
      "after a good run yesterday",
      ON,
      { date: "2026-03-09", at: "2026-03-09T08:00:00Z", ok: true, lines: [] },
      "2026-03-10T09:00:00",
      true,
    ],
    ["a failed run with an unreadable time", ON, { date: "2026-03-10", at: "soon", ok: false, lines: [] }, "2026-03-10T09:01:00", true],
  ])("%s", (_name, config, last, now, due) => expect(is_due(config, last, at(now))).toBe(due));
});

// A scripted account: two carrier groups, the second of whose bookings can fail.
function deps(options: { fail_second?: boolean; groups?: number; orders?: number; slots?: boolean; now?: () => Date } = {}) {
  const booked: string[][] = [];
  const finished: AutoPickupRun[] = [];
  const created: { orderId: string; orderDbId: number }[][] = [];
  const groups = [
    { carrier: "DPD", shipmentIds: ["s1", "s2"] },
    { carrier: "InPost", shipmentIds: ["s3"] },
  ].slice(0, options.groups ?? 2);
  const value: AutoPickupDeps = {
    ready_to_ship: async () =>
      Array.from({ length: options.orders ?? 0 }, (_, index) => ({
        id: index + 1,
        externalOrderId: `o${index + 1}`,
        shipments: index === 0 ? [] : [],
      })),
    create_shipments: async (_login, orders) => {
      created.push(orders);
      return orders.map((order, index) =>
        index === 0 ? { ...order, shipmentId: `new-${order.orderDbId}` } : { ...order, error: "odmowa" },
      );
    },
    courier_data: async () => ({ prep: { groups, address: { name: "Sklep" } } }),
    pickup_times: async (_login, ids) =>
      options.slots === false || ids.includes("s3") ? [] : [{ date: "2026-03-11", minTime: "09:00", maxTime: "12:00" }],
    create_pickup: async (request) => {
      if (options.fail_second && request.carrier === "InPost") throw "i18n:err_pickup_in_progress";
      booked.push(request.shipmentIds);
      return { pickupId: "P-1", pickups: 1 };
    },
    now: options.now ?? (() => at("2026-03-14T09:00:20")), // a Saturday
    finish: (_login, run) => finished.push(run),
  };
  return { value, booked, finished, created };
}

describe("one run", () => {
  it("books every group; InPost without slots gets the next working day", async () => {
    const scripted = deps({ orders: 2 });
    const bookings: unknown[] = [];
    const create = scripted.value.create_pickup;
    scripted.value.create_pickup = async (request) => {
      bookings.push(request);
      return create(request);
    };
    const run = await run_login("sklep", ON, scripted.value);
    expect(run.ok).toBe(false);
    expect(run_text(run, pl)).toBe("utworzono przesyłki: 1 · błędy tworzenia przesyłek: 1 · zamówione podjazdy: 2 · DPD: 2 · InPost: 1");
    expect(bookings[1]).toMatchObject({ carrier: "InPost", date: "2026-03-16", minTime: null, maxTime: null, address: { name: "Sklep" } });
    expect(scripted.finished).toEqual([run]);
  });

  it("a failed group is a line of its own; the next group still runs", async () => {
    const scripted = deps({ fail_second: true });
    const run = await run_login("sklep", ON, scripted.value);
    expect(run).toMatchObject({ ok: false, date: "2026-03-14" });
    expect(run_text(run, pl)).toBe(`zamówione podjazdy: 1 · DPD: 2 · InPost: ${pl("err_pickup_in_progress")}`);
  });

  it("with creation off leaves the orders alone; no groups is an ok run", async () => {
    const scripted = deps({ groups: 0, orders: 3 });
    const run = await run_login("sklep", { ...ON, createShipments: false }, scripted.value);
    expect(scripted.created).toEqual([]);
    expect([run.ok, run_text(run, pl)]).toEqual([true, "brak paczek do odbioru"]);
  });

  it("a group without a slot that is not InPost fails", async () => {
    const scripted = deps({ groups: 1, slots: false });
    const run = await run_login("sklep", ON, scripted.value);
    expect([run.ok, run_text(run, pl)]).toEqual([false, "DPD: brak terminu"]);
  });

  // An interface code reads in the seller's words, whole.
  it.each([
    ["a text as it came, cut to 160 characters", "x".repeat(200), "x".repeat(160)],
    ["an interface code", "i18n:err_pickup_unresolved_allegro", pl("err_pickup_unresolved_allegro")],
  ])("a failure outside the groups: %s", async (_name, failure, summary) => {
    const scripted = deps();
    scripted.value.courier_data = async () => {
      throw failure;
    };
    const run = await run_login("sklep", ON, scripted.value);
    expect(run.ok).toBe(false);
    expect(run_text(run, pl)).toBe(summary);
  });

  // The run, then its summary in Polish and in English.
  it.each<[string, Parameters<typeof deps>[0], string, string]>([
    [
      "created shipments and a failed booking",
      { orders: 2, fail_second: true },
      `utworzono przesyłki: 1 · błędy tworzenia przesyłek: 1 · zamówione podjazdy: 1 · DPD: 2 · InPost: ${pl("err_pickup_in_progress")}`,
      `shipments created: 1 · shipment creation errors: 1 · pickups ordered: 1 · DPD: 2 · InPost: ${en("err_pickup_in_progress")}`,
    ],
    ["a group without a slot", { groups: 1, slots: false }, "DPD: brak terminu", "DPD: no slot"],
  ])("keeps the summary of %s as a value, worded in the language it is shown in", async (_name, options, polish, english) => {
    const scripted = deps(options);
    const run = await run_login("sklep", ON, scripted.value);
    // As stored and read back.
    const stored = run_from(JSON.parse(JSON.stringify(run)))!;
    expect([run_text(stored, pl), run_text(stored, en)]).toEqual([polish, english]);
  });

  it("a second run of the same login joins the first instead of overlapping it", async () => {
    const scripted = deps({ groups: 1 });
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const slow = scripted.value.courier_data;
    let calls = 0;
    scripted.value.courier_data = async (login) => {
      calls += 1;
      await gate;
      return slow(login);
    };
    const manual = run_auto_pickup("sklep", ON, scripted.value);
    const automatic = run_auto_pickup("sklep", ON, scripted.value);
    release();
    expect(await automatic).toBe(await manual);
    expect(calls).toBe(1);
    expect(scripted.booked).toEqual([["s1", "s2"]]);
  });
});

// Timers on a manual clock: callbacks run when the clock passes them.
function manual_timers(start: string) {
  let now = at(start).getTime();
  let next_id = 1;
  const pending = new Map<number, { at: number; every: number | null; callback: () => void }>();
  const timers: Timers = {
    now: () => now,
    set_timeout: (callback, ms) => (pending.set(next_id, { at: now + ms, every: null, callback }), next_id++),
    clear_timeout: (id) => void pending.delete(id as number),
    set_interval: (callback, ms) => (pending.set(next_id, { at: now + ms, every: ms, callback }), next_id++),
    clear_interval: (id) => void pending.delete(id as number),
  };
  const advance = async (ms: number) => {
    const end = now + ms;
    for (;;) {
      const due = [...pending.entries()].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      const [id, timer] = due;
      now = timer.at;
      if (timer.every === null) pending.delete(id);
      else timer.at += timer.every;
      timer.callback();
      await vi.waitFor(() => undefined);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    now = end;
  };
  return { timers, advance, pending };
}

describe("the scheduler", () => {
  function scheduled(start: string, options: { fail_until?: number; active?: boolean } = {}) {
    const clock = manual_timers(start);
    const scripted = deps({ groups: 1, now: () => new Date(clock.timers.now()) });
    let bookings = 0;
    scripted.value.create_pickup = async () => {
      bookings += 1;
      if (bookings <= (options.fail_until ?? 0)) throw "niedostępne";
      return { pickupId: "P", pickups: 1 };
    };
    let last: AutoPickupRun | null = null;
    scripted.value.finish = (_login, run) => {
      last = run;
      scripted.finished.push(run);
    };
    const state = { active: options.active ?? true };
    const scheduler = new AutoPickupScheduler(
      { ...scripted.value, logins: () => ["sklep"], active: () => state.active, config: () => ON, last_run: () => last },
      clock.timers,
    );
    scheduler.start();
    return { clock, scripted, scheduler, state, bookings: () => bookings };
  }

  it("first checks 5 s after it starts, then every 30 s, and runs at the first check after the hour", async () => {
    const { clock, scripted, scheduler } = scheduled("2026-03-10T08:59:30");
    await clock.advance(FIRST_CHECK_MS); // 08:59:35
    expect(scripted.finished).toHaveLength(0);
    await clock.advance(CHECK_EVERY_MS); // 09:00:05
    expect(scripted.finished).toHaveLength(1);
    expect(scripted.finished[0].ok).toBe(true);
    await clock.advance(10 * CHECK_EVERY_MS);
    expect(scripted.finished).toHaveLength(1);
    scheduler.stop();
    expect(clock.pending.size).toBe(0);
  });

  it("retries a failed run 15 minutes later, not before", async () => {
    const { clock, scripted, scheduler } = scheduled("2026-03-10T09:00:00", { fail_until: 1 });
    await clock.advance(FIRST_CHECK_MS);
    expect(scripted.finished.map((run) => run.ok)).toEqual([false]);
    await clock.advance(RETRY_AFTER_MS - CHECK_EVERY_MS);
    expect(scripted.finished).toHaveLength(1);
    await clock.advance(CHECK_EVERY_MS);
    expect(scripted.finished.map((run) => run.ok)).toEqual([false, true]);
    scheduler.stop();
  });

  it("leaves an account alone while a run of it started by hand goes on", async () => {
    const { clock, scripted, scheduler } = scheduled("2026-03-10T09:00:00");
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    const manual_deps = { ...scripted.value, courier_data: async (login: string) => (await gate, scripted.value.courier_data(login)) };
    const manual = run_auto_pickup("sklep", ON, manual_deps);
    await clock.advance(FIRST_CHECK_MS + CHECK_EVERY_MS);
    expect(scripted.finished).toHaveLength(0);
    release();
    await manual;
    expect(scripted.finished).toHaveLength(1);
    await clock.advance(CHECK_EVERY_MS);
    expect(scripted.finished).toHaveLength(1); // the run by hand was today's good run
    scheduler.stop();
  });

  it("checks nothing while the frame is not ready", async () => {
    const { clock, scripted, scheduler, state } = scheduled("2026-03-10T09:00:00", { active: false });
    await clock.advance(FIRST_CHECK_MS + 3 * CHECK_EVERY_MS);
    expect(scripted.finished).toHaveLength(0);
    state.active = true;
    await clock.advance(CHECK_EVERY_MS);
    expect(scripted.finished).toHaveLength(1);
    scheduler.stop();
  });
});
