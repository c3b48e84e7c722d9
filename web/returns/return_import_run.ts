// The return import run: the chosen Allegro and Erli accounts one after the
// other within the import allowance, the progress snapshot rewritten at
// every step, and the summary at the end. An outage of the account server
// stops the run at once, without a summary. The stored snapshot is worded
// in the language of the run; the view is handed values (ImportProgress,
// ImportSummary) and words them when it shows them.
import { classify_command_error } from "../bridge/call_command";
import { integration_account_key, type Integration } from "../state/records";
import { import_progress_text, type ImportProgress, type SyncSnapshot, type SyncStep, type SyncSummary } from "../state/sync_progress";
import type { ReturnSyncSummary } from "./api";
import type { ImportServices } from "../state/import_slots";
import { count_key, translate } from "../i18n/dictionary";
import { platforms_with } from "../shared/channels/platforms";

export const RETURN_PLATFORMS: readonly string[] = platforms_with("returns");

export interface ReturnImportEnvironment {
  services: ImportServices;
  sync: (platform: string, account: string) => Promise<ReturnSyncSummary>;
  t: (key: string, params?: Record<string, unknown>) => string;
  error_text: (failure: unknown) => string;
  short_name: (platform: string) => string;
  language: "pl" | "en";
  now: () => number;
  on_account: (key: string | null) => void;
  on_snapshot: (progress: ImportProgress | null) => void;
}

export { stored_progress, type ImportProgress } from "../state/sync_progress";

// The end of a run: the saved cases and the largest pending refunds, or the
// failed accounts (their labels) with their failures.
export interface ImportSummary {
  saved: number;
  pending: number;
  failures: readonly { label: string; failure: unknown }[];
  at: number;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

export function progress_text(
  progress: ImportProgress,
  t: Translate,
  error_text: (failure: unknown) => string,
  language: "pl" | "en",
): SyncSnapshot {
  return import_progress_text(progress, t("return_import_title"), error_text, (step) =>
    step.status === "done" ? step_detail({ saved: step.saved ?? 0, fetched: step.fetched ?? 0 }, language) : undefined,
  );
}

export function summary_text(summary: ImportSummary, t: Translate, error_text: (failure: unknown) => string): SyncSummary {
  if (summary.failures.length > 0)
    return {
      ok: false,
      title: t("sync_failed_title"),
      detail: summary.failures.map(({ label, failure }) => `${label}: ${error_text(failure)}`).join(" | "),
      at: summary.at,
    };
  return {
    ok: true,
    title: t("sync_done_title"),
    detail: t(count_key("return_sync_result", summary.saved), { saved: summary.saved, pending: summary.pending }),
    at: summary.at,
  };
}

export interface ImportStep extends SyncStep {
  accountKey: string;
}

// The accounts offered for the import: errors included (the list shows them
// blocked).
export function import_accounts(integrations: readonly Integration[]): Integration[] {
  return integrations.filter((account) => RETURN_PLATFORMS.includes(account.platform));
}

// One pending step per importable account that has allowance left.
export function import_steps(
  accounts: readonly Integration[],
  imports_left: (account_key: string) => number,
  short_name: (platform: string) => string,
): ImportStep[] {
  return accounts
    .filter((account) => RETURN_PLATFORMS.includes(account.platform) && account.status !== "ERROR")
    .map((account) => {
      const key = integration_account_key(account);
      const name = account.accountName ?? "";
      return {
        key: `${account.platform}::${key || String(account.id ?? "")}`,
        platform: account.platform,
        accountKey: key,
        accountName: name,
        label: `${name} · ${short_name(account.platform)}`,
        status: "pending" as const,
      };
    })
    .filter((step) => imports_left(step.accountKey) > 0);
}

export function step_detail(reply: Pick<ReturnSyncSummary, "saved" | "fetched">, language: "pl" | "en"): string {
  return translate(language, "sync_step_counts", { saved: reply.saved, fetched: reply.fetched });
}

export interface ReturnImportOutcome {
  // Null when nothing ran or the run was cut short by an outage.
  summary: ImportSummary | null;
  // The list is reloaded only after a run that reached its end.
  reload: boolean;
}

export async function run_return_import(accounts: readonly Integration[], env: ReturnImportEnvironment): Promise<ReturnImportOutcome> {
  const steps = import_steps(accounts, env.services.imports_left, env.short_name);
  if (steps.length === 0) return { summary: null, reload: false };
  const snapshot: SyncSnapshot = {
    title: env.t("return_import_title"),
    startedAt: env.now(),
    updatedAt: env.now(),
    steps: steps.map((step) => ({ ...step })),
    fetched: 0,
    saved: 0,
    accountsSynced: 0,
  };
  const failed: Record<string, unknown> = {};
  // The run changes its own steps in place; every write hands out copies.
  const write = () => {
    snapshot.updatedAt = env.now();
    const copy = () => ({ ...snapshot, steps: snapshot.steps.map((step) => ({ ...step })) });
    env.services.write_snapshot(copy());
    env.on_snapshot({ snapshot: copy(), failures: { ...failed } });
  };
  const hide = () => {
    env.services.remove_snapshot();
    env.on_snapshot(null);
  };
  write();
  let saved_total = 0;
  let pending_refunds = 0;
  const failures: { label: string; failure: unknown }[] = [];
  try {
    for (let index = 0; index < steps.length; index += 1) {
      const target = steps[index];
      const step = snapshot.steps[index];
      if (!env.services.consume(target.accountKey)) continue;
      step.status = "active";
      env.on_account(target.accountKey);
      write();
      try {
        const reply = await env.sync(target.platform, target.accountKey);
        const saved = Number(reply.saved) || 0;
        const fetched = Number(reply.fetched) || 0;
        saved_total += saved;
        pending_refunds = Math.max(pending_refunds, Number(reply.pendingRefunds) || 0);
        snapshot.fetched += fetched;
        snapshot.accountsSynced += Number(reply.accountsSynced) || 0;
        snapshot.saved = saved_total;
        step.status = "done";
        step.detail = step_detail({ saved, fetched }, env.language);
        step.saved = saved;
        step.fetched = fetched;
      } catch (failure) {
        env.services.refund(target.accountKey);
        if (classify_command_error(failure) === "unavailable") {
          hide();
          return { summary: null, reload: false };
        }
        failures.push({ label: target.label, failure });
        failed[step.key] = failure;
        step.status = "error";
        step.detail = env.error_text(failure);
      }
      write();
    }
    hide();
    return { summary: { saved: saved_total, pending: pending_refunds, failures, at: env.now() }, reload: true };
  } finally {
    env.on_account(null);
  }
}
