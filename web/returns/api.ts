// The commands of the returns view (camelCase keys, optional values as
// null) and the records they reply, as the application writes them.
import { call_command } from "../bridge/call_command";
import type { Integration } from "../state/records";

export type ReturnStatus =
  | "REQUESTED"
  | "AUTHORIZED"
  | "IN_TRANSIT"
  | "RECEIVED"
  | "INSPECTING"
  | "ACCEPTED"
  | "REFUNDED"
  | "REJECTED"
  | "CLOSED";
export type ReturnResolution = "PENDING" | "REFUND" | "PARTIAL_REFUND" | "REPLACEMENT" | "REPAIR" | "STORE_CREDIT";
export type RefundStatus = "NOT_REQUIRED" | "PENDING" | "COMPLETED" | "FAILED";
export type ReturnType = "WITHDRAWAL" | "COMPLAINT" | "MARKETPLACE_RETURN";
export type RestockPolicy = "INSPECT" | "RESTOCK" | "QUARANTINE" | "DISPOSE" | "RETURN_TO_SUPPLIER";

export interface RefundBankAccount {
  owner?: string | null;
  accountNumber?: string | null;
  iban?: string | null;
  swift?: string | null;
  address?: string | null;
}

export interface ReturnItem {
  id: number;
  orderItemId?: string | null;
  sku?: string | null;
  name: string;
  imageUrl?: string | null;
  quantity: number;
  itemCondition: string;
  resolution: ReturnResolution;
}

// One case of `list_returns` (newest request first).
export interface ReturnCase {
  id: number;
  sourcePlatform: string;
  accountName?: string | null;
  externalReturnId?: string | null;
  externalStatus?: string | null;
  paymentId?: string | null;
  refundId?: string | null;
  refundError?: string | null;
  refundBankAccount?: RefundBankAccount | null;
  rejectionCode?: string | null;
  rejectionReason?: string | null;
  commissionClaimIds?: string | null;
  commissionClaimStatus?: string | null;
  returnLabelPath?: string | null;
  returnLabelTracking?: string | null;
  returnLabelCarrier?: string | null;
  orderDbId?: number | null;
  externalOrderId?: string | null;
  customerName: string;
  customerEmail?: string | null;
  returnType: ReturnType;
  status: ReturnStatus;
  resolution: ReturnResolution;
  reasonCode: string;
  reasonDetails?: string | null;
  requestedAt: string;
  refundDueAt?: string | null;
  receivedAt?: string | null;
  refundedAt?: string | null;
  refundStatus: RefundStatus;
  refundAmount: number;
  currency: string;
  returnCarrier?: string | null;
  trackingNumber?: string | null;
  restockPolicy: RestockPolicy;
  notes?: string | null;
  revision: number;
  createdAt: string;
  updatedAt: string;
  items: ReturnItem[];
}

// The reply of `sync_marketplace_return_platform`.
export interface ReturnSyncSummary {
  accountsSynced: number;
  fetched: number;
  saved: number;
  pendingRefunds: number;
  setAside?: { account: string; returnId: string; reason: string }[];
}

export interface ReturnItemInput {
  orderItemId: string | null;
  sku: string | null;
  name: string;
  quantity: number;
  itemCondition: string;
  resolution: ReturnResolution;
}

// The argument `input` of `save_return`, keys in the order the application
// documents them.
export interface SaveReturnInput {
  id: number | null;
  expectedRevision: number | null;
  orderDbId: number | null;
  externalOrderId: string | null;
  customerName: string;
  customerEmail: string | null;
  returnType: ReturnType;
  resolution: ReturnResolution;
  reasonCode: string;
  reasonDetails: string | null;
  requestedAt: string;
  refundDueAt: string | null;
  refundAmount: number;
  currency: string;
  returnCarrier: string | null;
  trackingNumber: string | null;
  restockPolicy: RestockPolicy;
  notes: string | null;
  items: ReturnItemInput[];
}

// The receiver of a return label; remembered on this computer.
export interface ReturnLabelAddress {
  name?: string;
  companyName?: string;
  street?: string;
  postCode?: string;
  city?: string;
  countryCode?: string;
  phone?: string;
  email?: string;
  targetPoint?: string;
}

export const list_returns = () => call_command<ReturnCase[]>("list_returns");
export const get_integrations = () => call_command<Integration[]>("get_integrations");
export const transition_return = (id: number, status: ReturnStatus) => call_command<unknown>("transition_return", { id, status });
export const execute_return_refund = (id: number) => call_command<unknown>("execute_return_refund", { id });
export const reject_marketplace_return = (id: number, code: string, reason: string) =>
  call_command<unknown>("reject_marketplace_return", { input: reason === "" ? { id, code } : { id, code, reason } });
export const delete_return = (id: number) => call_command<unknown>("delete_return", { id });
export const sync_marketplace_return_platform = (platform: string, account: string) =>
  call_command<ReturnSyncSummary>("sync_marketplace_return_platform", { platform, account });
// Replies the id of the saved case.
export const save_return = (input: SaveReturnInput) => call_command<number>("save_return", { input });
export const claim_return_commission = (id: number) => call_command<unknown>("claim_return_commission", { id });
export const refresh_return_commission = (id: number) => call_command<unknown>("refresh_return_commission", { id });
export const create_return_label = (returnId: number, receiver: ReturnLabelAddress, weightKg: number, sender?: ReturnLabelAddress) =>
  call_command<{ trackingNumber: string }>("create_return_label", {
    request: sender ? { returnId, receiver, sender, weightKg } : { returnId, receiver, weightKg },
  });
export const open_file = (path: string) => call_command<unknown>("open_file", { path });
export const reveal_file = (path: string) => call_command<unknown>("reveal_file", { path });
export const open_mail = (mailto: string) => call_command<unknown>("open_mail", { mailto });
