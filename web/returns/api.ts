// The commands of the returns view (camelCase keys, optional values as
// null) and the records they reply, as the application writes them.
import { call, type ReturnStatus, type SaveReturnInput, type ReturnLabelAddress } from "../state/records";
export type {
  ReturnStatus,
  ReturnResolution,
  RefundStatus,
  ReturnType,
  RestockPolicy,
  RefundBankAccount,
  ReturnItem,
  ReturnCase,
  ReturnSyncSummary,
  ReturnItemInput,
  SaveReturnInput,
  ReturnLabelAddress,
} from "../state/records";

export const list_returns = () => call("list_returns");
export const transition_return = (id: number, status: ReturnStatus) => call("transition_return", { id, status });
export const execute_return_refund = (id: number) => call("execute_return_refund", { id });
export const reject_marketplace_return = (id: number, code: string, reason: string) =>
  call("reject_marketplace_return", { input: reason === "" ? { id, code } : { id, code, reason } });
export const delete_return = (id: number) => call("delete_return", { id });
export const sync_marketplace_return_platform = (platform: string, account: string) =>
  call("sync_marketplace_return_platform", { platform, account });
// Replies the id of the saved case.
export const save_return = (input: SaveReturnInput) => call("save_return", { input });
export const claim_return_commission = (id: number) => call("claim_return_commission", { id });
export const refresh_return_commission = (id: number) => call("refresh_return_commission", { id });
export const create_return_label = (returnId: number, receiver: ReturnLabelAddress, weightKg: number, sender?: ReturnLabelAddress) =>
  call("create_return_label", {
    request: sender ? { returnId, receiver, sender, weightKg } : { returnId, receiver, weightKg },
  });
export { get_integrations, open_file, open_mail, reveal_file } from "../state/commands";
