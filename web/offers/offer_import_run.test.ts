import { describe, expect, it } from "vitest";
import type { Integration } from "../state/records";
import type { OfferSyncResult } from "./api";
import { progress_text, run_offer_import, summary_text, type ImportEnvironment, type ImportProgress } from "./offer_import_run";
import type { ImportServices } from "../state/import_slots";

const ACCOUNTS: Integration[] = [
  { id: "1", platform: "allegro", accountKey: "ceramika", accountName: "Ceramika", status: "ACTIVE" },
  { id: "2", platform: "erli", accountKey: "sklep", accountName: "Sklep", status: "ACTIVE" },
  { id: "3", platform: "inpost", accountKey: "shipx", accountName: "ShipX", status: "ACTIVE" },
];

function services(left: Record<string, number>) {
  const log: string[] = [];
  const impl: ImportServices = {
    consume: (key) => {
      log.push(`consume ${key}`);
      if (!left[key]) return false;
      left[key] -= 1;
      return true;
    },
    refund: (key) => {
      log.push(`refund ${key}`);
      left[key] += 1;
    },
    imports_left: (key) => left[key] ?? 0,
    write_snapshot: () => undefined,
    remove_snapshot: () => log.push("removed"),
    read_snapshot: () => null,
  };
  return { impl, log };
}

const t = (key: string, params?: Record<string, unknown>) => `${key}${params ? JSON.stringify(params) : ""}`;
const error_text = (failure: unknown) => String(failure);

const env = (
  impl: ImportServices,
  sync: (platform: string, account: string) => Promise<OfferSyncResult>,
  on_snapshot: ImportEnvironment["on_snapshot"] = () => undefined,
): ImportEnvironment => ({
  services: impl,
  sync,
  t,
  error_text,
  language: "pl" as const,
  now: () => 1000,
  on_account: () => undefined,
  on_snapshot,
});

// The run's summary as the view words it.
const import_run = async (accounts: readonly Integration[], environment: ImportEnvironment) => {
  const summary = await run_offer_import(accounts, environment);
  return summary && summary_text(summary, t, error_text);
};

const ok = (saved: number): OfferSyncResult => ({ accountsSynced: 1, fetched: saved + 1, saved, conflicts: 0, failedPlatforms: [] });

describe("offer import run", () => {
  it("writes every step's outcome into the stored progress", async () => {
    const { impl } = services({ ceramika: 1, sklep: 1 });
    const written: string[][] = [];
    impl.write_snapshot = (snapshot) => written.push(snapshot.steps.map((step) => `${step.key}=${step.status}`));
    await run_offer_import(
      ACCOUNTS,
      env(impl, async (platform) => (platform === "erli" ? Promise.reject(new Error("down")) : ok(1))),
    );
    expect(written.at(-1)).toEqual(["allegro::ceramika=done", "erli::sklep=error"]);
  });

  it("imports only the accounts with quota left and counts only them", async () => {
    const { impl } = services({ ceramika: 1, sklep: 0 });
    const calls: string[] = [];
    const summary = await import_run(
      ACCOUNTS,
      env(impl, async (platform, account) => (calls.push(`${platform}:${account}`), ok(4))),
    );
    expect(calls).toEqual(["allegro:ceramika"]);
    expect(summary).toMatchObject({ ok: true, detail: 'sync_done_detail_one{"accounts":1,"fetched":5,"saved":4}' });
  });

  it("refunds an account whose platform failed and ends with the failed summary", async () => {
    const { impl, log } = services({ ceramika: 2, sklep: 2 });
    const summary = await import_run(
      ACCOUNTS,
      env(impl, async (platform) => (platform === "erli" ? { ...ok(0), failedPlatforms: ["erli"] } : ok(1))),
    );
    expect(log).toContain("refund sklep");
    expect(summary).toMatchObject({ ok: false, title: "sync_failed_title", detail: "ERLI | Sklep · ERLI: ERLI" });
    expect(log.at(-1)).toBe("removed");
  });

  it("an outage ends the run without a summary and refunds the account", async () => {
    const { impl, log } = services({ ceramika: 1, sklep: 1 });
    const summary = await import_run(
      ACCOUNTS,
      env(impl, async () => Promise.reject("i18n:err_server_unavailable")),
    );
    expect(summary).toBeNull();
    expect(log).toEqual(["consume ceramika", "refund ceramika", "removed"]);
  });

  it("words the progress and the summary in the language they are shown in", async () => {
    const { impl } = services({ ceramika: 1, sklep: 1 });
    const handed: ImportProgress[] = [];
    const summary = await run_offer_import(
      ACCOUNTS,
      env(
        impl,
        async (platform) => (platform === "erli" ? Promise.reject(new Error("odmowa")) : { ...ok(2), conflicts: 1 }),
        (progress) => handed.push(progress),
      ),
    );
    const english = (key: string) => `en:${key}`;
    const failure_text = (failure: unknown) => `en:${(failure as Error).message}`;
    expect(progress_text(handed.at(-1)!, english, failure_text, "en")).toMatchObject({
      title: "en:sync_offers_title",
      steps: [{ detail: "2 saved / 3 fetched · conf. 1" }, { detail: "en:odmowa" }],
    });
    expect(progress_text(handed.at(-1)!, english, failure_text, "pl").steps[0]).toMatchObject({ detail: "2 zapis. / 3 pobr. · konfl. 1" });
    expect(summary && summary_text(summary, english, failure_text)).toMatchObject({
      ok: false,
      title: "en:sync_failed_title",
      detail: "Sklep · ERLI: en:odmowa",
    });
  });
});
