// The account settings dialog without its screen: the options of one
// connected account, the order-collection switch, the purges of its local
// data and its disconnection. One controller per integration; the dialog
// renders its state.
//
// Invariants:
//   (a) at most one purge or disconnection runs at a time (busy);
//   (b) the collect switch shows a change at once and goes back when the
//       call fails;
//   (c) disconnecting always deletes the account's orders; its warehouse
//       products only when the seller asks.
import type { AccountOptions, PurgeAllReply } from "./api";
import { count_key } from "../i18n/dictionary";
import { note, type Note } from "../shared/notes";

export type PurgeKind = "orders" | "stock" | "all";

// Kept as a Note and worded by the dialog, in the language of the moment.
export interface AccountMessage {
  note: Note;
  tone: "good" | "danger";
}

export interface AccountSettingsState {
  options: AccountOptions | null;
  collect: boolean;
  busy: boolean;
  confirming: PurgeKind | null;
  disconnect_open: boolean;
  also_stock: boolean;
  confirm_open: boolean;
  message: AccountMessage | null;
}

export interface AccountSettingsCommands {
  get_account_options: (id: string) => Promise<AccountOptions>;
  set_account_collect_orders: (id: string, enabled: boolean) => Promise<unknown>;
  purge_account_orders: (id: string) => Promise<number>;
  purge_account_stock: (id: string) => Promise<number>;
  purge_account_all: (id: string) => Promise<PurgeAllReply>;
  disconnect_integration: (id: string, purge_stock: boolean) => Promise<unknown>;
}

export interface PurgeButton {
  count: number | null;
  disabled: boolean;
}

// The three purge buttons: orders and stock need a count above 0, the
// button for everything only the options.
export function purge_buttons(state: Pick<AccountSettingsState, "options" | "busy">): Record<PurgeKind, PurgeButton> {
  const { options, busy } = state;
  const counted = (count: number | undefined): PurgeButton => ({
    count: options ? (count ?? 0) : null,
    disabled: busy || !options || !count,
  });
  return {
    orders: counted(options?.orders),
    stock: counted(options?.products),
    all: { count: null, disabled: busy || !options },
  };
}

const INITIAL: AccountSettingsState = {
  options: null,
  collect: true,
  busy: false,
  confirming: null,
  disconnect_open: false,
  also_stock: false,
  confirm_open: false,
  message: null,
};

function count_of(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export class AccountSettingsController {
  private state: AccountSettingsState = INITIAL;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly integration_id: string,
    private readonly commands: AccountSettingsCommands,
    private readonly on_changed: () => void,
    private readonly on_close: () => void,
  ) {}

  get = (): AccountSettingsState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private set(change: Partial<AccountSettingsState>): void {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  private danger(failure: unknown): void {
    this.set({ message: { note: { failure }, tone: "danger" } });
  }

  async load(): Promise<void> {
    try {
      const options = await this.commands.get_account_options(this.integration_id);
      this.set({ options, collect: options.collectOrders !== false });
    } catch (failure) {
      this.danger(failure);
    }
  }

  async set_collect(enabled: boolean): Promise<void> {
    const before = this.state.collect;
    this.set({ collect: enabled, message: null });
    try {
      await this.commands.set_account_collect_orders(this.integration_id, enabled);
      this.on_changed();
    } catch (failure) {
      this.set({ collect: before });
      this.danger(failure);
    }
  }

  ask_purge(kind: PurgeKind): void {
    if (purge_buttons(this.state)[kind].disabled) return;
    this.set({ confirming: kind });
  }

  cancel_purge(): void {
    if (!this.state.busy) this.set({ confirming: null });
  }

  async confirm_purge(): Promise<void> {
    const kind = this.state.confirming;
    if (!kind || this.state.busy) return;
    this.set({ busy: true, message: null });
    try {
      let done: Note;
      if (kind === "all") {
        const reply = (await this.commands.purge_account_all(this.integration_id)) ?? {};
        done = note("as_purge_all_done", {
          orders: count_of(reply.orders),
          offers: count_of(reply.offers),
          returns: count_of(reply.returns),
          products: count_of(reply.products),
        });
      } else {
        const purge = kind === "orders" ? this.commands.purge_account_orders : this.commands.purge_account_stock;
        const n = count_of(await purge(this.integration_id));
        done = note(count_key("as_purge_done", n), { n });
      }
      this.set({ message: { note: done, tone: "good" } });
      await this.load();
      this.on_changed();
    } catch (failure) {
      this.danger(failure);
    } finally {
      this.set({ busy: false, confirming: null });
    }
  }

  open_disconnect(open: boolean): void {
    this.set({ disconnect_open: open });
  }

  set_also_stock(value: boolean): void {
    this.set({ also_stock: value });
  }

  open_confirm(open: boolean): void {
    // The confirmation stays while the disconnection runs.
    if (!open && this.state.busy) return;
    this.set({ confirm_open: open });
  }

  async confirm_disconnect(): Promise<void> {
    if (this.state.busy) return;
    this.set({ busy: true, message: null });
    try {
      await this.commands.disconnect_integration(this.integration_id, this.state.also_stock);
      this.on_changed();
      this.on_close();
    } catch (failure) {
      this.danger(failure);
    } finally {
      this.set({ busy: false, confirm_open: false });
    }
  }
}
