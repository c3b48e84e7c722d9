import { describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import { ConnectFlows, INITIAL_CONNECT_STATE, type ConnectDeps } from "./connect_flow";
import type { Integration } from "./api";

const allegro = (id: string, accountName = id): Integration => ({ id, platform: "allegro", accountName });

// A flow against scripted commands, on a clock that the sleeper advances.
function harness(refreshes: Array<Integration[] | Error>, overrides: Partial<ConnectDeps> = {}) {
  let clock = 1_000_000;
  const log: string[] = [];
  const flows = new ConnectFlows(INITIAL_CONNECT_STATE);
  const deps: ConnectDeps = {
    get_integrations: async () => [allegro("a-1")],
    refresh_integrations: async () => {
      log.push("refresh");
      const next = refreshes.length > 1 ? refreshes.shift()! : refreshes[0];
      if (next instanceof Error) throw next;
      return next;
    },
    start_auth: async (platform, lang) => void log.push(`start ${platform} ${lang}`),
    set_erli_token: async () => ({ connected: true }),
    set_inpost_token: async () => ({ connected: true, orgName: null }),
    reload_integrations: () => void log.push("reload"),
    reload_allegro_accounts: () => void log.push("reload accounts"),
    run_sync: async () => void log.push("sync"),
    lang: "pl",
    t: (key, params) => translate("pl", key, params),
    now: () => clock,
    sleep: async (ms) => {
      clock += ms;
    },
    ...overrides,
  };
  return { flows, deps, log, at: () => clock };
}

describe("browser connect flow", () => {
  it("finds the new account after a failed refresh, then synchronises", async () => {
    const { flows, deps, log } = harness([new Error("down"), [allegro("a-1")], [allegro("a-1"), allegro("a-2", "Sklep Dwa")]]);
    await flows.connect_browser("allegro", deps);
    expect(log).toEqual(["start allegro pl", "refresh", "refresh", "refresh", "reload accounts", "reload", "sync"]);
    const state = flows.get();
    expect(state.message).toBe("✓ Połączono konto: Sklep Dwa.");
    expect(state.browser_busy).toBe(false);
    expect(state.deadline).toBeNull();
  });

  it("gives up after 180 s when the account was already connected", async () => {
    const { flows, deps, log, at } = harness([[allegro("a-1")]]);
    const start = at();
    await flows.connect_browser("allegro", deps);
    expect(flows.get().message).toBe("Nie wykryto nowego konta.");
    expect(at() - start).toBe(180_000);
    expect(log.filter((entry) => entry === "refresh")).toHaveLength(60);
    expect(log.at(-1)).toBe("reload");
  });

  it("a cancel ends the wait at the next step without asking again", async () => {
    const { flows, deps, log } = harness([[allegro("a-1")]]);
    let steps = 0;
    deps.sleep = async () => {
      steps += 1;
      if (steps === 2) flows.cancel_wait();
    };
    await flows.connect_browser("allegro", deps);
    expect(flows.get().message).toBe("Przerwano łączenie.");
    expect(log.filter((entry) => entry === "refresh")).toHaveLength(1);
  });

  it("InPost Merchant looks for its own platform and does not reload the Allegro accounts", async () => {
    const merchant: Integration = { id: "m-1", platform: "inpost_merchant", accountName: "Hurtownia" };
    const { flows, deps, log } = harness([[allegro("a-1"), allegro("a-9")], [allegro("a-1"), merchant]]);
    deps.lang = "en";
    await flows.connect_browser("inpost_merchant", deps);
    expect(flows.get().message).toBe("✓ Połączono konto InPost Merchant: Hurtownia.");
    expect(log).not.toContain("reload accounts");
    expect(log[0]).toBe("start inpost_merchant en");
  });

  it("a refused start ends as one error line and clears busy", async () => {
    const { flows, deps } = harness([[]], { start_auth: async () => Promise.reject("i18n:err_server_unavailable") });
    await flows.connect_browser("allegro", deps);
    expect(flows.get().message).toBe(`Błąd: ${translate("pl", "err_server_unavailable")}`);
    expect(flows.get().browser_busy).toBe(false);
  });
});

describe("owner of the page state", () => {
  it("another user starts from a clean page; the same user keeps it", () => {
    const flows = new ConnectFlows(INITIAL_CONNECT_STATE);
    flows.adopt_owner("a@x.pl");
    flows.set({ erli_key: "k", message: "✓ ok", add_open: true });
    flows.adopt_owner("a@x.pl");
    expect(flows.get()).toMatchObject({ erli_key: "k", add_open: true });
    flows.adopt_owner("b@x.pl");
    expect(flows.get()).toEqual({ ...INITIAL_CONNECT_STATE, owner: "b@x.pl" });
  });
});

describe("token connect flows", () => {
  it.each([
    [{ connected: true, orgName: "Firma Sp. z o.o." }, "✓ Połączono ShipX — Firma Sp. z o.o."],
    [{ connected: true, orgName: null }, "✓ Połączono ShipX"],
    [{ connected: false }, "Odłączono ShipX"],
  ])("ShipX replying %j shows %j and keeps the connection", async (reply, shown) => {
    const { flows, deps } = harness([[]], { set_inpost_token: async () => reply });
    flows.set({ shipx_token: "tok" });
    await flows.connect_shipx(deps);
    expect(flows.get()).toMatchObject({ shipx_message: shown, shipx_token: "", shipx_busy: false, shipx: reply });
  });

  it("Erli sends the key, clears the field and synchronises when connected", async () => {
    const sent: string[] = [];
    const { flows, deps, log } = harness([[]], { set_erli_token: async (token) => (sent.push(token), { connected: true }) });
    flows.set({ erli_key: "klucz-1" });
    await flows.connect_erli(deps);
    expect(sent).toEqual(["klucz-1"]);
    expect(log).toEqual(["reload", "sync"]);
    expect(flows.get()).toMatchObject({ erli_key: "", erli_message: "✓ Połączono konto ERLI.", erli_busy: false });
  });

  it("Erli not connected says so and does not synchronise", async () => {
    const { flows, deps, log } = harness([[]], { set_erli_token: async () => ({ connected: false }) });
    await flows.connect_erli(deps);
    expect(flows.get().erli_message).toBe("Nie połączono");
    expect(log).not.toContain("sync");
  });
});
