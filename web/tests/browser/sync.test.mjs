// The order synchronisation run in Debian's Chromium against the loopback
// test host and the demo stand-ins (account server, Allegro with two
// accounts of their own orders and the InPost merchant platform with one
// company): a run started by the periodic timer shows its progress account
// by account and its summary; a reload during a run
// shows the stored snapshot again until it is 120 s old.
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/sync.test.mjs
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside the binary's build)
//   KARTONIX_SHOTS=<folder> also saves screenshots.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, start_host, stop_process } from "./host.mjs";

const bin = process.env.KARTONIX_BIN;
const standins_bin = process.env.KARTONIX_STANDINS ?? resolve(dirname(bin ?? "."), "../../tests/fakes/demo/kartonix-standins");
const shots = process.env.KARTONIX_SHOTS ?? null;
if (shots) mkdirSync(shots, { recursive: true });

let standins;
let browser;
const hosts = [];

// The stand-ins print their KARTONIX_* lines, then READY.
async function start_standins() {
  standins = spawn(standins_bin, [], { stdio: ["ignore", "pipe", "inherit"] });
  const env = {};
  await new Promise((resolve_ready, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error("the stand-ins did not start")), 15000);
    standins.stdout.on("data", (chunk) => {
      out += chunk;
      for (let end = out.indexOf("\n"); end >= 0; end = out.indexOf("\n")) {
        const line = out.slice(0, end);
        out = out.slice(end + 1);
        const match = /^(KARTONIX_[A-Z0-9_]+)=(.*)$/.exec(line);
        if (match) env[match[1]] = match[2];
        if (line === "READY") {
          clearTimeout(timer);
          resolve_ready();
        }
      }
    });
  });
  return env;
}

let standin_env;

// A fresh test host (own data folder, so the register starts empty).
async function fresh_host() {
  const data_dir = mkdtempSync(join(tmpdir(), "kx-sync-"));
  const host = await start_host({ data_dir, env: standin_env });
  hosts.push({ host, data_dir });
  return host;
}

before(async () => {
  standin_env = await start_standins();
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  for (const { host, data_dir } of hosts) {
    await host.stop();
    rmSync(data_dir, { recursive: true, force: true });
  }
  await stop_process(standins);
});

// A gate on the sync command: each call waits until the test lets it pass
// (then it goes on to the real test host).
function gate_sync(page) {
  const waiting = [];
  const seen = [];
  let notify = null;
  page.route("**/ipc/sync_allegro_orders", async (route) => {
    seen.push(route.request().postDataJSON());
    await new Promise((pass) => {
      waiting.push(pass);
      notify?.();
    });
    await route.continue().catch(() => {}); // the page may have reloaded meanwhile
  });
  return {
    seen,
    // The next held call; fails when none comes within 30 s instead of
    // waiting for ever.
    async next_call() {
      const deadline = Date.now() + 30_000;
      while (waiting.length === 0) {
        const left = deadline - Date.now();
        if (left <= 0) throw new Error(`no sync_allegro_orders call within 30 s (seen: ${JSON.stringify(seen)})`);
        await new Promise((r) => {
          notify = r;
          setTimeout(r, left);
        });
      }
      return waiting.shift();
    },
  };
}

async function signed_in_page(host) {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1360, height: 860 } });
  const page = await context.newPage();
  await page.clock.install();
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  await page.locator(".auth-card").waitFor();
  await page.getByLabel("E-mail").fill("demo@kartonix.test");
  await page.getByLabel("Hasło").fill("demo1234");
  // The frame shows its layout as soon as the session is known, and arms the
  // periodic run only with the identity, in the same commit as the loads
  // after sign-in (the first of them the retention run): the clock may only
  // be moved on once that load went out.
  const loads_started = page.waitForRequest("**/ipc/run_retention_if_due");
  await page.getByRole("button", { name: "Zaloguj się", exact: true }).click();
  await page.locator("nav .nav-account").waitFor();
  await loads_started;
  return { context, page };
}

const panel = (page) => page.locator(".sync-panel");

test("a run goes account by account, shows its progress, then the summary and the orders", async () => {
  const host = await fresh_host();
  const { context, page } = await signed_in_page(host);
  const gate = gate_sync(page);
  // The periodic run: every 10 minutes by default, none at sign-in.
  await page.clock.runFor(10 * 60_000);

  const first = await gate.next_call();
  await panel(page).waitFor();
  assert.deepEqual(gate.seen, [{ account: "ceramika_demo" }]);
  assert.equal(await panel(page).locator(".sync-panel-title").innerText(), "Pobieram zamówienia");
  assert.equal(await panel(page).locator(".sync-panel-counter").innerText(), "1 / 3");
  assert.equal(await panel(page).locator(".sync-panel-account").innerText(), "Ceramika Demo");
  if (shots) await page.screenshot({ path: join(shots, "sync-progress.png") });
  first();

  const second = await gate.next_call();
  assert.deepEqual(gate.seen[1], { account: "kubki_demo" });
  await panel(page).locator(".sync-panel-account", { hasText: "Kubki i Spółka" }).waitFor();
  assert.equal(await panel(page).locator(".sync-panel-counter").innerText(), "2 / 3");
  assert.match(await panel(page).locator(".sync-panel-counts").innerText(), /pobrano 197\s+zapisano 197/);
  assert.equal(await page.locator(".sync-bar-fill").evaluate((bar) => bar.style.width), "33.3333%");
  second();

  const summary = page.locator(".sync-summary-good");
  await summary.waitFor();
  assert.equal(await summary.locator("strong").innerText(), "Synchronizacja zakończona");
  assert.equal(await summary.locator(".sync-summary-detail").innerText(), "3 konta · pobrano 354 · zapisano 354");
  assert.equal(await panel(page).count(), 0);
  const stored = await page.evaluate(() => [localStorage.getItem("orderSyncProgress"), Number(localStorage.getItem("lastSyncAt"))]);
  assert.equal(stored[0], null);
  assert.ok(stored[1] > 0);
  if (shots) await page.screenshot({ path: join(shots, "sync-summary.png") });

  // What the run stored, as the orders view's page command reads it.
  const counts = await page.evaluate(async () => {
    const response = await fetch("/ipc/get_orders_page", {
      method: "POST",
      headers: { "X-Kartonix-Key": sessionStorage.getItem("kartonixKey"), "Content-Type": "application/json" },
      body: JSON.stringify({ query: { page: 1, pageSize: 20 } }),
    });
    return (await response.json()).statusCounts;
  });
  assert.equal(counts.all, 354);
  for (const bucket of ["nieoplacone", "do_wyslania", "wyslane", "anulowane", "archiwum"]) assert.ok(counts[bucket] > 0, bucket);

  // A good summary goes by itself after 5 s.
  await page.clock.runFor(5100);
  await summary.waitFor({ state: "detached" });
  if (shots) {
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await page.screenshot({ path: join(shots, "orders-after-sync.png") });
  }
  await context.close();
});

test("a reload during a run shows its snapshot again until it is 120 s old", async () => {
  const host = await fresh_host();
  const { context, page } = await signed_in_page(host);
  const gate = gate_sync(page);
  await page.clock.runFor(10 * 60_000);
  const first = await gate.next_call();
  await panel(page).waitFor();

  await page.reload();
  await page.locator("nav .nav-account").waitFor();
  await panel(page).waitFor();
  assert.equal(await panel(page).locator(".sync-panel-account").innerText(), "Ceramika Demo");
  assert.equal(await panel(page).locator(".sync-panel-counter").innerText(), "1 / 3");
  if (shots) await page.screenshot({ path: join(shots, "sync-after-reload.png") });
  first(); // the request of the page before the reload

  await page.clock.runFor(100_000);
  assert.equal(await panel(page).count(), 1);
  await page.clock.runFor(25_000);
  await panel(page).waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => localStorage.getItem("orderSyncProgress")), null);
  await context.close();
});
