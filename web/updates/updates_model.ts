// The update algorithms without rendering: the policy check, its schedule
// and the installer with its progress figure.
import { Channel } from "../bridge/channel";
import type { Timers } from "../shared/timers";
import type { InstallProgress, UpdateInfo } from "../state/updates";
import type { UpdaterApi, UpdaterEvent } from "./updater_commands";

export type { InstallProgress } from "../state/updates";

export const UPDATE_CHECK_INTERVAL_MS = 1_800_000;

// Turns the updater's events into progress reports: "Started" sets the total
// (0 when absent) and reports 0 %, every "Progress" adds its bytes and
// reports the rounded percent (0 while the total is unknown), "Finished"
// reports 100 %.
export function progress_reporter(on_progress: (progress: InstallProgress) => void): (event: UpdaterEvent) => void {
  let downloaded = 0;
  let total = 0;
  return (event) => {
    if (event.event === "Started") {
      const length = event.data?.contentLength;
      total = typeof length === "number" && length > 0 ? length : 0;
      downloaded = 0;
      on_progress({ downloaded, total, percent: 0 });
    } else if (event.event === "Progress") {
      downloaded += event.data?.chunkLength ?? 0;
      const percent = total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : 0;
      on_progress({ downloaded, total, percent });
    } else if (event.event === "Finished") {
      on_progress({ downloaded, total, percent: 100 });
    }
  };
}

// Finds, downloads, verifies and installs the update, then restarts:
// "none" when the updater offers nothing (nothing installed, no restart).
export async function install_update(on_progress: (progress: InstallProgress) => void, api: UpdaterApi): Promise<"installed" | "none"> {
  const handle = await api.check();
  if (!handle) return "none";
  const channel = new Channel<UpdaterEvent>(progress_reporter(on_progress));
  try {
    await api.download_and_install(channel, handle.rid);
  } finally {
    channel.close();
    await api.close(handle.rid).catch(() => undefined);
  }
  await api.restart();
  return "installed";
}

export interface CheckState {
  set_checking: (checking: boolean) => void;
  set_update: (update: UpdateInfo) => void;
}

// The policy check: a successful reply replaces the state, a failure keeps
// it, is written to the console as a warning and fails to the caller.
export async function check_for_update(state: CheckState, check_update: () => Promise<UpdateInfo>): Promise<void> {
  state.set_checking(true);
  try {
    state.set_update(await check_update());
  } catch (failure) {
    console.warn("[update] sprawdzenie nieudane:", failure);
    throw failure;
  } finally {
    state.set_checking(false);
  }
}

// At sign-in: a check at once and then every 30 minutes; the returned
// function stops the schedule (at sign-out). The schedule's own checks
// ignore failures.
export function start_update_schedule(timers: Timers, check: () => Promise<void>): () => void {
  const run = () => void check().catch(() => undefined);
  run();
  const handle = timers.set_interval(run, UPDATE_CHECK_INTERVAL_MS);
  return () => timers.clear_interval(handle);
}
