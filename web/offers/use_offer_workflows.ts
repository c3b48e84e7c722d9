// The workflows the offers view runs around its list: the new-offer dialog
// (a draft on one account, the further ticked accounts held for the
// publication), the actions given to the editors (save draft, submit with
// the copies to the further accounts, upload image, close), the finished
// transfer with the category mapping remembered at the first save of its
// draft, and the offer import run.
import { useCallback, useMemo, useRef, useState } from "react";
import { error_text, failure_key } from "../bridge/call_command";
import { useLanguage } from "../i18n/language";
import type { Integration } from "../state/records";
import {
  create_marketplace_offer_draft,
  get_marketplace_offer_details,
  push_marketplace_offer,
  remember_offer_category_mapping,
  save_marketplace_offer_details,
  sync_marketplace_offer_platform,
  upload_marketplace_offer_image,
  type EditorDetails,
  type TransferResult,
} from "./api";
import { integration_account_key, type OfferRecord } from "./offers_model";
import {
  progress_text,
  run_offer_import,
  stored_progress,
  summary_text,
  type ImportProgress,
  type ImportSummary,
} from "./offer_import_run";
import { platform_name } from "../shared/channels";
import { note, note_text, type Note } from "../shared/notes";
import { OFFER_PLATFORMS } from "./platforms";
import type { ImportListProps, ImportServices } from "../state/import_slots";
import { count_key } from "../i18n/dictionary";

export interface EditorProps {
  details: EditorDetails;
  busy: boolean;
  // Why the last save or publication failed, shown in the editor; null when it did not.
  failure: Note | null;
  on_close: () => void;
  on_save_draft: (payload: unknown) => void;
  on_submit: (payload: unknown) => void;
  on_upload_image: (file: File) => Promise<string>;
}

// The outcome of a transfer or of a publication on several accounts, kept as
// its messages (the outcome, then any images left to upload) and worded by
// result_text where shown, so a change of language re-words it.
export interface ResultBanner {
  notes: readonly Note[];
  warn: boolean;
}

export const result_text = (result: ResultBanner, t: (key: string, params?: Record<string, unknown>) => string): string =>
  result.notes.map((part) => note_text(part, t)).join(" ");

export function account_display_name(integrations: readonly Integration[], platform: string, key: string): string {
  return integrations.find((entry) => entry.platform === platform && integration_account_key(entry) === key)?.accountName || key;
}

export async function file_bytes(file: File): Promise<number[]> {
  return Array.from(new Uint8Array(await file.arrayBuffer()));
}

type PushedOffer = Pick<OfferRecord, "sourcePlatform" | "title" | "syncStatus" | "validationIssues">;

// The message of a failed push of `offer` (its record read after the
// failure): a refusal the marketplace recorded on the offer (sync status
// ERROR) with no field of it marked names the platform and the offer,
// instead of sending the seller to marked fields that are not there.
export function push_failure_note(failure: unknown, offer: PushedOffer | null): Note {
  if (
    offer &&
    failure_key(failure) === "err_marketplace_validation" &&
    offer.syncStatus === "ERROR" &&
    !(offer.validationIssues ?? []).some((issue) => issue.path)
  )
    return note("offer_push_refused", { platform: platform_name(offer.sourcePlatform), title: offer.title });
  return { failure };
}

export function transfer_result(result: TransferResult, names: (account: string) => string): ResultBanner {
  const ok = result.created?.length ?? 0;
  const failed = result.failed ?? [];
  const notes: Note[] = [];
  if (failed.length > 0)
    notes.push(
      note("offer_transfer_partial", { ok, total: ok + failed.length, accounts: failed.map((row) => names(row.accountName)).join(", ") }),
    );
  else if (ok > 1) notes.push(note(count_key("offer_transfer_done_multi", ok), { n: ok }));
  else notes.push(note("offer_transfer_done"));
  const queued = result.queuedImages ?? 0;
  if (queued > 0) notes.push(note(count_key("offer_transfer_queued_images", queued), { n: queued }));
  return { notes, warn: failed.length > 0 };
}

// The publication on `total` accounts, `made` of them done, the names of the
// accounts where it failed.
export function multi_create_result(made: number, total: number, failed: readonly string[]): ResultBanner {
  return failed.length > 0
    ? { notes: [note("offer_multi_partial", { ok: made, total, accounts: failed.join(", ") })], warn: true }
    : { notes: [note(count_key("offer_multi_done", total), { n: total })], warn: false };
}

export function useOfferWorkflows({
  integrations,
  refresh_integrations,
  busy,
  set_busy,
  set_failure,
  clear_failure,
  reload,
  services,
}: {
  integrations: Integration[];
  refresh_integrations: () => Promise<Integration[]>;
  busy: boolean;
  set_busy: (busy: boolean) => void;
  set_failure: (failure: unknown) => void;
  clear_failure: () => void;
  reload: () => void;
  services?: ImportServices;
}) {
  const { t, language } = useLanguage();
  const [details, set_details] = useState<EditorDetails | null>(null);
  const [editor_failure, set_editor_failure] = useState<Note | null>(null);
  const further = useRef<{ platform: string; accounts: string[] } | null>(null);
  const transfer_source = useRef<number | null>(null);
  const [result, set_result] = useState<ResultBanner | null>(null);
  const [new_offer_open, set_new_offer_open] = useState(false);
  const [import_open, set_import_open] = useState(false);
  const [importing, set_importing] = useState(false);
  const [importing_key, set_importing_key] = useState<string | null>(null);
  const [quota_version, set_quota_version] = useState(0);
  const [progress, set_progress] = useState<ImportProgress | null>(() => {
    const stored = services?.read_snapshot();
    return stored ? stored_progress(stored) : null;
  });
  const [ended, set_summary] = useState<ImportSummary | null>(null);
  // Worded when shown: a language switch re-words them.
  const snapshot = useMemo(
    () => (progress ? progress_text(progress, t, (failure) => error_text(failure, t), language) : null),
    [progress, t, language],
  );
  const summary = useMemo(() => (ended ? summary_text(ended, t, (failure) => error_text(failure, t)) : null), [ended, t]);

  const open_editor = useCallback((next: EditorDetails) => {
    further.current = null;
    transfer_source.current = null;
    set_editor_failure(null);
    set_details(next);
  }, []);

  const close_editor = useCallback(() => {
    further.current = null;
    transfer_source.current = null;
    set_editor_failure(null);
    set_details(null);
  }, []);

  // The offer as stored after a failure: its new revision (a save went
  // through), its sync state and issues; the list reloads to show it.
  const refresh_after_failure = async (id: number): Promise<OfferRecord | null> => {
    reload();
    try {
      const fresh = await get_marketplace_offer_details(id);
      set_details((current) => (current && current.offer.id === id ? fresh : current));
      return fresh.offer;
    } catch (error) {
      console.error("offers: details after a failure", error);
      return null;
    }
  };

  const remember_mapping = async (target_id: number) => {
    const source = transfer_source.current;
    if (source === null) return;
    try {
      await remember_offer_category_mapping(source, target_id);
    } catch (error) {
      console.error("offers: category mapping", error);
    }
  };

  const save_draft = async (payload: unknown) => {
    if (!details) return;
    const offer = details.offer;
    set_busy(true);
    clear_failure();
    set_editor_failure(null);
    try {
      await save_marketplace_offer_details(offer.id, offer.revision, payload);
      await remember_mapping(offer.id);
      const fresh = await get_marketplace_offer_details(offer.id);
      set_details((current) => (current && current.offer.id === offer.id ? fresh : current));
      reload();
    } catch (error) {
      set_editor_failure({ failure: error });
    } finally {
      set_busy(false);
    }
  };

  const submit = async (payload: unknown) => {
    if (!details) return;
    const offer = details.offer;
    set_busy(true);
    clear_failure();
    set_editor_failure(null);
    set_result(null);
    try {
      await save_marketplace_offer_details(offer.id, offer.revision, payload);
    } catch (error) {
      set_editor_failure({ failure: error });
      set_busy(false);
      return;
    }
    try {
      await push_marketplace_offer(offer.id);
    } catch (error) {
      // Saved but not published: the editor goes on from the stored offer.
      set_editor_failure(push_failure_note(error, await refresh_after_failure(offer.id)));
      set_busy(false);
      return;
    }
    try {
      await remember_mapping(offer.id);
      const copies = further.current;
      if (copies && copies.accounts.length > 0) {
        let made = 0;
        const failed: string[] = [];
        for (const account of copies.accounts) {
          try {
            const draft = await create_marketplace_offer_draft(copies.platform, account);
            await save_marketplace_offer_details(draft.offer.id, draft.offer.revision, payload);
            await push_marketplace_offer(draft.offer.id);
            made += 1;
          } catch (error) {
            console.error("offers: copy to account", account, error);
            failed.push(account_display_name(integrations, copies.platform, account));
          }
        }
        const total = copies.accounts.length + 1;
        set_result(multi_create_result(made + 1, total, failed));
      }
      close_editor();
      reload();
    } catch (error) {
      set_failure(error);
    } finally {
      set_busy(false);
    }
  };

  const upload_image = async (file: File): Promise<string> => {
    if (!details) throw new Error("no offer");
    return upload_marketplace_offer_image({
      id: details.offer.id,
      fileName: file.name,
      contentType: file.type,
      bytes: await file_bytes(file),
    });
  };

  const create_draft = async (platform: string, accounts: string[]) => {
    if (accounts.length === 0) return;
    set_busy(true);
    clear_failure();
    try {
      const created = await create_marketplace_offer_draft(platform, accounts[0]);
      set_new_offer_open(false);
      transfer_source.current = null;
      further.current = { platform, accounts: accounts.slice(1) };
      set_details(created);
      reload();
    } catch (error) {
      set_failure(error);
    } finally {
      set_busy(false);
    }
  };

  const transfer_done = (source: OfferRecord, transfer: TransferResult, platform: string) => {
    further.current = null;
    set_result(transfer_result(transfer, (name) => account_display_name(integrations, platform, name)));
    transfer_source.current = source.id;
    if (transfer.details) set_details(transfer.details);
    reload();
  };

  const import_accounts = integrations.filter((entry) => OFFER_PLATFORMS.includes(entry.platform));

  const run_import = async (accounts: Integration[]) => {
    if (!services || importing) return;
    set_busy(true);
    set_importing(true);
    clear_failure();
    set_result(null);
    set_summary(null);
    try {
      const outcome = await run_offer_import(accounts, {
        services,
        sync: sync_marketplace_offer_platform,
        t,
        error_text: (failure) => error_text(failure, t),
        language,
        now: Date.now,
        on_account: set_importing_key,
        on_snapshot: set_progress,
      });
      if (outcome) set_summary(outcome);
      reload();
    } finally {
      set_progress(null);
      set_quota_version((version) => version + 1);
      set_importing_key(null);
      set_importing(false);
      set_busy(false);
    }
  };

  const import_all = async () => {
    let list = integrations;
    try {
      list = await refresh_integrations();
    } catch (error) {
      console.error("offers: integrations", error);
    }
    await run_import(list.filter((entry) => OFFER_PLATFORMS.includes(entry.platform)));
  };

  const import_props: ImportListProps = {
    accounts: import_accounts,
    busy,
    importing_key,
    quota_version,
    on_import: (account) => void run_import([account]),
  };

  return {
    details,
    open_editor,
    result,
    summary,
    dismiss_summary: () => set_summary(null),
    snapshot,
    importing,
    new_offer_open,
    open_new_offer: () => set_new_offer_open(true),
    close_new_offer: () => set_new_offer_open(false),
    create_draft,
    import_open,
    open_import: () => set_import_open(true),
    close_import: () => set_import_open(false),
    import_props: {
      ...import_props,
      on_import_all: () => void import_all(),
      all_count: import_accounts.filter(
        (entry) => entry.status !== "ERROR" && (services?.imports_left(integration_account_key(entry)) ?? 0) > 0,
      ).length,
    },
    transfer_done,
    editor_props: details
      ? ({
          details,
          busy,
          failure: editor_failure,
          on_close: close_editor,
          on_save_draft: (payload: unknown) => void save_draft(payload),
          on_submit: (payload: unknown) => void submit(payload),
          on_upload_image: upload_image,
        } satisfies EditorProps)
      : (null as unknown as EditorProps),
  };
}

export type OfferWorkflows = ReturnType<typeof useOfferWorkflows>;
