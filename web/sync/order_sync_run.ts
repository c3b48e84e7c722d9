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
// run ends, the stored snapshot is removed and the shown one cleared.
import { translate, type Language } from "../i18n/dictionary";
import { platform_label } from "./platforms";
import { ORDER_SYNC_PROGRESS_KEY, type SetAsideOrder, type SyncSnapshot, type SyncStep, type SyncSummary } from "./progress_store";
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

// The reply's set-aside orders (Allegro's "setAside"); entries without an
// order id are left out, a reason that is an interface code is translated.
function set_aside_of(reply: SyncReply, error_text: (failure: unknown) => string): SetAsideOrder[] {
  if (!Array.isArray(reply.setAside)) return [];
  const orders: SetAsideOrder[] = [];
  for (const entry of reply.setAside) {
    if (entry === null || typeof entry !== "object") continue;
    const { account, orderId, reason } = entry as Record<string, unknown>;
    const id = text_of(orderId);
    if (!id) continue;
    orders.push({ account: text_of(account), orderId: id, reason: text_of(reason) ? error_text(reason) : "" });
  }
  return orders;
}

// The run's own steps and messages, in the run's language.
function run_texts(language: Language) {
  return {
    prepare: translate(language, "sync_step_prepare"),
    refresh: translate(language, "sync_step_refresh"),
    no_accounts: translate(language, "sync_no_accounts"),
    none_callable: translate(language, "sync_none_callable"),
    counts: (saved: number, fetched: number) => translate(language, "sync_step_counts", { saved, fetched }),
  };
}

export function refresh_step_label(language: Language): string {
  return translate(language, "sync_step_refresh");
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
    targets.push({
      key: `${platform}::${account_key || id}`,
      platform,
      accountKey: account_key,
      accountName: account_name,
      label: `${account_name} · ${platform_label(platform, env.t)}`,
      status: in_error ? "error" : "pending",
      detail: in_error ? env.error_text(text_of(integration.errorMessage) || "i18n:err_marketplace_authentication") : undefined,
    });
  }
  return targets;
}

class Unavailable {}

// Runs one synchronisation; resolves with its summary, or null when it
// ended silently on an "unavailable" failure. Never rejects.
export async function run_order_sync(env: OrderSyncEnvironment): Promise<SyncSummary | null> {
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
  const finish = (summary: Omit<SyncSummary, "at"> | null): SyncSummary | null => {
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
      return finish({ ok: false, title: env.t("sync_nothing_title"), detail: texts.no_accounts });
    }
    const problems: string[] = [];
    const set_aside: SetAsideOrder[] = [];
    for (const target of targets) {
      if (target.status === "error" && target.detail) problems.push(`${target.label}: ${target.detail}`);
    }
    const callable = targets.filter((target) => target.status !== "error");
    publish({
      ...snapshot,
      steps: [
        ...targets,
        ...(callable.length > 0 ? [{ key: "refresh", platform: "refresh", label: texts.refresh, status: "pending" as const }] : []),
      ],
      fetched: 0,
      saved: 0,
      accountsSynced: 0,
    });
    if (callable.length === 0) {
      return finish({ ok: false, title: env.t("sync_nothing_title"), detail: texts.none_callable });
    }

    for (const target of callable) {
      set_step(target.key, { status: "active" });
      let reply: SyncReply;
      try {
        const answer = await env.call(SYNC_COMMANDS[target.platform], { account: target.accountKey || null });
        reply = answer !== null && typeof answer === "object" ? (answer as SyncReply) : {};
      } catch (failure) {
        if (env.classify(failure) === "unavailable") throw new Unavailable();
        const message = env.error_text(failure);
        problems.push(`${target.label}: ${message}`);
        set_step(target.key, { status: "error", detail: message });
        continue;
      }
      const fetched = count(reply.totalFetched) ?? count(reply.fetched) ?? 0;
      const saved = count(reply.totalSaved) ?? count(reply.saved) ?? 0;
      const synced = count(reply.accountsSynced) ?? 1;
      const failed = Array.isArray(reply.failedPlatforms) ? reply.failedPlatforms.map(String) : [];
      set_aside.push(...set_aside_of(reply, env.error_text));
      if (failed.length > 0) problems.push(`${target.label}: ${failed.join(", ")}`);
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

    // Set-aside orders keep the summary until it is closed: the seller has
    // orders the run could not bring in.
    const listed = set_aside.length > 0 ? { setAside: set_aside } : {};
    if (problems.length > 0) {
      return finish({ ok: false, title: env.t("sync_failed_title"), detail: [...new Set(problems)].join(" | "), ...listed });
    }
    return finish({
      ok: set_aside.length === 0,
      title: env.t(set_aside.length === 0 ? "sync_done_title" : "sync_set_aside_title"),
      detail: env.t(count_key("sync_done_detail", snapshot.accountsSynced), {
        accounts: snapshot.accountsSynced,
        fetched: snapshot.fetched,
        saved: snapshot.saved,
      }),
      ...listed,
    });
  } catch (failure) {
    if (failure instanceof Unavailable || env.classify(failure) === "unavailable") return finish(null);
    return finish({ ok: false, title: env.t("sync_failed_title"), detail: env.error_text(failure) });
  }
}
