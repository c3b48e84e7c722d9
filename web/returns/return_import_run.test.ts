import { describe, expect, it } from "vitest";
import type { Integration } from "../state/records";
import type { SyncSnapshot } from "../state/sync_progress";
import type { ReturnSyncSummary } from "./api";
import {
  import_steps,
  progress_text,
  run_return_import,
  summary_text,
  type ImportProgress,
  type ReturnImportEnvironment,
} from "./return_import_run";
import type { ImportServices } from "../state/import_slots";

const ACCOUNTS: Integration[] = [
  { id: "1", platform: "allegro", accountKey: "ceramika", accountName: "Ceramika", status: "ACTIVE" },
  { id: "2", platform: "allegro", accountKey: "", accountName: "Drugie", status: "ACTIVE" },
  { id: "3", platform: "erli", accountKey: "sklep", accountName: "Sklep", status: "ACTIVE" },
  { id: "4", platform: "inpost", accountKey: "shipx", accountName: "ShipX", status: "ACTIVE" },
  { id: "5", platform: "erli", accountKey: "zepsute", accountName: "Zepsute", status: "ERROR" },
];

const SHORT: Record<string, string> = { allegro: "Allegro", erli: "ERLI" };
const short_name = (code: string) => SHORT[code] ?? code;

function harness(left: Record<string, number>, sync: (platform: string, account: string) => Promise<ReturnSyncSummary>) {
  const log: string[] = [];
  const snapshots: (SyncSnapshot | null)[] = [];
  const handed: (ImportProgress | null)[] = [];
  const accounts: (string | null)[] = [];
  const services: ImportServices = {
    consume: (key) => {
      if (!left[key]) return false;
      left[key] -= 1;
      log.push(`consume ${key}`);
      return true;
    },
    refund: (key) => {
      left[key] += 1;
      log.push(`refund ${key}`);
    },
    imports_left: (key) => left[key] ?? 0,
    write_snapshot: () => undefined,
    remove_snapshot: () => log.push("removed"),
    read_snapshot: () => null,
  };
  const t = (key: string, params?: Record<string, unknown>) => `${key}${params ? JSON.stringify(params) : ""}`;
  const error_text = (failure: unknown) => String(failure);
  const env: ReturnImportEnvironment = {
    services,
    sync: (platform, account) => {
      log.push(`sync ${platform}:${account}`);
      return sync(platform, account);
    },
    t,
    error_text,
    short_name,
    language: "pl",
    now: () => 5000,
    on_account: (key) => accounts.push(key),
    // What the view shows: the progress worded as it is handed out.
    on_snapshot: (progress) => {
      handed.push(progress);
      snapshots.push(progress && progress_text(progress, t, error_text, "pl"));
    },
  };
  // The summary as the view words it.
  const run = async (chosen: readonly Integration[]) => {
    const outcome = await run_return_import(chosen, env);
    return { ...outcome, summary: outcome.summary && summary_text(outcome.summary, t, error_text) };
  };
  return { env, run, log, snapshots, handed, accounts, left };
}

const reply = (saved: number, pending: number): ReturnSyncSummary => ({
  accountsSynced: 1,
  fetched: saved + 1,
  saved,
  pendingRefunds: pending,
});

describe("return import run", () => {
  it("builds one step per importable account with allowance left, keyed by the account key or name", () => {
    const steps = import_steps(ACCOUNTS, (key) => (key === "sklep" ? 0 : 3), short_name);
    expect(steps.map((step) => [step.key, step.accountKey, step.label, step.status])).toEqual([
      ["allegro::ceramika", "ceramika", "Ceramika · Allegro", "pending"],
      ["allegro::Drugie", "Drugie", "Drugie · Allegro", "pending"],
    ]);
  });

  it("keeps the largest pending refunds, sums the saved cases and reloads", async () => {
    const h = harness({ ceramika: 3, Drugie: 3 }, async (_platform, account) => (account === "ceramika" ? reply(4, 2) : reply(1, 3)));
    const outcome = await h.run(ACCOUNTS.slice(0, 2));
    expect(outcome).toMatchObject({
      reload: true,
      summary: { ok: true, title: "sync_done_title", detail: 'return_sync_result{"saved":5,"pending":3}' },
    });
    expect(h.left).toEqual({ ceramika: 2, Drugie: 2 });
    // The last shown snapshot before it was hidden.
    const last = h.snapshots.at(-2) as SyncSnapshot;
    expect(last).toMatchObject({ title: "return_import_title", fetched: 7, saved: 5, accountsSynced: 2 });
    expect(last.steps.map((step) => [step.status, step.detail])).toEqual([
      ["done", "4 zapis. / 5 pobr."],
      ["done", "1 zapis. / 2 pobr."],
    ]);
    expect(h.snapshots.at(-1)).toBeNull();
    expect(h.accounts).toEqual(["ceramika", "Drugie", null]);
  });

  it("goes on after a marketplace failure, refunds its allowance and lists it in a failed summary", async () => {
    const h = harness({ ceramika: 1, sklep: 1 }, async (platform) => {
      if (platform === "allegro") throw new Error("Allegro odrzuciło żądanie");
      return reply(2, 0);
    });
    const outcome = await h.run([ACCOUNTS[0], ACCOUNTS[2]]);
    expect(outcome).toMatchObject({
      reload: true,
      summary: { ok: false, title: "sync_failed_title", detail: "Ceramika · Allegro: Error: Allegro odrzuciło żądanie" },
    });
    expect(h.log).toEqual(["consume ceramika", "sync allegro:ceramika", "refund ceramika", "consume sklep", "sync erli:sklep", "removed"]);
    expect(h.left).toEqual({ ceramika: 1, sklep: 0 });
    expect((h.snapshots.at(-2) as SyncSnapshot).steps.map((step) => step.status)).toEqual(["error", "done"]);
  });

  it("stops at the first outage without summary or reload", async () => {
    const h = harness({ ceramika: 2, sklep: 2 }, async () => {
      throw "i18n:err_server_unavailable";
    });
    const outcome = await h.run([ACCOUNTS[0], ACCOUNTS[2]]);
    expect(outcome).toEqual({ summary: null, reload: false });
    expect(h.log).toEqual(["consume ceramika", "sync allegro:ceramika", "refund ceramika", "removed"]);
    expect(h.snapshots.at(-1)).toBeNull();
    expect(h.accounts.at(-1)).toBeNull();
  });

  it("leaves out spent accounts and accounts in error, and does nothing with none left", async () => {
    const h = harness({ ceramika: 0, zepsute: 3 }, async () => reply(1, 0));
    const outcome = await h.run([ACCOUNTS[0], ACCOUNTS[4]]);
    expect(outcome).toEqual({ summary: null, reload: false });
    expect(h.log).toEqual([]);
    expect(h.snapshots).toEqual([]);
  });

  it("skips a step whose allowance is gone by its turn and leaves it pending", async () => {
    const left = { ceramika: 1, sklep: 1 };
    const h = harness(left, async (platform) => {
      // Another window spends the Erli allowance meanwhile.
      if (platform === "allegro") left.sklep = 0;
      return reply(1, 1);
    });
    const outcome = await h.run([ACCOUNTS[0], ACCOUNTS[2]]);
    expect(outcome.summary).toMatchObject({ ok: true, detail: 'return_sync_result_one{"saved":1,"pending":1}' });
    expect((h.snapshots.at(-2) as SyncSnapshot).steps.map((step) => step.status)).toEqual(["done", "pending"]);
    expect(h.log).not.toContain("sync erli:sklep");
  });

  it("words the progress and the summary in the language they are shown in", async () => {
    const h = harness({ ceramika: 1, sklep: 1 }, async (platform) => {
      if (platform === "allegro") throw new Error("odmowa");
      return reply(2, 0);
    });
    const outcome = await run_return_import([ACCOUNTS[0], ACCOUNTS[2]], h.env);
    const progress = h.handed.at(-2) as ImportProgress;
    const english = (key: string) => `en:${key}`;
    const failure_text = (failure: unknown) => `en:${(failure as Error).message}`;
    expect(progress_text(progress, english, failure_text, "en")).toMatchObject({
      title: "en:return_import_title",
      steps: [{ detail: "en:odmowa" }, { detail: "2 saved / 3 fetched" }],
    });
    expect(outcome.summary && summary_text(outcome.summary, english, failure_text)).toMatchObject({
      ok: false,
      title: "en:sync_failed_title",
      detail: "Ceramika · Allegro: en:odmowa",
    });
  });
});
