// The offer import run: the given accounts of Allegro, Erli and InPost
// Merchant one after the other within the import quota, the progress
// snapshot rewritten at every step, and the summary at the end.
import { classify_command_error } from "../bridge/call_command";
import type { Integration } from "../state/records";
import type { SyncSnapshot, SyncStep, SyncSummary } from "../state/sync_progress";
import type { OfferSyncResult } from "./api";
import { integration_account_key } from "./offers_model";
import { OFFER_PLATFORMS, short_platform_name } from "./platforms";
import type { ImportServices } from "../state/import_slots";
import { count_key } from "../i18n/dictionary";

export interface ImportEnvironment {
  services: ImportServices;
  sync: (platform: string, account: string) => Promise<OfferSyncResult>;
  t: (key: string, params?: Record<string, unknown>) => string;
  error_text: (failure: unknown) => string;
  language: "pl" | "en";
  now: () => number;
  on_account: (key: string | null) => void;
  on_snapshot: (snapshot: SyncSnapshot) => void;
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

export function step_detail(result: OfferSyncResult, language: "pl" | "en"): string {
  const base = language === "en" ? `${result.saved} saved / ${result.fetched} fetched` : `${result.saved} zapis. / ${result.fetched} pobr.`;
  return result.conflicts ? `${base} · ${language === "en" ? "conf." : "konfl."} ${result.conflicts}` : base;
}

// Resolves with the summary, or null when the run ended without one (no
// target, or an outage of the services).
export async function run_offer_import(accounts: readonly Integration[], env: ImportEnvironment): Promise<SyncSummary | null> {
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
  // The run goes on changing its own steps; the store and the panel get
  // copies taken at each write.
  const write = () => {
    snapshot.updatedAt = env.now();
    const copy = () => ({ ...snapshot, steps: snapshot.steps.map((step) => ({ ...step })) });
    env.services.write_snapshot(copy());
    env.on_snapshot(copy());
  };
  write();
  const failed_platforms: string[] = [];
  const lines: string[] = [];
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
        const failed = result.failedPlatforms ?? [];
        if (failed.length > 0) {
          env.services.refund(target.accountKey);
          failed_platforms.push(...failed);
          lines.push(`${target.label}: ${failed.map(short_platform_name).join(", ")}`);
        }
        step.status = failed.length > 0 ? "error" : "done";
        step.detail = step_detail(result, env.language);
        step.fetched = result.fetched;
        step.saved = result.saved;
      } catch (error) {
        env.services.refund(target.accountKey);
        if (classify_command_error(error) === "unavailable") return null;
        const text = env.error_text(error);
        lines.push(`${target.label}: ${text}`);
        step.status = "error";
        step.detail = text;
      }
      write();
    }
    const failures = [...new Set([...failed_platforms.map(short_platform_name), ...lines])];
    return failures.length > 0
      ? { ok: false, title: env.t("sync_failed_title"), detail: failures.join(" | "), at: env.now() }
      : {
          ok: true,
          title: env.t("sync_done_title"),
          detail: env.t(count_key("sync_done_detail", targets.length), {
            accounts: targets.length,
            fetched: snapshot.fetched,
            saved: snapshot.saved,
          }),
          at: env.now(),
        };
  } catch (error) {
    if (classify_command_error(error) === "unavailable") return null;
    return { ok: false, title: env.t("sync_failed_title"), detail: env.error_text(error), at: env.now() };
  } finally {
    env.services.remove_snapshot();
    env.on_account(null);
  }
}
