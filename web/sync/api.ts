// The order synchronisation's commands: the connected accounts, and one
// account's pull by the command its platform names (SYNC_COMMANDS in
// order_sync_run.ts).
import { call, type OrderSyncCommand } from "../state/records";

export { get_integrations } from "../state/commands";

export const sync_account_orders = (command: OrderSyncCommand, args: { account: string | null }) => call(command, args);
