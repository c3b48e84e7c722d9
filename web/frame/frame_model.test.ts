import { afterEach, describe, expect, it, vi } from "vitest";
import {
  clear_logout_keys,
  display_name_of,
  fitting_nav_items,
  guarded_run,
  initials_of,
  load_after_sign_in,
  logout_email,
  retention_notice_lines,
  start_sync_timer,
  sync_interval_from_storage,
  theme_from_storage,
  view_from_storage,
} from "./frame_model";
import { browser_timers } from "./session";
import { translate } from "../i18n/dictionary";

describe("stored choices", () => {
  it.each([
    ["ustawienia", "ustawienia"],
    ["magazyn", "magazyn"],
    ["settings", "orders"], // outside the ten keys
    [null, "orders"],
  ])("view %j -> %s", (stored, view) => expect(view_from_storage(stored)).toBe(view));

  it.each([
    ["5", 5],
    ["15", 15],
    ["7", 10],
    ["", 10],
    ["abc", 10],
    [null, 10],
  ])("sync interval %j -> %d", (stored, minutes) => expect(sync_interval_from_storage(stored)).toBe(minutes));

  it("theme is dark unless light", () => {
    expect(theme_from_storage("light")).toBe("light");
    expect(theme_from_storage("blue")).toBe("dark");
    expect(theme_from_storage(null)).toBe("dark");
  });
});

describe("navigation overflow", () => {
  // Three items of 100, 50 and 80 pixels, a gap of 10 and an overflow button of 60.
  it.each([
    [250, 3], // exactly all three: 100 + 10 + 50 + 10 + 80
    [249, 2], // one pixel short: the last moves behind the button (60 + 10 + 100 + 10 + 50 = 230)
    [229, 1], // the button and the first
    [170, 1],
    [169, 0], // not even the first beside the button: everything behind it
    [0, 0],
  ])("in %i pixels %i items show", (available, shown) => {
    expect(fitting_nav_items([100, 50, 80], 60, available, 10)).toBe(shown);
  });
});

describe("account names", () => {
  it.each([
    ["jan.kowalski@example.pl", "JK", "Jan Kowalski"],
    ["anna_maria-nowak@x.pl", "AM", "Anna Maria Nowak"],
    ["ab@x.pl", "AB", "Ab"],
    ["zofia@x.pl", "ZO", "Zofia"],
    ["", "KA", null], // product name's letters; the menu shows `menu_account`
  ])("%j", (email, initials, name) => {
    expect(initials_of(email)).toBe(initials);
    expect(display_name_of(email)).toBe(name);
  });
});

describe("loads after sign-in", () => {
  it("starts all five and the retention run at once, takes the e-mail after the integrations, logs failures", async () => {
    const started: string[] = [];
    const set: string[] = [];
    const pending =
      <T>(name: string, value: T, fail = false) =>
      () => {
        started.push(name);
        return fail ? Promise.reject(`i18n:err_${name}`) : Promise.resolve(value);
      };
    const done = load_after_sign_in(
      {
        ready_to_ship: pending("ready", { orders: [] }),
        allegro_accounts: pending("allegro", { accounts: [1] }),
        printers: pending("printers", null, true),
        shipx: pending("shipx", { connected: true }),
        integrations: pending("integrations", [{ id: "i" }]),
        current_user: pending("user", { email: "jan@x.pl" }),
        retention: pending("retention", { orders: 3 }),
      },
      {
        ready_to_ship: () => set.push("ready"),
        allegro_accounts: () => set.push("allegro"),
        printers: () => set.push("printers"),
        shipx: () => set.push("shipx"),
        integrations: () => set.push("integrations"),
        email: (email) => set.push(`email:${email}`),
        refresh_orders: () => set.push("refresh_orders"),
        retention_outcome: (outcome) => set.push(`retention:${outcome.removed}/${outcome.kept}`),
        log: (label) => set.push(`log:${label}`),
      },
    );
    expect(started).toEqual(["retention", "ready", "allegro", "printers", "shipx", "integrations"]);
    await done;
    expect(started.at(-1)).toBe("user");
    expect(set).toContain("log:list_printers");
    expect(set).not.toContain("printers");
    expect(set.indexOf("email:jan@x.pl")).toBeGreaterThan(set.indexOf("integrations"));
    expect(set).toContain("refresh_orders");
    expect(set).toContain("retention:3/0");
  });

  it("a retention run that deleted nothing does not refresh, and its failure is ignored", async () => {
    const refreshed: number[] = [];
    const base = {
      ready_to_ship: async () => null,
      allegro_accounts: async () => null,
      printers: async () => null,
      shipx: async () => null,
      integrations: async () => [],
      current_user: async () => null,
    };
    const setters = {
      ready_to_ship: () => {},
      allegro_accounts: () => {},
      printers: () => {},
      shipx: () => {},
      integrations: () => {},
      email: () => {},
      refresh_orders: () => refreshed.push(1),
      retention_outcome: (outcome: { removed: number; kept: number }) => outcomes.push(outcome),
      log: () => {},
    };
    const outcomes: { removed: number; kept: number }[] = [];
    await load_after_sign_in({ ...base, retention: async () => ({ orders: 0 }) }, setters);
    await load_after_sign_in({ ...base, retention: () => Promise.reject("x") }, setters);
    await Promise.resolve();
    expect(refreshed).toEqual([]);
    expect(outcomes).toEqual([]);
    // Kept orders still to ship are told even when nothing was removed.
    await load_after_sign_in({ ...base, retention: async () => ({ orders: 0, keptToShip: 2 }) }, setters);
    await Promise.resolve();
    expect(refreshed).toEqual([]);
    expect(outcomes).toEqual([{ removed: 0, kept: 2 }]);
  });

  it.each([
    [{ removed: 1, kept: 0 }, ["Automatyczne usuwanie: usunięto 1 stare zamówienie."]],
    [
      { removed: 22, kept: 5 },
      ["Automatyczne usuwanie: usunięto 22 stare zamówienia.", "Zachowano 5 starych zamówień, które czekają na wysyłkę."],
    ],
    [{ removed: 0, kept: 1 }, ["Zachowano 1 stare zamówienie, które czeka na wysyłkę."]],
    [null, []],
  ])("tells the seller of the retention run %j", (outcome, lines) => {
    expect(retention_notice_lines(outcome, (key, params) => translate("pl", key, params as never))).toEqual(lines);
  });
});

describe("logout", () => {
  it("removes the e-mail and the order and offer progress, keeps the rest", () => {
    const store = new Map<string, string>(
      ["userEmail", "orderSyncProgress", "offerSyncProgress", "returnSyncProgress", "theme", "lang"].map((key) => [key, "x"]),
    );
    clear_logout_keys({ removeItem: (key: string) => void store.delete(key) });
    expect([...store.keys()].sort()).toEqual(["lang", "returnSyncProgress", "theme"]);
  });

  it.each([
    ["frame's e-mail first", "a@x.pl", async () => ({ email: "b@x.pl" }), "c@x.pl", "a@x.pl"],
    ["then the current user's", "", async () => ({ email: "b@x.pl" }), "c@x.pl", "b@x.pl"],
    ["a failure counts as none", "", () => Promise.reject("i18n:err_server_unavailable"), "c@x.pl", "c@x.pl"],
    ["else the account label", "", async () => null, null, "Moje konto"],
  ])("%s", async (_name, frame, user, stored, expected) => {
    expect(await logout_email(frame, user, stored, "Moje konto")).toBe(expected);
  });
});

describe("periodic synchronisation", () => {
  afterEach(() => vi.useRealTimers());

  it("runs every interval, never at the start, and a tick during a run is dropped", async () => {
    vi.useFakeTimers();
    let runs = 0;
    let release = () => {};
    const run = guarded_run(
      () => {
        runs += 1;
        return new Promise<void>((resolve) => (release = resolve));
      },
      () => {},
    );
    const stop = start_sync_timer(browser_timers, 10, () => void run());
    await vi.advanceTimersByTimeAsync(599_999);
    expect(runs).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs).toBe(1);
    await vi.advanceTimersByTimeAsync(600_000); // still running
    expect(runs).toBe(1);
    release();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(runs).toBe(2);
    stop();
    release();
    await vi.advanceTimersByTimeAsync(1_200_000);
    expect(runs).toBe(2);
  });
});
