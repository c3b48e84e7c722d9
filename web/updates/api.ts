// The updates view's command. The updater's and the process's plug-in calls
// are not commands: they stay in updater_commands.ts.
import { call } from "../state/records";

export const check_update = () => call("check_update");
