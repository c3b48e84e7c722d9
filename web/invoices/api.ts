// The commands of the invoices view and its seller profiles and KSeF dialog
// (camelCase keys, records under `input`).
import { call } from "../state/records";
import type { SellerProfile } from "../shared/invoices/api";
export type { KsefConnection } from "../state/records";

export { list_invoice_seller_profiles, type SellerProfile } from "../shared/invoices/api";

export const list_invoices = () => call("list_invoices", {});

// Replies the saved invoice's id.
export const save_invoice = (input: Record<string, unknown>) => call("save_invoice", { input });

export const issue_invoice = (id: number | string) => call("issue_invoice", { id });

export const queue_invoice_to_ksef = (id: number | string) => call("queue_invoice_to_ksef", { id });

export const archive_ksef_upo = (submission_id: string, invoice_id: number | string) =>
  call("archive_ksef_upo", { submissionId: submission_id, invoiceId: invoice_id });

export const get_invoice_fa3_xml = (id: number | string) => call("get_invoice_fa3_xml", { id });

export const mark_invoice_paid = (id: number | string) => call("mark_invoice_paid", { id });

// Replies the new correction draft's id.
export const create_invoice_correction = (original_id: number | string, reason: string) =>
  call("create_invoice_correction", { originalId: original_id, reason });

export const delete_invoice_draft = (id: number | string) => call("delete_invoice_draft", { id });

export const list_ksef_submissions = () => call("list_ksef_submissions", {});

export const save_invoice_seller_profile = (input: Record<string, unknown>) => call("save_invoice_seller_profile", { input });

export const delete_invoice_seller_profile = (id: string) => call("delete_invoice_seller_profile", { id });

export const list_ksef_connections = () => call("list_ksef_connections", {});

export const save_ksef_connection = (input: { localProfileId: string; displayName: string; nip: string; environment: string }) =>
  call("save_ksef_connection", { input });

export const import_ksef_certificate = (id: string, password: string) => call("import_ksef_certificate", { id, password });

export const verify_ksef_certificate_connection = (id: string, local_profile_id: string) =>
  call("verify_ksef_certificate_connection", { id, localProfileId: local_profile_id });

export const delete_ksef_connection = (id: string, local_profile_id: string) =>
  call("delete_ksef_connection", { id, localProfileId: local_profile_id });

export type { SellerProfile as Profile };
export type ProfileList = SellerProfile[];
