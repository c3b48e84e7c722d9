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
//
// A message belongs to the action, the dialog and the session that made it:
//   (a) messages are Notes (keys with parameters), so they read in the
//       language of the moment;
//   (b) closing the add dialog clears the messages of the flows that are no
//       longer running (a running flow's message stays on the page until it
//       ends, and its outcome stays there until the next action);
//   (c) a new session (sign-in, logout) starts from the initial state, and a
//       flow of the previous session writes nothing more.
import type { Language } from "../i18n/dictionary";
import { error_note, note, type Note } from "../shared/notes";
import type { Integration, ShipxConnection } from "./api";
import { POLL_INTERVAL_MS, WAIT_LIMIT_MS, type Tile } from "./integrations_model";

export interface ConnectState {
  browser_busy: boolean;
  message: Note | null;
  deadline: number | null;
  cancel: boolean;
  erli_key: string;
  erli_busy: boolean;
  erli_message: Note | null;
  shipx_token: string;
  shipx_busy: boolean;
  shipx_message: Note | null;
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
  message: null,
  deadline: null,
  cancel: false,
  erli_key: "",
  erli_busy: false,
  erli_message: null,
  shipx_token: "",
  shipx_busy: false,
  shipx_message: null,
  shipx: null,
  add_open: false,
  tile: null,
  search: "",
  settings_for: null,
  owner: "",
};

// What a flow needs from outside: the commands, the frame's reloads and the
// order synchronisation run, the language, and a clock with a sleeper.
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
  now: () => number;
  sleep: (ms: number) => Promise<void>;
}

export type BrowserPlatform = "allegro" | "inpost_merchant";

export class ConnectFlows {
  private state: ConnectState;
  private readonly listeners = new Set<() => void>();
  // Raised by each new session; a flow started in an earlier one is stale.
  private session = 0;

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

  // A change made by a flow of `session`: dropped once another session began.
  private set_in(session: number, change: Partial<ConnectState>): void {
    if (session === this.session) this.set(change);
  }

  // Sign-in or logout: nothing of the last session's fields, messages,
  // dialogs or running flows stays.
  reset_session(): void {
    this.session += 1;
    this.set({ ...INITIAL_CONNECT_STATE, owner: this.state.owner });
  }

  open_add(): void {
    this.set({ ...this.finished_messages_cleared(), add_open: true, tile: null, search: "" });
  }

  close_add(): void {
    this.set({ ...this.finished_messages_cleared(), add_open: false });
  }

  private finished_messages_cleared(): Partial<ConnectState> {
    const state = this.state;
    return {
      ...(state.browser_busy ? {} : { message: null }),
      ...(state.erli_busy ? {} : { erli_message: null }),
      ...(state.shipx_busy ? {} : { shipx_message: null }),
    };
  }

  // Waits until the account server lists an account of the platform whose id
  // is not among the known ids; none on timeout or when the seller cancels
  // (noticed at the next 3 s step). Refresh failures are skipped.
  async wait_for_new_account(platform: string, known_ids: Set<string>, deps: ConnectDeps): Promise<Integration | null> {
    const session = this.session;
    const deadline = deps.now() + WAIT_LIMIT_MS;
    this.set({ cancel: false, deadline });
    try {
      while (deps.now() < deadline) {
        await deps.sleep(POLL_INTERVAL_MS);
        if (this.state.cancel || session !== this.session) return null;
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
      this.set_in(session, { deadline: null });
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
    const session = this.session;
    const allegro = platform === "allegro";
    this.set({ browser_busy: true, message: note("int_opening_browser") });
    try {
      let known: Integration[] = [];
      try {
        known = (await deps.get_integrations()) ?? [];
      } catch {
        known = [];
      }
      const known_ids = new Set(known.filter((item) => item.platform === platform).map((item) => item.id));
      await deps.start_auth(platform, deps.lang);
      this.set_in(session, { message: note(allegro ? "int_finish_allegro" : "int_finish_inpost") });
      const found = await this.wait_for_new_account(platform, known_ids, deps);
      if (session !== this.session) return;
      if (!found) {
        this.set({ message: note(this.state.cancel ? "int_connect_cancelled" : "int_no_new_account") });
        deps.reload_integrations();
        return;
      }
      const account = found.accountName || found.accountKey || "";
      this.set({ message: note(allegro ? "int_connected_account_fetching" : "int_connected_inpost_merchant_fetching", { account }) });
      if (allegro) deps.reload_allegro_accounts();
      deps.reload_integrations();
      await deps.run_sync();
      this.set_in(session, { message: note(allegro ? "int_connected_account" : "int_connected_inpost_merchant", { account }) });
    } catch (failure) {
      this.set_in(session, { message: error_note(failure) });
    } finally {
      this.set_in(session, { browser_busy: false });
    }
  }

  async connect_erli(deps: ConnectDeps): Promise<void> {
    if (this.state.erli_busy) return;
    const session = this.session;
    this.set({ erli_busy: true, erli_message: null });
    try {
      const reply = await deps.set_erli_token(this.state.erli_key);
      if (session !== this.session) return;
      this.set({ erli_key: "" });
      deps.reload_integrations();
      if (reply?.connected) {
        this.set({ erli_message: note("int_erli_connected_fetching") });
        await deps.run_sync();
        this.set_in(session, { erli_message: note("int_erli_connected") });
      } else {
        this.set({ erli_message: note("int_not_connected") });
      }
    } catch (failure) {
      this.set_in(session, { erli_message: error_note(failure) });
    } finally {
      this.set_in(session, { erli_busy: false });
    }
  }

  async connect_shipx(deps: ConnectDeps): Promise<void> {
    if (this.state.shipx_busy) return;
    const session = this.session;
    this.set({ shipx_busy: true, shipx_message: null });
    try {
      const reply = await deps.set_inpost_token(this.state.shipx_token);
      if (session !== this.session) return;
      this.set({ shipx: reply, shipx_token: "" });
      if (reply?.connected) {
        const org = reply.orgName ? ` — ${reply.orgName}` : "";
        this.set({ shipx_message: note("int_shipx_connected", { org }) });
      } else {
        this.set({ shipx_message: note("int_shipx_disconnected") });
      }
    } catch (failure) {
      this.set_in(session, { shipx_message: error_note(failure) });
    } finally {
      this.set_in(session, { shipx_busy: false });
    }
  }
}

// The one instance behind the page; it lives as long as the window's page.
export const connect_flows = new ConnectFlows();
