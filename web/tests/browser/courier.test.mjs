// The courier view in Debian's Chromium against the loopback test host and
// the demo's stand-ins (kartonix-standins: the account server, Allegro with
// the demo seller's orders, shipment management and courier pickups), with
// nothing scripted in the page: the demo seller signs in, synchronises the
// orders, picks an Allegro account as the pickup source; the planner
// creates the selected carrier's shipments by itself, shows the stand-in's
// pickup slots, and books a pickup, which the history then lists. Saves
// screenshots to $KARTONIX_SHOTS (default /tmp/kx-shots).
//   KARTONIX_BIN=<kartonix> node --test tests/browser/courier.test.mjs
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside KARTONIX_BIN's build folder)
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, standins_binary, start_host, start_standins, stop_process } from "./host.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";
const skip = existsSync(standins_binary()) ? false : `no stand-ins at ${standins_binary()} (build target kartonix-standins)`;

let standins;
let host;
let browser;
let folder;

before(async () => {
  if (skip) return;
  folder = mkdtempSync(join(tmpdir(), "kx-courier-"));
  let env;
  ({ child: standins, env } = await start_standins());
  host = await start_host({ data_dir: join(folder, "data"), env });
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

test("the planner creates the carrier's shipments, offers the stand-in's slots and books a pickup", { skip }, async () => {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1100 } });
  const page = await context.newPage();
  const calls = [];
  page.on("request", (request) => {
    const match = /\/ipc\/([^/?#]+)$/.exec(new URL(request.url()).pathname);
    if (match) calls.push({ command: decodeURIComponent(match[1]), args: request.postDataJSON() });
  });
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  await page.getByLabel("E-mail").fill("demo@kartonix.test");
  await page.getByLabel("Hasło").fill("demo1234");
  await page.getByRole("button", { name: "Zaloguj się", exact: true }).click();
  await page.locator("nav .nav-account").waitFor();
  await page.locator(".ord-sync:not([disabled])").waitFor();
  await page.locator(".ord-sync").click();
  await page.locator(".ord-sync:not([disabled])").waitFor({ timeout: 60000 });

  await page.getByRole("button", { name: "Zamów kuriera", exact: true }).click();
  const tile = page.locator(".cp-source-tile[data-source^='allegro:']").first();
  await tile.waitFor();
  const login = (await tile.getAttribute("data-source")).slice("allegro:".length);
  await tile.click();

  // The first carrier's orders have no shipments: the planner creates them
  // (one call for all), shows the outcome per order, and then their slots.
  const outcome = page.locator(".cp-outcome-block[data-outcome=cp_running_create]");
  await outcome.locator("li").first().waitFor({ timeout: 60000 });
  const creation = calls.find((call) => call.command === "create_shipments_for_orders");
  assert.equal(creation.args.login, login);
  assert.ok(creation.args.orders.length >= 1);
  assert.equal(await outcome.locator("li.cp-good").count(), creation.args.orders.length);
  // The stand-in makes every shipment an InPost one: the InPost carrier now
  // holds the created shipments (and the InPost orders still without one).
  await page.locator(".cp-carrier[data-carrier='INPOST']").click();
  const option = page.getByRole("listbox", { name: "Godziny" }).getByRole("option").first();
  await option.waitFor({ timeout: 60000 }).catch(async (failure) => {
    await page.screenshot({ path: join(SHOTS, "courier_failed.png") });
    console.log(JSON.stringify(calls.slice(-12)));
    throw failure;
  });
  assert.match(await option.innerText(), /^\d{2}:\d{2} – \d{2}:\d{2}$/);
  const times = calls.findLast((call) => call.command === "get_pickup_times");
  assert.equal(times.args.login, login);
  assert.ok(times.args.shipmentIds.length >= 1);
  await page.setViewportSize({ width: 1440, height: 1600 });
  await page.screenshot({ path: join(SHOTS, "courier.png") });
  await page.setViewportSize({ width: 1440, height: 1100 });

  const order = page.locator(".cp-order");
  await page.waitForFunction(() => !document.querySelector(".cp-order")?.disabled);
  const cta = await order.innerText();
  assert.match(cta, /^(Zamów odbiór dla \d+|Utwórz przesyłki i zamów odbiór \(\d+\))$/);
  // The booking is held at the stand-in's door while the seller goes to
  // another view and back: the view shows it running, and its outcome per
  // order when it ends.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route("**/ipc/create_pickup", async (route) => {
    await held;
    await route.continue();
  });
  await order.click();
  const running = page.getByRole("status").filter({ hasText: /^Zamawiam odbiór dla \d+ przesyłek…$/ });
  await running.waitFor();
  await page.getByRole("button", { name: "Wysyłka", exact: true }).click();
  await page.locator(".shp-view").waitFor();
  await page.getByRole("button", { name: "Zamów kuriera", exact: true }).click();
  await running.waitFor();
  assert.equal(await page.locator(".cp-order").isDisabled(), true);
  release();
  const outcome_lines = page.locator(".cp-outcome-block[data-outcome=cp_running_book] li.cp-good", { hasText: /odbiór PICKUP-\d+/ });
  await outcome_lines
    .first()
    .waitFor({ timeout: 60000 })
    .catch(async (failure) => {
      await page.screenshot({ path: join(SHOTS, "courier_failed.png") });
      throw failure;
    });
  await running.waitFor({ state: "detached" });
  assert.equal(await outcome_lines.count(), Number(/\d+/.exec(cta)[0]));
  const request = calls.findLast((call) => call.command === "create_pickup").args.request;
  assert.equal(request.login, login);
  for (const id of times.args.shipmentIds) assert.ok(request.shipmentIds.includes(id), id);
  assert.equal(request.shipmentIds.length, Number(/\d+/.exec(cta)[0]));
  assert.equal(request.carrier, "InPost");
  assert.match(request.date, /^\d{4}-\d{2}-\d{2}$/);

  // The history lists the booking.
  const history = page.locator(".cp-section[data-section='pickup-history']");
  await history.locator(".cp-section-head").click();
  await history.locator("tr[data-pickup-id^='PICKUP-']").waitFor();
  await page.setViewportSize({ width: 1440, height: 1800 });
  await page.screenshot({ path: join(SHOTS, "courier_booked.png") });
  await context.close();
});
