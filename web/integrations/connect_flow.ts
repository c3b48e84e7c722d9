// The connect flows of the integrations page and the page's own state. The
// state lives in this module, not in the page, so a flow keeps running and
// the add dialog's fields stay as left while the seller is on another view.
//
// The two browser flows (Allegro, InPost Merchant) share one busy flag, one
// message and one deadline, so only one runs at a time. The Erli and ShipX
// flows have busy flags of their own and may run beside a browser flow.
//
// Browser flow:  idle -> opening browser -> waiting (polls every 3 s, at most
// 180 s) -> connected | cancelled | no new account | failed -> idle.
import { error_text } from "../bridge/call_command";
import type { Language } from "../i18n/dictionary";
import type { Integration, ShipxConnection } from "./api";
import { POLL_INTERVAL_MS, WAIT_LIMIT_MS, type Tile } from "./integrations_model";

export interface ConnectState {
  browser_busy: boolean;
  message: string;
  deadline: number | null;
  cancel: boolean;
  erli_key: string;
  erli_busy: boolean;
  erli_message: string;
  shipx_token: string;
  shipx_busy: boolean;
  shipx_message: string;
  // The last ShipX connection a connect attempt replied.
  shipx: ShipxConnection | null;
  add_open: boolean;
  tile: Tile["key"] | null;
  search: string;
  // The integration whose settings dialog is open.
  settings_for: string | null;
  // The signed-in e-mail the state belongs to.
  owner: string;
}

export const INITIAL_CONNECT_STATE: ConnectState = {
  browser_busy: false,
  message: "",
  deadline: null,
  cancel: false,
  erli_key: "",
  erli_busy: false,
  erli_message: "",
  shipx_token: "",
  shipx_busy: false,
  shipx_message: "",
  shipx: null,
  add_open: false,
  tile: null,
  search: "",
  settings_for: null,
  owner: "",
};

// What a flow needs from outside: the commands, the frame's reloads and the
// order synchronisation run, the texts, and a clock with a sleeper.
export interface ConnectDeps {
  get_integrations: () => Promise<Integration[] | null>;
  refresh_integrations: () => Promise<Integration[] | null>;
  start_auth: (platform: BrowserPlatform, lang: Language) => Promise<unknown>;
  set_erli_token: (token: string) => Promise<{ connected?: boolean } | null>;
  set_inpost_token: (token: string) => Promise<ShipxConnection | null>;
  reload_integrations: () => void;
  reload_allegro_accounts: () => void;
  run_sync: () => Promise<void> | void;
  lang: Language;
  t: (key: string, params?: Record<string, unknown>) => string;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
}

export type BrowserPlatform = "allegro" | "inpost_merchant";

export class ConnectFlows {
  private state: ConnectState;
  private readonly listeners = new Set<() => void>();

  constructor(initial: ConnectState = INITIAL_CONNECT_STATE) {
    this.state = initial;
  }

  get = (): ConnectState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  set(change: Partial<ConnectState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  // Waits until the account server lists an account of the platform whose id
  // is not among the known ids; none on timeout or when the seller cancels
  // (noticed at the next 3 s step). Refresh failures are skipped.
  async wait_for_new_account(platform: string, known_ids: Set<string>, deps: ConnectDeps): Promise<Integration | null> {
    const deadline = deps.now() + WAIT_LIMIT_MS;
    this.set({ cancel: false, deadline });
    try {
      while (deps.now() < deadline) {
        await deps.sleep(POLL_INTERVAL_MS);
        if (this.state.cancel) return null;
        let list: Integration[] | null = null;
        try {
          list = await deps.refresh_integrations();
        } catch {
          continue;
        }
        const found = (list ?? []).find((item) => item.platform === platform && !known_ids.has(item.id));
        if (found) return found;
      }
      return null;
    } finally {
      this.set({ deadline: null });
    }
  }

  // Another user signed in: nothing of the previous user's fields, messages
  // or dialogs stays (a flow still running keeps its own state).
  adopt_owner(owner: string): void {
    const state = this.state;
    if (state.owner === owner) return;
    if (state.browser_busy || state.erli_busy || state.shipx_busy) {
      this.set({ owner });
      return;
    }
    this.set({ ...INITIAL_CONNECT_STATE, owner });
  }

  cancel_wait(): void {
    this.set({ cancel: true });
  }

  // Connects Allegro or the InPost merchant platform through its sign-in
  // page in the system browser.
  async connect_browser(platform: BrowserPlatform, deps: ConnectDeps): Promise<void> {
    if (this.state.browser_busy) return;
    const { t } = deps;
    const allegro = platform === "allegro";
    this.set({ browser_busy: true, message: t("int_opening_browser") });
    try {
      let known: Integration[] = [];
      try {
        known = (await deps.get_integrations()) ?? [];
      } catch {
        known = [];
      }
      const known_ids = new Set(known.filter((item) => item.platform === platform).map((item) => item.id));
      await deps.start_auth(platform, deps.lang);
      this.set({ message: t(allegro ? "int_finish_allegro" : "int_finish_inpost") });
      const found = await this.wait_for_new_account(platform, known_ids, deps);
      if (!found) {
        this.set({ message: t(this.state.cancel ? "int_connect_cancelled" : "int_no_new_account") });
        deps.reload_integrations();
        return;
      }
      const account = found.accountName || found.accountKey || "";
      this.set({ message: t(allegro ? "int_connected_account_fetching" : "int_connected_inpost_merchant_fetching", { account }) });
      if (allegro) deps.reload_allegro_accounts();
      deps.reload_integrations();
      await deps.run_sync();
      this.set({ message: t(allegro ? "int_connected_account" : "int_connected_inpost_merchant", { account }) });
    } catch (failure) {
      this.set({ message: t("common_error_with_message", { message: error_text(failure, t) }) });
    } finally {
      this.set({ browser_busy: false });
    }
  }

  async connect_erli(deps: ConnectDeps): Promise<void> {
    if (this.state.erli_busy) return;
    const { t } = deps;
    this.set({ erli_busy: true, erli_message: "" });
    try {
      const reply = await deps.set_erli_token(this.state.erli_key);
      this.set({ erli_key: "" });
      deps.reload_integrations();
      if (reply?.connected) {
        this.set({ erli_message: t("int_erli_connected_fetching") });
        await deps.run_sync();
        this.set({ erli_message: t("int_erli_connected") });
      } else {
        this.set({ erli_message: t("int_not_connected") });
      }
    } catch (failure) {
      this.set({ erli_message: t("common_error_with_message", { message: error_text(failure, t) }) });
    } finally {
      this.set({ erli_busy: false });
    }
  }

  async connect_shipx(deps: ConnectDeps): Promise<void> {
    if (this.state.shipx_busy) return;
    const { t } = deps;
    this.set({ shipx_busy: true, shipx_message: "" });
    try {
      const reply = await deps.set_inpost_token(this.state.shipx_token);
      this.set({ shipx: reply, shipx_token: "" });
      if (reply?.connected) {
        const org = reply.orgName ? ` — ${reply.orgName}` : "";
        this.set({ shipx_message: t("int_shipx_connected", { org }) });
      } else {
        this.set({ shipx_message: t("int_shipx_disconnected") });
      }
    } catch (failure) {
      this.set({ shipx_message: t("common_error_with_message", { message: error_text(failure, t) }) });
    } finally {
      this.set({ shipx_busy: false });
    }
  }
}

// The one instance behind the page; it lives as long as the window's page.
export const connect_flows = new ConnectFlows();
