// The automatic courier pickups in Debian's Chromium under Playwright's
// clock (page.clock), against the loopback test host; the account server's
// and Allegro's commands are answered by the test. With the account's time
// at 09:00 nothing runs before it; the first check after it books the
// account's group, whose booking fails; no check books again within 15
// minutes; the check 15 minutes later retries and succeeds, and no further
// check runs that day. The courier view shows the last run.
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/auto_pickup.test.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, start_host } from "./host.mjs";

let host;
let browser;
let data_dir;

before(async () => {
  data_dir = mkdtempSync(join(tmpdir(), "kx-auto-pickup-"));
  host = await start_host({ data_dir });
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (data_dir) rmSync(data_dir, { recursive: true, force: true });
});

const LOGIN = "sklep_auto";
const ANSWERS = {
  server_is_logged_in: true,
  server_account_identity: { userId: "u-auto", email: "auto@example.pl" },
  sync_account_tokens: null,
  get_integrations: [],
  get_current_user: { email: "auto@example.pl" },
  get_allegro_accounts: {
    accounts: [
      { integrationId: "i1", allegroId: "1", login: LOGIN, firstName: null, lastName: null, email: null, accountName: "Sklep Auto" },
    ],
  },
  get_inpost_integration: { connected: false },
  list_printers: [],
  run_retention_if_due: { orders: 0 },
  sync_account_orders: { accountsSynced: 0, fetched: 0, saved: 0, failedPlatforms: [] },
  get_courier_data: {
    created: [],
    prep: { groups: [{ carrier: "DPD", program: "Kurier DPD", shipmentIds: ["s-1", "s-2"] }], carriers: [], address: { name: "Sklep" } },
  },
  get_pickup_times: [{ date: "2026-03-11", minTime: "09:00", maxTime: "12:00" }],
  get_delivery_services: [],
  get_pickups: [],
};

test("runs at its hour, retries a failed run 15 minutes later, then rests for the day", async () => {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  await page.clock.install({ time: new Date(2026, 2, 10, 8, 58, 0) });
  await context.addInitScript((login) => {
    if (sessionStorage.getItem("kx-seeded")) return;
    sessionStorage.setItem("kx-seeded", "1");
    localStorage.setItem(`autoPickup:${login}`, JSON.stringify({ enabled: true, time: "09:00", createShipments: false }));
  }, LOGIN);
  const bookings = [];
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    if (command === "create_pickup") {
      bookings.push(route.request().postDataJSON().request);
      if (bookings.length === 1)
        return route.fulfill({
          status: 400,
          contentType: "application/json",
          body: JSON.stringify("Allegro chwilowo nie przyjmuje zleceń"),
        });
      return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ pickupId: "PICKUP-7", pickups: 1 }) });
    }
    if (command in ANSWERS) return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(ANSWERS[command]) });
    return route.continue();
  });
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  await page.locator("nav .nav-account").waitFor();
  const last_run = () => page.evaluate((login) => JSON.parse(localStorage.getItem(`autoPickupRun:${login}`) ?? "null"), LOGIN);
  const runs = () => page.evaluate(() => window.__runs ?? 0);
  await page.evaluate(() => window.addEventListener("auto-pickup-run", () => (window.__runs = (window.__runs ?? 0) + 1)));

  // 08:58 to 08:59:55: checks, and nothing due.
  await page.clock.runFor(115_000);
  assert.equal(bookings.length, 0);
  assert.equal(await last_run(), null);

  // The first check after 09:00 runs the account; its booking fails.
  await page.clock.runFor(30_000);
  await page.waitForFunction(() => (window.__runs ?? 0) >= 1);
  assert.equal(bookings.length, 1);
  assert.deepEqual(bookings[0], {
    login: LOGIN,
    carrier: "DPD",
    shipmentIds: ["s-1", "s-2"],
    date: "2026-03-11",
    minTime: "09:00",
    maxTime: "12:00",
    address: { name: "Sklep" },
  });
  const failed = await last_run();
  assert.equal(failed.ok, false);
  assert.equal(failed.date, "2026-03-10");
  // The run keeps its lines as values; the courier view words them.
  assert.deepEqual(failed.lines, [{ carrier: "DPD", text: "Allegro chwilowo nie przyjmuje zleceń" }]);

  // Within 15 minutes of the failed run no check books again.
  await page.clock.runFor(14 * 60_000);
  assert.equal(bookings.length, 1);
  assert.equal(await runs(), 1);

  // The check 15 minutes after it retries, and the day's run is done.
  await page.clock.runFor(60_000);
  await page.waitForFunction(() => (window.__runs ?? 0) >= 2);
  assert.equal(bookings.length, 2);
  const done = await last_run();
  assert.equal(done.ok, true);
  assert.deepEqual(done.lines, [
    { key: "ap_sum_ordered", params: { n: 1 } },
    { carrier: "DPD", text: "2" },
  ]);
  await page.clock.runFor(30 * 60_000);
  assert.equal(bookings.length, 2);

  // The courier view shows the last run of the account.
  await page.getByRole("button", { name: "Zamów kuriera", exact: true }).click();
  await page.locator(`.cp-source-tile[data-source='allegro:${LOGIN}']`).click();
  await page.locator(".cp-section[data-section='auto-pickup'] .cp-section-head").click();
  await page.getByTestId("ap-last-run").getByText("zamówione podjazdy: 1 · DPD: 2").waitFor();
  assert.match(await page.locator(".cp-section[data-section='auto-pickup'] .cp-section-count").innerText(), /Włączony · 09:00/);
  await context.close();
});
