// The offers view's command functions: the list, the manual offer, the
// editor details and actions, transfer and import.
import { call, type FilePayload, type TransferOptions } from "../state/records";
import type { OfferListQuery, OfferStatus } from "./offers_model";
export type {
  EditorDetails,
  FilePayload,
  TransferOptions,
  TransferField,
  TransferPreview,
  TransferResult,
  OfferSyncResult,
} from "../state/records";

export const list_offers = (query: OfferListQuery) => call("list_offers", { query });
export const get_marketplace_offer_details = (id: number) => call("get_marketplace_offer_details", { id });
export const save_offer = (input: Record<string, unknown>) => call("save_offer", { input });
export const change_offer_status = (id: number, status: OfferStatus) => call("change_offer_status", { id, status });
export const push_marketplace_offer = (id: number) => call("push_marketplace_offer", { id });
export const delete_offer = (id: number) => call("delete_offer", { id });

export const create_marketplace_offer_draft = (platform: string, account_name: string) =>
  call("create_marketplace_offer_draft", { input: { platform, accountName: account_name } });
export const save_marketplace_offer_details = (id: number, expected_revision: number, editable_payload: unknown) =>
  call("save_marketplace_offer_details", { input: { id, expectedRevision: expected_revision, editablePayload: editable_payload } });
export const remember_offer_category_mapping = (source_id: number, target_id: number) =>
  call("remember_offer_category_mapping", { sourceId: source_id, targetId: target_id });

export const upload_marketplace_offer_image = (input: FilePayload) => call("upload_marketplace_offer_image", { input });
export const upload_marketplace_offer_attachment = (input: FilePayload) => call("upload_marketplace_offer_attachment", { input });

export const get_marketplace_offer_editor_context = (id: number, category_id: string | null) =>
  call("get_marketplace_offer_editor_context", {
    id,
    categoryId: category_id,
    categoryQuery: null,
    categoryParentId: null,
  });
export const get_marketplace_offer_categories = (id: number, parent_id: string | null, query: string | null) =>
  call("get_marketplace_offer_categories", { id, parentId: parent_id, query });
export const save_marketplace_gpsr_party = (id: number, kind: "PERSON" | "PRODUCER", value: unknown) =>
  call("save_marketplace_gpsr_party", { input: { id, kind, value } });
export const save_marketplace_size_table = (id: number, value: unknown) => call("save_marketplace_size_table", { input: { id, value } });

export const preview_offer_transfer = (source_id: number, target_platform: string) =>
  call("preview_offer_transfer", { sourceId: source_id, targetPlatform: target_platform });
export const transfer_offer_to_platform = (input: {
  sourceId: number;
  targetPlatform: string;
  targetAccounts: string[];
  options: TransferOptions;
}) => call("transfer_offer_to_platform", { input });

export const sync_marketplace_offer_platform = (platform: string, account: string) =>
  call("sync_marketplace_offer_platform", { platform, account });
export { get_integrations, open_url } from "../state/commands";
