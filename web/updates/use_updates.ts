// The update state of the frame: the policy check at sign-in and every
// 30 minutes, and the installation with its progress.
import { useCallback, useEffect, useState } from "react";
import { failure_note, type Note } from "../shared/notes";
import { browser_timers } from "../shared/timers";
import type { UpdateInfo, Updates } from "../state/updates";
import { check_update } from "./api";
import { updater_api } from "./updater_commands";
import { check_for_update as run_check, install_update as run_install, start_update_schedule, type InstallProgress } from "./updates_model";

export type { UpdateInfo, Updates } from "../state/updates";

export function useUpdates(signed_in: boolean): Updates {
  const [update, set_update] = useState<UpdateInfo | null>(null);
  const [checking, set_checking] = useState(false);
  const [installing, set_installing] = useState(false);
  const [percent, set_percent] = useState(0);
  const [install_error, set_install_error] = useState<Note | null>(null);

  const check_for_update = useCallback(() => run_check({ set_checking, set_update }, check_update), []);
  const install_update = useCallback((on_progress: (progress: InstallProgress) => void) => run_install(on_progress, updater_api), []);

  useEffect(() => {
    if (!signed_in) return;
    return start_update_schedule(browser_timers, check_for_update);
  }, [signed_in, check_for_update]);

  const install = useCallback(async () => {
    set_installing(true);
    set_install_error(null);
    set_percent(0);
    try {
      await install_update((progress) => set_percent(progress.percent));
    } catch (failure) {
      set_install_error(failure_note("set_install_failed", failure));
    } finally {
      set_installing(false);
    }
  }, [install_update]);

  return { update, checking, installing, percent, install_error, check_for_update, install, install_update };
}
