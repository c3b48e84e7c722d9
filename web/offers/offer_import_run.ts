// The offer import run: the given accounts of Allegro, Erli and InPost
// Merchant one after the other within the import quota, the progress
// snapshot rewritten at every step, and the summary at the end. The stored
// snapshot is worded in the language of the run; the view is handed values
// (ImportProgress, ImportSummary) and words them when it shows them.
import { classify_command_error } from "../bridge/call_command";
import type { Integration } from "../state/records";
import { import_progress_text, type ImportProgress, type SyncSnapshot, type SyncStep, type SyncSummary } from "../state/sync_progress";
import type { OfferSyncResult } from "./api";
import { integration_account_key } from "./offers_model";
import { OFFER_PLATFORMS, short_platform_name } from "./platforms";
import type { ImportServices } from "../state/import_slots";
import { count_key, translate } from "../i18n/dictionary";

export interface ImportEnvironment {
  services: ImportServices;
  sync: (platform: string, account: string) => Promise<OfferSyncResult>;
  t: (key: string, params?: Record<string, unknown>) => string;
  error_text: (failure: unknown) => string;
  language: "pl" | "en";
  now: () => number;
  on_account: (key: string | null) => void;
  on_snapshot: (progress: ImportProgress) => void;
}

export { stored_progress, type ImportProgress } from "../state/sync_progress";

// What went wrong on one account: the platforms (codes) the sync reported
// failed, or the failure of its call.
export type AccountTrouble = { label: string; platforms: readonly string[] } | { label: string; failure: unknown };

// The end of a run: the accounts it went through with the offers fetched and
// saved; the platforms that failed (codes) and each account's trouble; or
// the failure that broke the run off, shown alone.
export interface ImportSummary {
  accounts: number;
  fetched: number;
  saved: number;
  failed_platforms: readonly string[];
  troubles: readonly AccountTrouble[];
  broken?: { failure: unknown };
  at: number;
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

export function progress_text(
  progress: ImportProgress,
  t: Translate,
  error_text: (failure: unknown) => string,
  language: "pl" | "en",
): SyncSnapshot {
  return import_progress_text(progress, t("sync_offers_title"), error_text, (step) =>
    step.fetched !== undefined && step.saved !== undefined
      ? step_detail({ fetched: step.fetched, saved: step.saved, conflicts: step.conflicts ?? 0 }, language)
      : undefined,
  );
}

export function summary_text(summary: ImportSummary, t: Translate, error_text: (failure: unknown) => string): SyncSummary {
  if (summary.broken) return { ok: false, title: t("sync_failed_title"), detail: error_text(summary.broken.failure), at: summary.at };
  const lines = summary.troubles.map((trouble) =>
    "platforms" in trouble
      ? `${trouble.label}: ${trouble.platforms.map(short_platform_name).join(", ")}`
      : `${trouble.label}: ${error_text(trouble.failure)}`,
  );
  const failures = [...new Set([...summary.failed_platforms.map(short_platform_name), ...lines])];
  if (failures.length > 0) return { ok: false, title: t("sync_failed_title"), detail: failures.join(" | "), at: summary.at };
  return {
    ok: true,
    title: t("sync_done_title"),
    detail: t(count_key("sync_done_detail", summary.accounts), {
      accounts: summary.accounts,
      fetched: summary.fetched,
      saved: summary.saved,
    }),
    at: summary.at,
  };
}

interface Target extends SyncStep {
  accountKey: string;
}

export function import_targets(accounts: readonly Integration[], services: Pick<ImportServices, "imports_left">): Target[] {
  return accounts
    .filter((account) => OFFER_PLATFORMS.includes(account.platform) && account.status !== "ERROR")
    .map((account) => {
      const key = integration_account_key(account);
      const name = account.accountName || key;
      return {
        key: `${account.platform}::${key || String(account.id ?? "")}`,
        platform: account.platform,
        accountKey: key,
        accountName: name,
        label: `${name} · ${short_platform_name(account.platform)}`,
        status: "pending" as const,
      };
    })
    .filter((target) => services.imports_left(target.accountKey) > 0);
}

export function step_detail(result: Pick<OfferSyncResult, "fetched" | "saved" | "conflicts">, language: "pl" | "en"): string {
  const base = translate(language, "sync_step_counts", { saved: result.saved, fetched: result.fetched });
  return result.conflicts ? `${base} · ${translate(language, "sync_step_conflicts", { n: result.conflicts })}` : base;
}

// Resolves with the summary, or null when the run ended without one (no
// target, or an outage of the services).
export async function run_offer_import(accounts: readonly Integration[], env: ImportEnvironment): Promise<ImportSummary | null> {
  const targets = import_targets(accounts, env.services);
  if (targets.length === 0) return null;
  const snapshot: SyncSnapshot = {
    title: env.t("sync_offers_title"),
    startedAt: env.now(),
    updatedAt: env.now(),
    steps: targets.map((target) => ({ ...target })),
    fetched: 0,
    saved: 0,
    accountsSynced: 0,
    conflicts: 0,
  };
  const failed: Record<string, unknown> = {};
  // The run goes on changing its own steps; the store and the panel get
  // copies taken at each write.
  const write = () => {
    snapshot.updatedAt = env.now();
    const copy = () => ({ ...snapshot, steps: snapshot.steps.map((step) => ({ ...step })) });
    env.services.write_snapshot(copy());
    env.on_snapshot({ snapshot: copy(), failures: { ...failed } });
  };
  write();
  const failed_platforms: string[] = [];
  const troubles: AccountTrouble[] = [];
  const summary = (more: Partial<ImportSummary> = {}): ImportSummary => ({
    accounts: targets.length,
    fetched: snapshot.fetched,
    saved: snapshot.saved,
    failed_platforms,
    troubles,
    ...more,
    at: env.now(),
  });
  try {
    for (let index = 0; index < targets.length; index += 1) {
      const target = targets[index];
      const step = snapshot.steps[index];
      if (!env.services.consume(target.accountKey)) continue;
      env.on_account(target.accountKey);
      step.status = "active";
      write();
      try {
        const result = await env.sync(target.platform, target.accountKey);
        snapshot.accountsSynced += Number(result.accountsSynced) || 0;
        snapshot.fetched += Number(result.fetched) || 0;
        snapshot.saved += Number(result.saved) || 0;
        snapshot.conflicts = (snapshot.conflicts ?? 0) + (Number(result.conflicts) || 0);
        const platforms = result.failedPlatforms ?? [];
        if (platforms.length > 0) {
          env.services.refund(target.accountKey);
          failed_platforms.push(...platforms);
          troubles.push({ label: target.label, platforms });
        }
        step.status = platforms.length > 0 ? "error" : "done";
        step.detail = step_detail(result, env.language);
        step.fetched = result.fetched;
        step.saved = result.saved;
        step.conflicts = result.conflicts;
      } catch (error) {
        env.services.refund(target.accountKey);
        if (classify_command_error(error) === "unavailable") return null;
        troubles.push({ label: target.label, failure: error });
        failed[step.key] = error;
        step.status = "error";
        step.detail = env.error_text(error);
      }
      write();
    }
    return summary();
  } catch (error) {
    if (classify_command_error(error) === "unavailable") return null;
    return summary({ broken: { failure: error } });
  } finally {
    env.services.remove_snapshot();
    env.on_account(null);
  }
}
