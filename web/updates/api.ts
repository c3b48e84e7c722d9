// The updates view's command. The updater's and the process's plug-in calls
// are not commands: they stay in updater_commands.ts.
import { call_command } from "../bridge/call_command";
import type { UpdateInfo } from "../state/updates";

export const check_update = () => call_command<UpdateInfo>("check_update");
