// Session supervision: decides between loading, sign-in, services
// unavailable and the main layout, and keeps the account identity.
//
//   mount ──check()──> loading ──> signed out (sign-in screen)
//                               ├─> server down (unavailable screen)
//                               └─> signed in, identity known or absent
//
// Invariants:
//   (a) at most one re-check runs; a trigger arriving meanwhile is dropped
//       (the first check is not guarded: its results simply overwrite);
//   (b) focus and online share one 60 s gap between accepted triggers;
//   (c) two consecutive "unavailable" re-checks while signed in show the
//       unavailable screen; one schedules a retry after 5 s;
//   (d) lists and timers of the frame run only with a known identity.
// The clock and timers are injected so tests run them instantly.
import { is_session_outage, type ErrorClass } from "../bridge/call_command";
import type { Timers } from "../shared/timers";

export { browser_timers, type Timers } from "../shared/timers";

export const RECHECK_PERIOD_MS = 900_000;
export const TRIGGER_GAP_MS = 60_000;
export const RETRY_DELAY_MS = 5_000;
export const FAILURE_LIMIT = 2;

export interface AccountIdentity {
  user_id: string;
  email: string | null;
}

export interface SessionState {
  loading: boolean;
  signed_in: boolean;
  identity: AccountIdentity | null;
  server_down: boolean;
  failure_count: number;
  expired_notice: boolean;
}

export const initial_session: SessionState = {
  loading: true,
  signed_in: false,
  identity: null,
  server_down: false,
  failure_count: 0,
  expired_notice: false,
};

export interface SessionCommands {
  is_logged_in(): Promise<boolean>;
  identity(): Promise<AccountIdentity>;
  set_current_user(user_id: string): Promise<unknown>;
  sync_account_tokens(): Promise<unknown>;
  // The frame's reloads after a successful first check (orders, Allegro
  // accounts, integrations).
  reload_lists(): void;
}

async function still_signed_in(commands: SessionCommands): Promise<boolean> {
  try {
    return (await commands.is_logged_in()) === true;
  } catch {
    return false;
  }
}

export class SessionSupervisor {
  private state: SessionState = { ...initial_session };
  private rechecking = false;
  private last_trigger_at: number | null = null;
  private period: unknown = null;
  private retry: unknown = null;

  constructor(
    private readonly commands: SessionCommands,
    private readonly timers: Timers,
    private readonly on_change: (state: SessionState) => void,
  ) {}

  get current(): SessionState {
    return this.state;
  }

  private update(change: Partial<SessionState>): void {
    this.state = { ...this.state, ...change };
    this.on_change(this.state);
  }

  // Registers the 15-minute re-check; the frame calls stop() on unmount.
  start(): void {
    this.stop();
    this.period = this.timers.set_interval(() => void this.recheck(), RECHECK_PERIOD_MS);
  }

  stop(): void {
    if (this.period !== null) this.timers.clear_interval(this.period);
    if (this.retry !== null) this.timers.clear_timeout(this.retry);
    this.period = null;
    this.retry = null;
  }

  // The session check: at mount and from the retry of the unavailable
  // screen with the loading text; after a sign-in without it.
  async check(show_loading = true): Promise<void> {
    this.update({ loading: show_loading || this.state.loading, server_down: false, failure_count: 0 });
    let signed_in = false;
    try {
      signed_in = (await this.commands.is_logged_in()) === true;
    } catch {
      signed_in = false;
    }
    if (!signed_in) {
      this.update({ signed_in: false, identity: null, loading: false });
      return;
    }
    this.update({ signed_in: true });
    try {
      const identity = await this.commands.identity();
      this.update({ identity, expired_notice: false });
      this.commands.set_current_user(identity.user_id).catch(() => {});
      this.commands
        .sync_account_tokens()
        .catch(() => {})
        .finally(() => this.commands.reload_lists());
    } catch (failure) {
      const still = await still_signed_in(this.commands);
      this.update({ signed_in: still, identity: null });
      if (is_session_outage(failure) && still) {
        this.update({ failure_count: FAILURE_LIMIT, server_down: true });
      } else if (!still) {
        this.update({ expired_notice: true });
      }
    }
    this.update({ loading: false });
  }

  // A re-check; returns false when dropped because one already runs.
  async recheck(): Promise<boolean> {
    if (this.rechecking) return false;
    this.rechecking = true;
    try {
      await this.recheck_once();
    } finally {
      this.rechecking = false;
    }
    return true;
  }

  private async recheck_once(): Promise<void> {
    if (!(await still_signed_in(this.commands))) {
      this.update({ signed_in: false, identity: null, server_down: false });
      return;
    }
    try {
      const identity = await this.commands.identity();
      this.update({ signed_in: true, identity, failure_count: 0, server_down: false, expired_notice: false });
      this.commands.set_current_user(identity.user_id).catch(() => {});
    } catch (failure) {
      const still = await still_signed_in(this.commands);
      if (is_session_outage(failure) && still) {
        const count = this.state.failure_count + 1;
        if (count >= FAILURE_LIMIT) {
          this.update({ failure_count: FAILURE_LIMIT, server_down: true });
        } else {
          this.update({ failure_count: count });
          if (this.retry !== null) this.timers.clear_timeout(this.retry);
          this.retry = this.timers.set_timeout(() => {
            this.retry = null;
            void this.recheck();
          }, RETRY_DELAY_MS);
        }
      } else if (!still) {
        this.update({ signed_in: false, identity: null, failure_count: 0, server_down: false, expired_notice: true });
      }
    }
  }

  // The window's focus and the browser's online events.
  on_focus_or_online(): boolean {
    const at = this.timers.now();
    if (this.last_trigger_at !== null && at - this.last_trigger_at < TRIGGER_GAP_MS) return false;
    this.last_trigger_at = at;
    void this.recheck();
    return true;
  }

  // The command bridge's one listener.
  on_error_class(error_class: ErrorClass): void {
    if (!this.state.signed_in) return;
    if (error_class === "unauthorized") void this.recheck();
    else this.update({ failure_count: FAILURE_LIMIT, server_down: true });
  }

  // Logout: signed out without the notice and without an identity.
  signed_out(): void {
    this.update({ signed_in: false, identity: null, server_down: false, failure_count: 0, expired_notice: false });
  }
}
