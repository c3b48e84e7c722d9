import { describe, expect, it } from "vitest";
import { classify_command_error, error_text } from "../bridge/call_command";
import { translate } from "../i18n/dictionary";
import { progress_text, run_order_sync, summary_text, type OrderSyncEnvironment } from "./order_sync_run";
import { ORDER_SYNC_PROGRESS_KEY, read_snapshot, remove_snapshot, write_snapshot, type SyncSnapshot } from "./progress_store";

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

type Answer = unknown | { fail: unknown } | (() => Promise<unknown>);

// A run against scripted command replies (keyed by command and account),
// recording the calls, the shown snapshots and what was stored meanwhile.
function harness(integrations: unknown, answers: Record<string, Answer>, language: "pl" | "en" = "pl") {
  let clock = 1_000_000;
  const storage = new MemoryStorage();
  const calls: string[] = [];
  const shown: (SyncSnapshot | null)[] = [];
  const stored_during_calls: (SyncSnapshot | null)[] = [];
  const last_sync: number[] = [];
  let held: unknown[] = [];
  let refreshed = 0;
  const t = (key: string, params?: Record<string, unknown>) => translate(language, key, params);
  const env: OrderSyncEnvironment = {
    language,
    t,
    now: () => clock,
    held_integrations: () => held,
    get_integrations: async () => {
      if (integrations instanceof Error) throw integrations;
      return integrations;
    },
    set_integrations: (list) => (held = list),
    call: async (command, args) => {
      const name = `${command}:${args.account}`;
      calls.push(name);
      stored_during_calls.push(read_snapshot(ORDER_SYNC_PROGRESS_KEY, clock, storage));
      clock += 1000;
      const answer = answers[name];
      if (answer === undefined) throw `Command ${command} not found`;
      if (typeof answer === "function") return (answer as () => Promise<unknown>)();
      if (answer && typeof answer === "object" && "fail" in answer) throw (answer as { fail: unknown }).fail;
      return answer;
    },
    refresh_orders: async () => {
      refreshed += 1;
    },
    classify: classify_command_error,
    error_text: (failure) => error_text(failure, t),
    publish: (snapshot) => shown.push(snapshot),
    store: {
      write: (key, snapshot, now) => write_snapshot(key, snapshot, now, storage),
      remove: (key) => remove_snapshot(key, storage),
    },
    set_last_sync_at: (at) => last_sync.push(at),
  };
  // The run, its summary as the banner words it in the run's language.
  const run = async () => {
    const summary = await run_order_sync(env);
    return summary && summary_text(summary, t, env.error_text);
  };
  return {
    env,
    run,
    calls,
    shown,
    stored_during_calls,
    last_sync,
    storage,
    held: () => held,
    refreshed: () => refreshed,
    set_held: (list: unknown[]) => (held = list),
  };
}

const allegro = (key: string, name: string, extra: Record<string, unknown> = {}) => ({
  id: `id-${key}`,
  platform: "allegro",
  accountKey: key,
  accountName: name,
  collectOrders: true,
  status: "ACTIVE",
  errorMessage: null,
  ...extra,
});

const reply = (fetched: number, saved: number, extra: Record<string, unknown> = {}) => ({
  accountsSynced: 1,
  totalFetched: fetched,
  totalSaved: saved,
  failedPlatforms: [],
  ...extra,
});

describe("order synchronisation run", () => {
  it("runs the accounts one after another, storing each step, and sums them up", async () => {
    const h = harness([allegro("ceramika", "Ceramika Demo"), allegro("kubki", "Kubki i Spółka")], {
      "sync_allegro_orders:ceramika": reply(120, 118),
      "sync_allegro_orders:kubki": reply(80, 80),
    });
    const summary = await h.run();
    expect(h.calls).toEqual(["sync_allegro_orders:ceramika", "sync_allegro_orders:kubki"]);
    // While each account ran, the stored snapshot had it active and the
    // earlier one done with its counts.
    const statuses = h.stored_during_calls.map((s) => s!.steps.map((step) => `${step.key}=${step.status}`));
    expect(statuses).toEqual([
      ["allegro::ceramika=active", "allegro::kubki=pending", "refresh=pending"],
      ["allegro::ceramika=done", "allegro::kubki=active", "refresh=pending"],
    ]);
    expect(h.stored_during_calls[1]!.steps[0]).toMatchObject({ detail: "118 zapis. / 120 pobr.", fetched: 120, saved: 118 });
    expect(h.stored_during_calls[1]!.fetched).toBe(120);
    expect(h.shown[0]!.steps).toEqual([{ key: "prepare", platform: "prepare", label: "Przygotowanie synchronizacji", status: "active" }]);
    expect(h.shown.at(-1)).toBeNull();
    expect(h.storage.getItem(ORDER_SYNC_PROGRESS_KEY)).toBeNull();
    expect(h.refreshed()).toBe(1);
    expect(h.last_sync).toHaveLength(1);
    expect(h.held()).toHaveLength(2);
    expect(summary).toMatchObject({ ok: true, title: "Synchronizacja zakończona", detail: "2 konta · pobrano 200 · zapisano 198" });
  });

  it("words its progress, as shown or stored, in the language it is shown in", async () => {
    const h = harness([allegro("ceramika", "Ceramika Demo"), allegro("kubki", "Kubki i Spółka")], {
      "sync_allegro_orders:ceramika": reply(120, 118),
      "sync_allegro_orders:kubki": reply(80, 80),
    });
    await run_order_sync(h.env);
    const words = (language: "pl" | "en") => {
      const t = (key: string, params?: Record<string, unknown>) => translate(language, key, params);
      const first = progress_text(h.shown[0]!, t);
      const stored = progress_text(h.stored_during_calls[1]!, t);
      return [first.title, first.steps[0].label, stored.steps[0].detail, stored.steps[2].label];
    };
    expect([words("pl"), words("en")]).toEqual([
      ["Pobieram zamówienia", "Przygotowanie synchronizacji", "118 zapis. / 120 pobr.", "Odświeżanie listy"],
      ["Fetching orders", "Preparing sync", "118 saved / 120 fetched", "Refreshing list"],
    ]);
  });

  it("never calls an account in error and names it in the summary", async () => {
    const h = harness([allegro("zly", "Zły Sklep", { status: "ERROR", errorMessage: null }), allegro("dobry", "Dobry Sklep")], {
      "sync_allegro_orders:dobry": reply(5, 5),
    });
    const summary = await h.run();
    expect(h.calls).toEqual(["sync_allegro_orders:dobry"]);
    expect(h.stored_during_calls[0]!.steps.map((s) => s.key)).toEqual(["allegro::zly", "allegro::dobry", "refresh"]);
    expect(summary!.ok).toBe(false);
    expect(summary!.title).toBe("Synchronizacja zakończona z błędami");
    expect(summary!.detail).toBe(`Zły Sklep · Allegro: ${translate("pl", "err_marketplace_authentication")}`);
  });

  it("marks an account whose platforms all failed as error and goes on", async () => {
    const h = harness([allegro("a", "A"), allegro("b", "B")], {
      "sync_allegro_orders:a": reply(0, 0, { accountsSynced: 0, failedPlatforms: ["allegro:a"] }),
      "sync_allegro_orders:b": reply(4, 3),
    });
    const summary = await h.run();
    expect(h.calls).toHaveLength(2);
    expect(h.stored_during_calls[1]!.steps[0].status).toBe("error");
    expect(summary).toMatchObject({ ok: false, detail: "A · Allegro: allegro:a" });
    expect(h.last_sync).toHaveLength(1); // B synchronised
  });

  it("lists the set-aside orders by id with their reason and keeps the summary", async () => {
    const set_aside = [
      { account: "a", orderId: "29b6-11", reason: "missing field `fulfillment` at line 1 column 40" },
      { account: "a", orderId: "7c1e-02", reason: "i18n:err_order_invalid_data" },
      { account: "a", reason: "no id: left out" },
    ];
    for (const [language, title] of [
      ["pl", "Synchronizacja zakończona, część zamówień odłożono"],
      ["en", "Sync finished, some orders set aside"],
    ] as const) {
      const h = harness([allegro("a", "A")], { "sync_allegro_orders:a": reply(3, 1, { setAside: set_aside }) }, language);
      const summary = await h.run();
      expect(summary).toMatchObject({ ok: false, title });
      expect(summary!.setAside).toEqual([
        { account: "a", orderId: "29b6-11", reason: "missing field `fulfillment` at line 1 column 40" },
        { account: "a", orderId: "7c1e-02", reason: translate(language, "err_order_invalid_data") },
      ]);
    }
    // Without set-aside orders the summary is the plain good one.
    const h = harness([allegro("a", "A")], { "sync_allegro_orders:a": reply(3, 3, { setAside: [] }) });
    const summary = await h.run();
    expect(summary).toMatchObject({ ok: true, title: "Synchronizacja zakończona" });
    expect(summary!.setAside).toBeUndefined();
  });

  it("counts an Erli reply with plain counts as one account; a missing command fails only its step", async () => {
    const h = harness(
      [
        { id: 7, platform: "erli", accountKey: "", accountName: "Sklep Erli", collectOrders: true, status: "ACTIVE" },
        { id: 8, platform: "inpost_merchant", accountKey: "im", accountName: "Paczki", status: "ACTIVE" },
        { id: 9, platform: "allegro", accountKey: "off", accountName: "Wyłączone", collectOrders: false },
        { id: 10, platform: "inpost", accountKey: "shipx", accountName: "ShipX" },
      ],
      { "sync_erli_orders:Sklep Erli": { fetched: 3, saved: 2 } },
      "en",
    );
    const summary = await h.run();
    expect(h.calls).toEqual(["sync_erli_orders:Sklep Erli", "sync_inpost_merchant_orders:im"]);
    expect(h.stored_during_calls[1]!.steps[0]).toMatchObject({ key: "erli::Sklep Erli", status: "done", detail: "2 saved / 3 fetched" });
    expect(h.stored_during_calls[1]!.accountsSynced).toBe(1);
    expect(summary).toMatchObject({
      ok: false,
      title: "Sync finished with errors",
      detail: "Paczki · InPost Merchant: Command sync_inpost_merchant_orders not found",
    });
  });

  it("leaves the last synchronisation time when every account fails; lines are distinct", async () => {
    const h = harness([allegro("a", "A"), allegro("a", "A")], {
      "sync_allegro_orders:a": { fail: "i18n:err_order_sync" },
    });
    const summary = await h.run();
    expect(h.last_sync).toEqual([]);
    expect(summary!.detail).toBe(`A · Allegro: ${translate("pl", "err_order_sync")}`);
    expect(h.refreshed()).toBe(1);
  });

  it("ends silently when the services cannot be reached, clearing its snapshot", async () => {
    const h = harness([allegro("a", "A"), allegro("b", "B")], {
      "sync_allegro_orders:a": { fail: "i18n:err_server_unavailable" },
      "sync_allegro_orders:b": reply(1, 1),
    });
    expect(await h.run()).toBeNull();
    expect(h.calls).toEqual(["sync_allegro_orders:a"]);
    expect(h.refreshed()).toBe(0);
    expect(h.shown.at(-1)).toBeNull();
    expect(h.storage.getItem(ORDER_SYNC_PROGRESS_KEY)).toBeNull();
  });

  it.each([
    // integrations, held before the run, expected detail
    [[], [], "Brak kont do synchronizacji zamówień."],
    [[{ platform: "inpost", accountKey: "x" }], [], "Brak kont do synchronizacji zamówień."],
    [[allegro("a", "A", { status: "ERROR" })], [], "Konta wymagają ponownego połączenia albo mają wyłączone zbieranie zamówień."],
    // A failed load uses the integrations already held.
    [
      new Error("down"),
      [allegro("a", "A", { status: "ERROR" })],
      "Konta wymagają ponownego połączenia albo mają wyłączone zbieranie zamówień.",
    ],
  ])("without a callable account finishes at once (%#)", async (integrations, held, detail) => {
    const h = harness(integrations, {});
    h.set_held(held as unknown[]);
    const summary = await h.run();
    expect(h.calls).toEqual([]);
    expect(summary).toMatchObject({ ok: false, title: "Brak kont do synchronizacji", detail });
    expect(h.refreshed()).toBe(0);
    expect(h.shown.at(-1)).toBeNull();
  });

  it("reports a failure of the list refresh as the run's failure", async () => {
    const h = harness([allegro("a", "A")], { "sync_allegro_orders:a": reply(1, 1) });
    h.env.refresh_orders = async () => {
      throw new Error("Error: lista padła");
    };
    const summary = await h.run();
    expect(summary).toMatchObject({ ok: false, title: "Synchronizacja zakończona z błędami", detail: "lista padła" });
    expect(h.storage.getItem(ORDER_SYNC_PROGRESS_KEY)).toBeNull();
  });

  // The run in Polish, then its summary worded in each language: title, detail, set-aside reasons.
  it.each<[string, unknown[], Record<string, Answer>, [string, string, string[]], [string, string, string[]]]>([
    [
      "an account in error beside one with a set-aside order",
      [allegro("zly", "Zły Sklep", { status: "ERROR" }), allegro("a", "A")],
      { "sync_allegro_orders:a": reply(2, 1, { setAside: [{ account: "a", orderId: "7c1e-02", reason: "i18n:err_order_invalid_data" }] }) },
      [
        "Synchronizacja zakończona z błędami",
        "Zły Sklep · Allegro: Połączenie z kontem marketplace wygasło. Połącz konto ponownie w Integracjach.",
        ["Platforma zwróciła niekompletne dane zamówienia. Synchronizacja została zatrzymana bez pominięcia pozycji."],
      ],
      [
        "Sync finished with errors",
        "Zły Sklep · Allegro: The marketplace connection has expired. Reconnect the account in Integrations.",
        ["The platform returned incomplete order data. Sync was stopped without skipping the order."],
      ],
    ],
    [
      "no account to call",
      [],
      {},
      ["Brak kont do synchronizacji", "Brak kont do synchronizacji zamówień.", []],
      ["No accounts to sync", "No accounts available for order sync.", []],
    ],
  ])("keeps the summary of %s as a value, worded in the language it is shown in", async (_name, integrations, answers, polish, english) => {
    const h = harness(integrations, answers);
    const summary = (await run_order_sync(h.env))!;
    const words = (language: "pl" | "en") => {
      const t = (key: string, params?: Record<string, unknown>) => translate(language, key, params);
      const shown = summary_text(summary, t, (failure) => error_text(failure, t));
      return [shown.title, shown.detail, (shown.setAside ?? []).map((order) => order.reason)];
    };
    expect([words("pl"), words("en")]).toEqual([polish, english]);
  });
});
