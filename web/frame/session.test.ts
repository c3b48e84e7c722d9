import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SessionSupervisor, browser_timers, type AccountIdentity, type SessionState } from "./session";

// A scripted account server: whether a session is stored, and what the
// identity request answers next.
function harness() {
  const calls: string[] = [];
  const server = {
    stored: true,
    identity: (): Promise<AccountIdentity> => Promise.resolve({ user_id: "u-1", email: null }),
  };
  const states: SessionState[] = [];
  const supervisor = new SessionSupervisor(
    {
      is_logged_in: async () => {
        calls.push("server_is_logged_in");
        return server.stored;
      },
      identity: () => {
        calls.push("identity");
        return server.identity();
      },
      set_current_user: async (user_id) => calls.push(`set_current_user:${user_id}`),
      sync_account_tokens: async () => {
        calls.push("sync_account_tokens");
        throw "i18n:err_server_generic";
      },
      reload_lists: () => calls.push("reload_lists"),
    },
    browser_timers,
    (state) => states.push(state),
  );
  return { calls, server, supervisor, state: () => supervisor.current, states };
}

const unavailable = () => Promise.reject("i18n:err_server_unavailable");

describe("session check", () => {
  it("signed in: records the user, syncs tokens and reloads after the sync settled, even when it failed", async () => {
    const { calls, supervisor, state } = harness();
    await supervisor.check();
    await Promise.resolve();
    await Promise.resolve();
    expect(calls).toEqual(["server_is_logged_in", "identity", "set_current_user:u-1", "sync_account_tokens", "reload_lists"]);
    expect(state()).toMatchObject({ loading: false, signed_in: true, identity: { user_id: "u-1" }, server_down: false });
  });

  it.each([
    // [stored session, identity failure, stored after the failure, expected]
    [
      "server down at start",
      "i18n:err_server_unavailable",
      true,
      { server_down: true, failure_count: 2, signed_in: true, expired_notice: false },
    ],
    // Without an identity no view could show a generic answer: the check reads it as an outage.
    ["generic answer at start", "i18n:err_server_generic", true, { server_down: true, failure_count: 2, signed_in: true }],
    ["session ended", "i18n:err_server_unauthorized", false, { server_down: false, signed_in: false, expired_notice: true }],
    [
      "other failure keeps the layout without identity",
      "i18n:err_backend_database",
      true,
      { server_down: false, signed_in: true, identity: null },
    ],
  ])("%s", async (_name, failure, stored_after, expected) => {
    const { server, supervisor, state } = harness();
    server.identity = () => {
      server.stored = stored_after;
      return Promise.reject(failure);
    };
    await supervisor.check();
    expect(state()).toMatchObject({ ...expected, loading: false });
  });

  it("after a sign-in the check runs without the loading text", async () => {
    const { server, supervisor, states } = harness();
    server.stored = false;
    await supervisor.check();
    states.length = 0;
    server.stored = true;
    await supervisor.check(false);
    expect(states.every((state) => !state.loading)).toBe(true);
    expect(states.at(-1)).toMatchObject({ signed_in: true, identity: { user_id: "u-1" } });
  });

  it("without a stored session shows sign-in and asks for nothing else", async () => {
    const { calls, server, supervisor, state } = harness();
    server.stored = false;
    await supervisor.check();
    expect(calls).toEqual(["server_is_logged_in"]);
    expect(state()).toMatchObject({ loading: false, signed_in: false, identity: null, expired_notice: false });
  });
});

describe("re-checks", () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  it("one unavailable failure retries after 5 s; a second shows the unavailable screen", async () => {
    const { calls, server, supervisor, state } = harness();
    await supervisor.check();
    server.identity = unavailable;
    await supervisor.recheck();
    expect(state()).toMatchObject({ failure_count: 1, server_down: false });
    calls.length = 0;
    await vi.advanceTimersByTimeAsync(4_999);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls).toContain("identity");
    expect(state()).toMatchObject({ failure_count: 2, server_down: true });
  });

  it("a success between two failures resets the count", async () => {
    const { server, supervisor, state } = harness();
    await supervisor.check();
    server.identity = unavailable;
    await supervisor.recheck();
    server.identity = () => Promise.resolve({ user_id: "u-1", email: null });
    await supervisor.recheck();
    expect(state().failure_count).toBe(0);
    server.identity = unavailable;
    await supervisor.recheck();
    expect(state()).toMatchObject({ failure_count: 1, server_down: false });
  });

  it("a re-check does not sync tokens nor reload lists", async () => {
    const { calls, supervisor } = harness();
    await supervisor.check();
    await vi.advanceTimersByTimeAsync(0);
    calls.length = 0;
    await supervisor.recheck();
    expect(calls).toEqual(["server_is_logged_in", "identity", "set_current_user:u-1"]);
  });

  it("a trigger while a re-check runs is dropped", async () => {
    const { server, supervisor } = harness();
    await supervisor.check();
    let release: (identity: AccountIdentity) => void = () => {};
    server.identity = () => new Promise((resolve) => (release = resolve));
    const first = supervisor.recheck();
    await vi.advanceTimersByTimeAsync(0);
    expect(await supervisor.recheck()).toBe(false);
    release({ user_id: "u-1", email: null });
    expect(await first).toBe(true);
  });

  it("runs every 15 minutes from the start", async () => {
    const { calls, supervisor } = harness();
    supervisor.start();
    await vi.advanceTimersByTimeAsync(899_999);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls[0]).toBe("server_is_logged_in");
    supervisor.stop();
    calls.length = 0;
    await vi.advanceTimersByTimeAsync(900_000);
    expect(calls).toEqual([]);
  });

  it("focus and online share one 60 s gap", async () => {
    const { supervisor } = harness();
    expect(supervisor.on_focus_or_online()).toBe(true);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(supervisor.on_focus_or_online()).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(supervisor.on_focus_or_online()).toBe(true);
  });

  it("a lost session found by a re-check shows the expired notice", async () => {
    const { server, supervisor, state } = harness();
    await supervisor.check();
    server.identity = () => {
      server.stored = false;
      return Promise.reject("i18n:err_server_unauthorized");
    };
    await supervisor.recheck();
    expect(state()).toMatchObject({ signed_in: false, identity: null, expired_notice: true, failure_count: 0 });
  });

  it("error classes: unauthorized re-checks, unavailable shows the screen at once, nothing while signed out", async () => {
    const { calls, server, supervisor, state } = harness();
    server.stored = false;
    await supervisor.check();
    supervisor.on_error_class("unavailable");
    supervisor.on_error_class("unauthorized");
    expect(state().server_down).toBe(false);
    expect(calls).toEqual(["server_is_logged_in"]);
    server.stored = true;
    await supervisor.check();
    calls.length = 0;
    supervisor.on_error_class("unauthorized");
    await vi.advanceTimersByTimeAsync(0);
    expect(calls[0]).toBe("server_is_logged_in");
    calls.length = 0;
    supervisor.on_error_class("unavailable");
    expect(state()).toMatchObject({ server_down: true, failure_count: 2 });
    expect(calls).toEqual([]);
  });

  it("logout forgets identity and notice", async () => {
    const { supervisor, state } = harness();
    await supervisor.check();
    supervisor.signed_out();
    expect(state()).toMatchObject({ signed_in: false, identity: null, expired_notice: false, server_down: false });
  });
});
