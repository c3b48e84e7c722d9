import { afterEach, describe, expect, it, vi } from "vitest";
import { deliver_to_channel, type Channel } from "../bridge/channel";
import { browser_timers } from "../shared/timers";
import type { UpdaterApi, UpdaterEvent } from "./updater_commands";
import {
  check_for_update,
  install_update,
  progress_reporter,
  start_update_schedule,
  UPDATE_CHECK_INTERVAL_MS,
  type InstallProgress,
} from "./updates_model";
import type { UpdateInfo } from "./use_updates";

// An updater whose download sends the given events through the channel, as
// the shell does, in a scrambled arrival order the channel puts right.
function fake_updater(events: UpdaterEvent[] | null, failure?: unknown) {
  const calls: string[] = [];
  const api: UpdaterApi = {
    check: async () => {
      calls.push("check");
      return events ? { rid: 7, currentVersion: "1.2.6", version: "1.3.0", date: null, body: "", rawJson: {} } : null;
    },
    download_and_install: async (channel: Channel<UpdaterEvent>, rid) => {
      calls.push(`download_and_install ${rid}`);
      const wire = (events ?? []).map((message, index) => ({ index, message }));
      for (const message of [...wire].reverse()) deliver_to_channel(channel.id, message);
      deliver_to_channel(channel.id, { index: wire.length - 1, end: true });
      if (failure !== undefined) throw failure;
      return null;
    },
    close: async (rid) => {
      calls.push(`close ${rid}`);
      return null;
    },
    restart: async () => {
      calls.push("restart");
      return null;
    },
  };
  return { api, calls };
}

describe("install_update", () => {
  it("reports rounded percents of the known total and restarts once installed", async () => {
    const { api, calls } = fake_updater([
      { event: "Started", data: { contentLength: 3000 } },
      { event: "Progress", data: { chunkLength: 1000 } },
      { event: "Progress", data: { chunkLength: 1015 } },
      { event: "Progress", data: { chunkLength: 985 } },
      { event: "Finished" },
    ]);
    const seen: InstallProgress[] = [];
    await expect(install_update((progress) => seen.push(progress), api)).resolves.toBe("installed");
    expect(seen.map((progress) => progress.percent)).toEqual([0, 33, 67, 100, 100]);
    expect(seen[2]).toEqual({ downloaded: 2015, total: 3000, percent: 67 });
    expect(calls).toEqual(["check", "download_and_install 7", "close 7", "restart"]);
  });

  it("without a content length stays at 0 % until Finished", async () => {
    const { api } = fake_updater([
      { event: "Started", data: {} },
      { event: "Progress", data: { chunkLength: 5000 } },
      { event: "Finished" },
    ]);
    const seen: number[] = [];
    await install_update((progress) => seen.push(progress.percent), api);
    expect(seen).toEqual([0, 0, 100]);
  });

  it("returns none when nothing is offered: nothing installed, nothing restarts", async () => {
    const { api, calls } = fake_updater(null);
    await expect(install_update(() => {}, api)).resolves.toBe("none");
    expect(calls).toEqual(["check"]);
  });

  it("fails with the installer's failure and does not restart", async () => {
    const { api, calls } = fake_updater(
      [{ event: "Started", data: { contentLength: 10 } }, { event: "Finished" }],
      "i18n:err_update_signature_invalid",
    );
    await expect(install_update(() => {}, api)).rejects.toBe("i18n:err_update_signature_invalid");
    expect(calls).not.toContain("restart");
    expect(calls).toContain("close 7");
  });
});

describe("progress_reporter", () => {
  it("never reports above 100 % and restarts its count on Started", () => {
    const seen: number[] = [];
    const report = progress_reporter((progress) => seen.push(progress.percent));
    report({ event: "Started", data: { contentLength: 100 } });
    report({ event: "Progress", data: { chunkLength: 150 } });
    report({ event: "Started", data: { contentLength: 200 } });
    report({ event: "Progress", data: { chunkLength: 1 } });
    expect(seen).toEqual([0, 100, 0, 1]);
  });
});

describe("check_for_update", () => {
  afterEach(() => vi.restoreAllMocks());

  it("replaces the state on success, keeps it on failure with a console warning", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let update: UpdateInfo | null = null;
    const checking: boolean[] = [];
    const state = { set_checking: (value: boolean) => checking.push(value), set_update: (value: UpdateInfo) => (update = value) };
    const required = {
      currentVersion: "1.2.6",
      latestVersion: "1.4.0",
      minimumRequiredVersion: "1.3.0",
      updateRequired: true,
      updateAvailable: true,
    };
    await check_for_update(state, async () => required);
    expect(update).toEqual(required);
    await expect(check_for_update(state, async () => Promise.reject("serwer odrzucil polityke aktualizacji: 503"))).rejects.toBe(
      "serwer odrzucil polityke aktualizacji: 503",
    );
    expect(update).toEqual(required);
    expect(warn).toHaveBeenCalledWith("[update] sprawdzenie nieudane:", "serwer odrzucil polityke aktualizacji: 503");
    expect(checking).toEqual([true, false, true, false]);
  });
});

describe("start_update_schedule", () => {
  afterEach(() => vi.useRealTimers());

  it("checks at once and every 30 minutes until stopped; failures do not stop it", async () => {
    vi.useFakeTimers();
    let runs = 0;
    const stop = start_update_schedule(browser_timers, async () => {
      runs += 1;
      throw new Error("offline");
    });
    expect(runs).toBe(1);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(runs).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(runs).toBe(2);
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS);
    expect(runs).toBe(3);
    stop();
    await vi.advanceTimersByTimeAsync(UPDATE_CHECK_INTERVAL_MS * 3);
    expect(runs).toBe(3);
    // Signing in again checks at once.
    const again = start_update_schedule(browser_timers, async () => void (runs += 1));
    expect(runs).toBe(4);
    again();
  });
});
