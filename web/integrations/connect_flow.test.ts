import { describe, expect, it } from "vitest";
import { translate } from "../i18n/dictionary";
import { note_text, type Note } from "../shared/notes";
import { ConnectFlows, INITIAL_CONNECT_STATE, type ConnectDeps } from "./connect_flow";
import type { Integration } from "./api";

// A message as the Polish (or English) interface shows it.
const shown_in = (language: "pl" | "en") => (message: Note | null) => note_text(message, (key, params) => translate(language, key, params));
const pl = shown_in("pl");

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
    expect(pl(state.message)).toBe("✓ Połączono konto: Sklep Dwa.");
    expect(state.browser_busy).toBe(false);
    expect(state.deadline).toBeNull();
  });

  it("gives up after 180 s when the account was already connected", async () => {
    const { flows, deps, log, at } = harness([[allegro("a-1")]]);
    const start = at();
    await flows.connect_browser("allegro", deps);
    expect(pl(flows.get().message)).toBe("Nie wykryto nowego konta.");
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
    expect(pl(flows.get().message)).toBe("Przerwano łączenie.");
    expect(log.filter((entry) => entry === "refresh")).toHaveLength(1);
  });

  it("InPost Merchant looks for its own platform and does not reload the Allegro accounts", async () => {
    const merchant: Integration = { id: "m-1", platform: "inpost_merchant", accountName: "Hurtownia" };
    const { flows, deps, log } = harness([
      [allegro("a-1"), allegro("a-9")],
      [allegro("a-1"), merchant],
    ]);
    deps.lang = "en";
    await flows.connect_browser("inpost_merchant", deps);
    expect(pl(flows.get().message)).toBe("✓ Połączono konto InPost Merchant: Hurtownia.");
    expect(log).not.toContain("reload accounts");
    expect(log[0]).toBe("start inpost_merchant en");
  });

  it("a refused start ends as one error line and clears busy", async () => {
    const { flows, deps } = harness([[]], { start_auth: async () => Promise.reject("i18n:err_server_unavailable") });
    await flows.connect_browser("allegro", deps);
    expect(pl(flows.get().message)).toBe(`Błąd: ${translate("pl", "err_server_unavailable")}`);
    expect(flows.get().browser_busy).toBe(false);
  });
});

describe("owner of the page state", () => {
  it("another user starts from a clean page; the same user keeps it", () => {
    const flows = new ConnectFlows(INITIAL_CONNECT_STATE);
    flows.adopt_owner("a@x.pl");
    flows.set({ erli_key: "k", message: { key: "int_erli_connected" }, add_open: true });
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
    expect(flows.get()).toMatchObject({ shipx_token: "", shipx_busy: false, shipx: reply });
    expect(pl(flows.get().shipx_message)).toBe(shown);
  });

  it("Erli sends the key, clears the field and synchronises when connected", async () => {
    const sent: string[] = [];
    const { flows, deps, log } = harness([[]], { set_erli_token: async (token) => (sent.push(token), { connected: true }) });
    flows.set({ erli_key: "klucz-1" });
    await flows.connect_erli(deps);
    expect(sent).toEqual(["klucz-1"]);
    expect(log).toEqual(["reload", "sync"]);
    expect(flows.get()).toMatchObject({ erli_key: "", erli_busy: false });
    expect(pl(flows.get().erli_message)).toBe("✓ Połączono konto ERLI.");
  });

  it("Erli not connected says so and does not synchronise", async () => {
    const { flows, deps, log } = harness([[]], { set_erli_token: async () => ({ connected: false }) });
    await flows.connect_erli(deps);
    expect(pl(flows.get().erli_message)).toBe("Nie połączono");
    expect(log).not.toContain("sync");
  });
});

describe("messages belong to their action, dialog and session", () => {
  it("a refused key keeps what was typed and reads in the language of the moment", async () => {
    const { flows, deps } = harness([[]], { set_erli_token: async () => Promise.reject("i18n:err_erli_key_refused") });
    flows.set({ erli_key: "zly-klucz", add_open: true });
    await flows.connect_erli(deps);
    expect(flows.get()).toMatchObject({ erli_key: "zly-klucz", erli_busy: false, add_open: true });
    expect(pl(flows.get().erli_message)).toMatch(/^Błąd: Erli odrzuciło ten klucz API\. /);
    expect(shown_in("en")(flows.get().erli_message)).toMatch(/^Error: Erli refused this API key\. /);
    expect(pl(flows.get().erli_message)).not.toMatch(/Spróbuj ponownie/);
  });

  it("closing or opening the dialog clears finished messages, not a running flow's", async () => {
    const { flows } = harness([[]]);
    flows.set({ add_open: true, erli_message: { key: "int_not_connected" }, shipx_message: { key: "int_shipx_disconnected" } });
    flows.set({ browser_busy: true, message: { key: "int_finish_allegro" } });
    flows.close_add();
    expect(flows.get()).toMatchObject({ add_open: false, erli_message: null, shipx_message: null });
    expect(pl(flows.get().message)).toBe("Dokończ logowanie w przeglądarce Allegro…");
    flows.set({ browser_busy: false, message: { key: "int_no_new_account" } });
    flows.open_add();
    expect(flows.get()).toMatchObject({ add_open: true, tile: null, message: null });
  });

  it("a new session starts clean and a flow of the last one writes nothing more", async () => {
    let answer: (reply: { connected: boolean }) => void = () => {};
    const { flows, deps, log } = harness([[]], { set_erli_token: () => new Promise((resolve) => (answer = resolve)) });
    flows.set({ erli_key: "k", add_open: true, tile: "erli" });
    const running = flows.connect_erli(deps);
    flows.reset_session();
    answer({ connected: true });
    await running;
    expect(flows.get()).toEqual(INITIAL_CONNECT_STATE);
    expect(log).toEqual([]);
  });
});
