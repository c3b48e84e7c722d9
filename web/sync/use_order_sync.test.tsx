// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { reset_command_errors_for_test } from "../bridge/call_command";
import { set_transport_for_test } from "../bridge/transport";
import { LanguageProvider, useLanguage } from "../i18n/language";
import { ORDER_SYNC_PROGRESS_KEY } from "./progress_store";
import { SyncSummaryBanner } from "./summary_banner";
import { useOrderSync } from "./use_order_sync";

const wrapper = ({ children }: { children: ReactNode }) => <LanguageProvider>{children}</LanguageProvider>;

interface Pending {
  command: string;
  args: unknown;
  resolve: (value: unknown) => void;
}

// A transport whose replies the test hands out one by one.
function held_transport() {
  const pending: Pending[] = [];
  set_transport_for_test({
    kind: "http",
    invoke: (command, args) => new Promise((resolve) => pending.push({ command, args, resolve })),
  });
  return pending;
}

const integrations = [
  { id: "1", platform: "allegro", accountKey: "ceramika", accountName: "Ceramika Demo", collectOrders: true, status: "ACTIVE" },
  { id: "2", platform: "allegro", accountKey: "kubki", accountName: "Kubki i Spółka", collectOrders: true, status: "ACTIVE" },
];

async function settle() {
  await act(async () => {
    await Promise.resolve();
    await Promise.resolve();
  });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(new Date("2026-12-16T10:00:00Z"));
  window.localStorage.clear();
  reset_command_errors_for_test();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  set_transport_for_test(null);
});

describe("useOrderSync", () => {
  it("runs once at a time; a reload during the run shows its snapshot for 120 s after the last write", async () => {
    const pending = held_transport();
    const deps = { integrations: [], set_integrations: vi.fn(), refresh_orders: vi.fn() };
    const first = renderHook(() => useOrderSync(deps), { wrapper });
    let run!: Promise<void>;
    act(() => {
      run = first.result.current.start();
      void first.result.current.start(); // ignored, not queued
    });
    expect(first.result.current.running).toBe(true);
    expect(pending.map((p) => p.command)).toEqual(["get_integrations"]);
    pending[0].resolve(integrations);
    await settle();
    expect(pending.map((p) => [p.command, p.args])).toEqual([
      ["get_integrations", {}],
      ["sync_allegro_orders", { account: "ceramika" }],
    ]);
    expect(first.result.current.snapshot!.steps.map((s) => s.status)).toEqual(["active", "pending", "pending"]);
    const stored_text = window.localStorage.getItem(ORDER_SYNC_PROGRESS_KEY)!;
    expect(JSON.parse(stored_text).steps[0]).toMatchObject({ key: "allegro::ceramika", status: "active" });

    // The page reloads here: a new frame finds the stored snapshot.
    first.unmount();
    vi.advanceTimersByTime(100_000);
    const second = renderHook(() => useOrderSync(deps), { wrapper });
    expect(second.result.current.snapshot?.steps[0].status).toBe("active");
    expect(second.result.current.running).toBe(false);
    act(() => void vi.advanceTimersByTime(19_000));
    expect(second.result.current.snapshot).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1_500));
    expect(second.result.current.snapshot).toBeNull();
    expect(window.localStorage.getItem(ORDER_SYNC_PROGRESS_KEY)).toBeNull();
    void run;
  });

  it("finishes with the summary, the last synchronisation time and no stored snapshot", async () => {
    const pending = held_transport();
    const deps = { integrations: [], set_integrations: vi.fn(), refresh_orders: vi.fn() };
    const hook = renderHook(() => ({ ...useOrderSync(deps), set_language: useLanguage().set_language }), { wrapper });
    let run!: Promise<void>;
    act(() => void (run = hook.result.current.start()));
    pending[0].resolve(integrations);
    await settle();
    pending[1].resolve({ accountsSynced: 1, totalFetched: 10, totalSaved: 9, failedPlatforms: [] });
    await settle();
    expect(pending[2].args).toEqual({ account: "kubki" });
    pending[2].resolve({ accountsSynced: 1, totalFetched: 5, totalSaved: 5, failedPlatforms: [] });
    await act(async () => run);
    expect(hook.result.current.running).toBe(false);
    expect(hook.result.current.snapshot).toBeNull();
    expect(hook.result.current.summary).toMatchObject({ ok: true, detail: "2 konta · pobrano 15 · zapisano 14" });
    expect(deps.refresh_orders).toHaveBeenCalledTimes(1);
    expect(deps.set_integrations).toHaveBeenCalledWith(integrations);
    expect(window.localStorage.getItem(ORDER_SYNC_PROGRESS_KEY)).toBeNull();
    expect(window.localStorage.getItem("lastSyncAt")).toBe(String(Date.now()));
    expect(hook.result.current.last_sync_at).toBe(Date.now());
    // The summary is kept as a value: a change of language after the run re-words it.
    act(() => hook.result.current.set_language("en"));
    expect(hook.result.current.summary).toMatchObject({ ok: true, title: "Sync finished", detail: "2 accounts · fetched 15 · saved 14" });
  });
});

describe("SyncSummaryBanner", () => {
  it.each([
    // ok, dismissed by itself after 5 s
    [true, 1],
    [false, 0],
  ])("ok %s dismisses itself %i times; the close button always", (ok, by_itself) => {
    const dismiss = vi.fn();
    render(<SyncSummaryBanner summary={{ ok, title: "Synchronizacja zakończona", detail: "", at: 1 }} on_dismiss={dismiss} />, { wrapper });
    expect(screen.getByText("Synchronizacja zakończona")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(4_999));
    expect(dismiss).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1));
    expect(dismiss).toHaveBeenCalledTimes(by_itself);
    fireEvent.click(screen.getByRole("button", { name: "Zamknij" }));
    expect(dismiss).toHaveBeenCalledTimes(by_itself + 1);
  });
});
