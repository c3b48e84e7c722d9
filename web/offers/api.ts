// The offers view's command functions: the list, the manual offer, the
// editor details and actions, transfer and import.
import { call_command } from "../bridge/call_command";
import type { Integration } from "../state/records";
import type { OfferListQuery, OfferPage, OfferRecord, OfferStatus } from "./offers_model";

export interface EditorDetails {
  offer: OfferRecord;
  sourcePayload: unknown;
  editablePayload: unknown;
}

export const list_offers = (query: OfferListQuery) => call_command<OfferPage>("list_offers", { query });
export const get_integrations = () => call_command<Integration[] | null>("get_integrations");
export const get_marketplace_offer_details = (id: number) => call_command<EditorDetails>("get_marketplace_offer_details", { id });
export const save_offer = (input: Record<string, unknown>) => call_command<number>("save_offer", { input });
export const change_offer_status = (id: number, status: OfferStatus) => call_command<OfferRecord>("change_offer_status", { id, status });
export const push_marketplace_offer = (id: number) => call_command<unknown>("push_marketplace_offer", { id });
export const delete_offer = (id: number) => call_command<unknown>("delete_offer", { id });

export const create_marketplace_offer_draft = (platform: string, account_name: string) =>
  call_command<EditorDetails>("create_marketplace_offer_draft", { input: { platform, accountName: account_name } });
export const save_marketplace_offer_details = (id: number, expected_revision: number, editable_payload: unknown) =>
  call_command<unknown>("save_marketplace_offer_details", { input: { id, expectedRevision: expected_revision, editablePayload: editable_payload } });
export const remember_offer_category_mapping = (source_id: number, target_id: number) =>
  call_command<unknown>("remember_offer_category_mapping", { sourceId: source_id, targetId: target_id });

export interface FilePayload {
  id: number;
  fileName: string;
  contentType: string;
  bytes: number[];
}
export const upload_marketplace_offer_image = (input: FilePayload) => call_command<string>("upload_marketplace_offer_image", { input });
export const upload_marketplace_offer_attachment = (input: FilePayload) =>
  call_command<{ id: string }>("upload_marketplace_offer_attachment", { input });

export const get_marketplace_offer_editor_context = (id: number, category_id: string | null) =>
  call_command<Record<string, unknown>>("get_marketplace_offer_editor_context", {
    id,
    categoryId: category_id,
    categoryQuery: null,
    categoryParentId: null,
  });
export const get_marketplace_offer_categories = (id: number, parent_id: string | null, query: string | null) =>
  call_command<unknown[]>("get_marketplace_offer_categories", { id, parentId: parent_id, query });
export const save_marketplace_gpsr_party = (id: number, kind: "PERSON" | "PRODUCER", value: unknown) =>
  call_command<Record<string, unknown>>("save_marketplace_gpsr_party", { input: { id, kind, value } });
export const save_marketplace_size_table = (id: number, value: unknown) =>
  call_command<Record<string, unknown>>("save_marketplace_size_table", { input: { id, value } });

export const preview_offer_transfer = (source_id: number, target_platform: string) =>
  call_command<TransferPreview>("preview_offer_transfer", { sourceId: source_id, targetPlatform: target_platform });
export const transfer_offer_to_platform = (input: {
  sourceId: number;
  targetPlatform: string;
  targetAccounts: string[];
  options: TransferOptions;
}) => call_command<TransferResult>("transfer_offer_to_platform", { input });

export const sync_marketplace_offer_platform = (platform: string, account: string) =>
  call_command<OfferSyncResult>("sync_marketplace_offer_platform", { platform, account });
export const open_url = (url: string) => call_command<null>("open_url", { url });

export interface TransferOptions {
  description: "FULL" | "TEXT_ONLY" | "NONE";
  images: "COPY_URLS" | "UPLOAD_COPIES" | "NONE";
  copyPrice: boolean;
  priceMarkupPercent: number;
  quantityOverride: number | null;
  copyTaxRate: boolean;
  copyHandlingTime: boolean;
  copySafety: boolean;
  categoryId: null;
}

export interface TransferField {
  key: string;
  status: "COPIED" | "CONVERTED" | "MANUAL" | "UNSUPPORTED";
  detail?: string | null;
}

export interface TransferPreview {
  sourcePlatform: string;
  targetPlatform: string;
  capabilities: {
    platform: string;
    maxTitleLen: number;
    images: { copyUrls: boolean; uploadCopies: boolean; uploadNeedsPublishedOffer: boolean; maxImages: number };
    needsCategory: boolean;
  };
  fields: TransferField[];
  imageCount: number;
  suggestedCategoryId?: string | null;
  titlePreview: string;
  titleTruncated: boolean;
}

export interface TransferResult {
  created: unknown[];
  failed: { accountName: string }[];
  queuedImages: number;
  details?: EditorDetails | null;
}

export interface OfferSyncResult {
  accountsSynced: number;
  fetched: number;
  saved: number;
  conflicts: number;
  failedPlatforms: string[];
}
