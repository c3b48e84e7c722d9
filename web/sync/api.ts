// The order synchronisation's commands: the connected accounts, and one
// account's pull by the command its platform names (SYNC_COMMANDS in
// order_sync_run.ts).
import { call_command } from "../bridge/call_command";
import type { Integration } from "../state/records";

export const get_integrations = () => call_command<Integration[] | null>("get_integrations");

export const sync_account_orders = (command: string, args: { account: string | null }) => call_command<unknown>(command, args);
