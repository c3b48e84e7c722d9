// One order synchronisation run: every connected marketplace account that
// collects orders, one after another, each step published as a progress
// snapshot (and stored under `orderSyncProgress` so a reload shows it),
// then the order list refreshed and a summary returned.
//
//   start -> prepare step -> integrations loaded -> targets
//         -> (no target | none callable)            -> summary, not ok
//         -> each callable target: active -> done | error
//         -> refresh step: active -> done -> summary
//
// A failure classified "unavailable" ends the run at once without a summary
// (the frame then shows its services-unavailable screen). Whatever way the
// run ends, the stored snapshot is removed and the shown one cleared. The
// stored snapshot is worded in the language of the run and re-worded where
// shown (progress_text); the summary is a value (OrderSyncSummary), worded
// by summary_text where it is shown.
import { translate, type Language } from "../i18n/dictionary";
import { platform_label } from "./platforms";
import { ORDER_SYNC_PROGRESS_KEY, type SyncSnapshot, type SyncStep, type SyncSummary } from "./progress_store";
import { count_key } from "../i18n/dictionary";
import type { Integration, OrderSyncCommand } from "../state/records";
import { PLATFORMS, type PlatformEntry } from "../shared/channels/platforms";

// The order pull of each platform that has one (the platform table's).
export const SYNC_COMMANDS: Readonly<Record<string, OrderSyncCommand>> = Object.fromEntries(
  Object.entries(PLATFORMS as Record<string, PlatformEntry>).flatMap(([platform, entry]) =>
    entry.order_sync ? [[platform, entry.order_sync]] : [],
  ),
);

export interface SyncTarget extends SyncStep {
  accountKey: string;
  accountName: string;
  // An account in error: its stored error (kept off the published steps).
  failure?: unknown;
}

interface SyncReply {
  totalFetched?: unknown;
  fetched?: unknown;
  totalSaved?: unknown;
  saved?: unknown;
  accountsSynced?: unknown;
  failedPlatforms?: unknown;
  setAside?: unknown;
}

// An order set aside by the run, its reason as the reply gave it (a text,
// or an interface code worded when shown).
export interface SetAsideEntry {
  account: string;
  orderId: string;
  reason: string;
}

// The reply's set-aside orders (Allegro's "setAside"); entries without an
// order id are left out.
function set_aside_of(reply: SyncReply): SetAsideEntry[] {
  if (!Array.isArray(reply.setAside)) return [];
  const orders: SetAsideEntry[] = [];
  for (const entry of reply.setAside) {
    if (entry === null || typeof entry !== "object") continue;
    const { account, orderId, reason } = entry as Record<string, unknown>;
    const id = text_of(orderId);
    if (!id) continue;
    orders.push({ account: text_of(account), orderId: id, reason: text_of(reason) });
  }
  return orders;
}

// The run's own steps and messages, in the run's language.
function run_texts(language: Language) {
  return {
    prepare: translate(language, "sync_step_prepare"),
    refresh: translate(language, "sync_step_refresh"),
    counts: (saved: number, fetched: number) => translate(language, "sync_step_counts", { saved, fetched }),
  };
}

export function refresh_step_label(language: Language): string {
  return translate(language, "sync_step_refresh");
}

// A snapshot (of this run or restored after a reload) in the language of
// the moment: its title, the run's own steps and each account's counts. A
// failed step's detail, which the panel does not show, stays as stored.
export function progress_text(snapshot: SyncSnapshot, t: (key: string, params?: Record<string, unknown>) => string): SyncSnapshot {
  return {
    ...snapshot,
    title: t("sync_orders_title"),
    steps: snapshot.steps.map((step) => {
      if (step.platform === "prepare") return { ...step, label: t("sync_step_prepare") };
      if (step.platform === "refresh") return { ...step, label: t("sync_step_refresh") };
      if (step.fetched !== undefined && step.saved !== undefined)
        return { ...step, detail: t("sync_step_counts", { saved: step.saved, fetched: step.fetched }) };
      return step;
    }),
  };
}

// What went wrong on an account: the failure (the account's stored error,
// or the failure of its call), or the platforms its reply named failed.
export type SyncProblem = { label: string; failure: unknown } | { label: string; platforms: readonly string[] };

// How a run ended: with no account to call (the message key saying why),
// broken off by a failure, or gone through its accounts with the counts, the
// problems met and the orders set aside (their reasons as the reply gave
// them: a text, or an interface code).
export type OrderSyncEnd =
  | { kind: "nothing"; reason: "sync_no_accounts" | "sync_none_callable" }
  | { kind: "broken"; failure: unknown }
  | {
      kind: "done";
      accounts: number;
      fetched: number;
      saved: number;
      problems: readonly SyncProblem[];
      set_aside: readonly SetAsideEntry[];
    };

export type OrderSyncSummary = OrderSyncEnd & { at: number };

type Translate = (key: string, params?: Record<string, unknown>) => string;

export function summary_text(summary: OrderSyncSummary, t: Translate, error_text: (failure: unknown) => string): SyncSummary {
  const at = summary.at;
  if (summary.kind === "nothing") return { ok: false, title: t("sync_nothing_title"), detail: t(summary.reason), at };
  if (summary.kind === "broken") return { ok: false, title: t("sync_failed_title"), detail: error_text(summary.failure), at };
  // Set-aside orders keep the summary until it is closed: the seller has
  // orders the run could not bring in.
  const set_aside = summary.set_aside.map((order) => ({ ...order, reason: order.reason ? error_text(order.reason) : "" }));
  const listed = set_aside.length > 0 ? { setAside: set_aside } : {};
  if (summary.problems.length > 0) {
    const lines = summary.problems.map((problem) =>
      "platforms" in problem ? `${problem.label}: ${problem.platforms.join(", ")}` : `${problem.label}: ${error_text(problem.failure)}`,
    );
    return { ok: false, title: t("sync_failed_title"), detail: [...new Set(lines)].join(" | "), at, ...listed };
  }
  return {
    ok: set_aside.length === 0,
    title: t(set_aside.length === 0 ? "sync_done_title" : "sync_set_aside_title"),
    detail: t(count_key("sync_done_detail", summary.accounts), {
      accounts: summary.accounts,
      fetched: summary.fetched,
      saved: summary.saved,
    }),
    at,
    ...listed,
  };
}

export interface OrderSyncEnvironment {
  language: Language;
  t: (key: string, params?: Record<string, unknown>) => string;
  now: () => number;
  held_integrations: () => unknown[];
  get_integrations: () => Promise<unknown>;
  set_integrations: (list: unknown[]) => void;
  call: (command: OrderSyncCommand, args: { account: string | null }) => Promise<unknown>;
  refresh_orders: () => unknown;
  classify: (failure: unknown) => "unauthorized" | "unavailable" | null;
  error_text: (failure: unknown) => string;
  // Shows a snapshot (null clears it); the run stamps and stores it first.
  publish: (snapshot: SyncSnapshot | null) => void;
  store: {
    write: (key: string, snapshot: SyncSnapshot, now: number) => SyncSnapshot;
    remove: (key: string) => void;
  };
  set_last_sync_at: (at: number) => void;
  log?: (label: string, failure: unknown) => void;
}

function count(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function text_of(value: unknown): string {
  return typeof value === "string" ? value : "";
}

export function build_targets(integrations: unknown[], env: Pick<OrderSyncEnvironment, "t" | "error_text">): SyncTarget[] {
  const targets: SyncTarget[] = [];
  for (const entry of integrations) {
    if (entry === null || typeof entry !== "object") continue;
    // An entry as it may come: every member read by its type.
    const integration = entry as Partial<Integration>;
    const platform = text_of(integration.platform);
    if (!SYNC_COMMANDS[platform] || integration.collectOrders === false) continue;
    const account_name = text_of(integration.accountName);
    const account_key = text_of(integration.accountKey) || account_name;
    const id = integration.id === null || integration.id === undefined ? "" : String(integration.id);
    const in_error = integration.status === "ERROR";
    const failure = in_error ? text_of(integration.errorMessage) || "i18n:err_marketplace_authentication" : undefined;
    targets.push({
      key: `${platform}::${account_key || id}`,
      platform,
      accountKey: account_key,
      accountName: account_name,
      label: `${account_name} · ${platform_label(platform, env.t)}`,
      status: in_error ? "error" : "pending",
      detail: in_error ? env.error_text(failure) : undefined,
      ...(in_error ? { failure } : {}),
    });
  }
  return targets;
}

class Unavailable {}

// Runs one synchronisation; resolves with its summary, or null when it
// ended silently on an "unavailable" failure. Never rejects.
export async function run_order_sync(env: OrderSyncEnvironment): Promise<OrderSyncSummary | null> {
  const texts = run_texts(env.language);
  const started_at = env.now();
  let snapshot: SyncSnapshot = {
    title: env.t("sync_orders_title"),
    startedAt: started_at,
    updatedAt: started_at,
    steps: [{ key: "prepare", platform: "prepare", label: texts.prepare, status: "active" }],
    fetched: 0,
    saved: 0,
    accountsSynced: 0,
  };
  const publish = (next: SyncSnapshot) => {
    snapshot = env.store.write(ORDER_SYNC_PROGRESS_KEY, next, env.now());
    env.publish(snapshot);
  };
  const set_step = (key: string, change: Partial<SyncStep>) =>
    publish({ ...snapshot, steps: snapshot.steps.map((step) => (step.key === key ? { ...step, ...change } : step)) });
  const finish = (summary: OrderSyncEnd | null): OrderSyncSummary | null => {
    env.store.remove(ORDER_SYNC_PROGRESS_KEY);
    env.publish(null);
    return summary ? { ...summary, at: env.now() } : null;
  };

  try {
    publish(snapshot);

    let integrations = env.held_integrations();
    try {
      const loaded = await env.get_integrations();
      if (Array.isArray(loaded)) {
        integrations = loaded;
        env.set_integrations(loaded);
      }
    } catch (failure) {
      env.log?.("get_integrations", failure);
    }

    const targets = build_targets(integrations, env);
    if (targets.length === 0) {
      return finish({ kind: "nothing", reason: "sync_no_accounts" });
    }
    const problems: SyncProblem[] = [];
    const set_aside: SetAsideEntry[] = [];
    for (const target of targets) {
      if (target.status === "error") problems.push({ label: target.label, failure: target.failure });
    }
    const callable = targets.filter((target) => target.status !== "error");
    publish({
      ...snapshot,
      steps: [
        ...targets.map(({ failure: _failure, ...step }) => step),
        ...(callable.length > 0 ? [{ key: "refresh", platform: "refresh", label: texts.refresh, status: "pending" as const }] : []),
      ],
      fetched: 0,
      saved: 0,
      accountsSynced: 0,
    });
    if (callable.length === 0) {
      return finish({ kind: "nothing", reason: "sync_none_callable" });
    }

    for (const target of callable) {
      set_step(target.key, { status: "active" });
      let reply: SyncReply;
      try {
        const answer = await env.call(SYNC_COMMANDS[target.platform], { account: target.accountKey || null });
        reply = answer !== null && typeof answer === "object" ? (answer as SyncReply) : {};
      } catch (failure) {
        if (env.classify(failure) === "unavailable") throw new Unavailable();
        problems.push({ label: target.label, failure });
        set_step(target.key, { status: "error", detail: env.error_text(failure) });
        continue;
      }
      const fetched = count(reply.totalFetched) ?? count(reply.fetched) ?? 0;
      const saved = count(reply.totalSaved) ?? count(reply.saved) ?? 0;
      const synced = count(reply.accountsSynced) ?? 1;
      const failed = Array.isArray(reply.failedPlatforms) ? reply.failedPlatforms.map(String) : [];
      set_aside.push(...set_aside_of(reply));
      if (failed.length > 0) problems.push({ label: target.label, platforms: failed });
      snapshot = {
        ...snapshot,
        fetched: snapshot.fetched + fetched,
        saved: snapshot.saved + saved,
        accountsSynced: snapshot.accountsSynced + synced,
      };
      set_step(target.key, {
        status: failed.length > 0 && synced === 0 ? "error" : "done",
        fetched,
        saved,
        detail: texts.counts(saved, fetched),
      });
    }

    set_step("refresh", { status: "active" });
    await env.refresh_orders();
    set_step("refresh", { status: "done" });

    if (snapshot.accountsSynced > 0) env.set_last_sync_at(env.now());

    return finish({
      kind: "done",
      accounts: snapshot.accountsSynced,
      fetched: snapshot.fetched,
      saved: snapshot.saved,
      problems,
      set_aside,
    });
  } catch (failure) {
    if (failure instanceof Unavailable || env.classify(failure) === "unavailable") return finish(null);
    return finish({ kind: "broken", failure });
  }
}
