// Shared by the shipment form's browser checks: the demo's stand-ins
// (kartonix-standins: the account server, Allegro with its shipment
// management, ShipX, the InPost merchant platform, Erli), the test host
// pointed at them, and Debian's Chromium; the demo seller signed in.
//
// Files the application opens go to "the system's viewer": a stand-in
// `xdg-open` (first on PATH, no desktop handlers in the XDG folders, so GIO
// hands over to it) writes each address to a file. There is no print
// system (CUPS_SERVER names a socket nobody listens on), so a printed label
// goes to the viewer too.
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside KARTONIX_BIN's build folder)
//   KARTONIX_SHOTS=<folder> screenshots (default /tmp/kx-shots)
import { mkdirSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import assert from "node:assert/strict";
import { launch_browser, recording_viewer, start_host, start_standins, stop_process, until } from "./host.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";
let standins;
let host;
let browser;
let folder;
let viewer;

// Starts the stand-ins, the test host on a data folder of its own and the
// browser; `stop` ends them.
export async function start_shipping_demo() {
  viewer = recording_viewer("kx-shipment-form-");
  folder = viewer.folder;
  const started = await start_standins();
  standins = started.child;
  const env = started.env;
  host = await start_host({
    data_dir: join(folder, "data"),
    env: {
      ...env,
      ...viewer.env,
      // No print system: a printed label goes to the system's viewer.
      CUPS_SERVER: join(folder, "no-scheduler.sock"),
      XDG_CACHE_HOME: join(folder, "cache"),
    },
  });
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
}

export async function stop_shipping_demo() {
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder) rmSync(folder, { recursive: true, force: true });
}

export const opened = () => viewer.opened();

// The next file handed to the system's viewer: its path, once it is a PDF.
export async function next_opened_pdf(known) {
  await until(() => opened().length > known, "a file opened in the system's viewer");
  const address = opened()[known];
  const path = address.startsWith("file:") ? fileURLToPath(address) : address;
  assert.match(path, /\.pdf$/);
  assert.equal(readFileSync(path).subarray(0, 5).toString(), "%PDF-");
  return path;
}

// The page scrolls inside the frame: a tall window shows the whole form.
export async function shot(page, name, width) {
  const size = page.viewportSize();
  await page.setViewportSize({ width: width ?? size.width, height: 1600 });
  await page.screenshot({ path: join(SHOTS, name) });
  await page.setViewportSize(size);
}

// Every command the page sends is recorded; `fail_once` names commands whose
// first call fails with the given text (the others go to the test host).
export async function signed_in_page({ fail_once = {} } = {}) {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1360, height: 900 } });
  const page = await context.newPage();
  const called = [];
  const failing = { ...fail_once };
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    called.push({ command, args: route.request().postDataJSON() });
    if (failing[command] !== undefined) {
      const text = failing[command];
      delete failing[command];
      return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(text) });
    }
    return route.continue();
  });
  // The channel facets of the order pages, to pick one marketplace's orders.
  const facets = [];
  page.on("response", async (response) => {
    if (!response.url().endsWith("/ipc/get_orders_page") || !response.ok()) return;
    const reply = await response.json().catch(() => null);
    for (const facet of reply?.channels ?? []) facets.push(facet);
  });
  await page.addInitScript(() => localStorage.setItem("orderStatusFilter", "do_wyslania"));
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  await page.locator(".auth-card, nav .nav-account").first().waitFor();
  if (await page.locator(".auth-card").count()) {
    await page.getByLabel("E-mail").fill("demo@kartonix.test");
    await page.getByLabel("Hasło").fill("demo1234");
    await page.getByRole("button", { name: "Zaloguj się", exact: true }).click();
  }
  await page.locator("nav .nav-account").waitFor();
  return { context, page, called, facets, calls: (name) => called.filter((call) => call.command === name) };
}

let synchronised = false;
export async function synchronise(page) {
  if (synchronised) return;
  await page.locator(".ord-sync").click();
  await page.locator(".sync-summary-good").waitFor({ timeout: 60000 });
  synchronised = true;
}

// Shows the orders of one marketplace (of `status`): the channel filter as
// the orders view stores it, then the view opened again.
export async function show_marketplace(page, facets, marketplace, status) {
  await until(() => facets.some((facet) => facet.marketplace === marketplace), `a ${marketplace} channel among the orders`);
  const facet = facets.find((candidate) => candidate.marketplace === marketplace);
  await page.evaluate(
    ([value, bucket]) => {
      localStorage.setItem("orderChannelFilter", JSON.stringify([value]));
      localStorage.setItem("orderStatusFilter", bucket);
    },
    [`${marketplace}::${facet.accountName}`, status],
  );
  await page.getByRole("button", { name: "Integracje", exact: true }).click();
  await page.getByRole("button", { name: "Zamówienia", exact: true }).click();
  return facet.accountName;
}

// The first order to ship (other than the order `except`); a test that
// ships it moves it out of the list.
export async function open_next_order(page, except = null) {
  const row = page.locator(except === null ? "tr[data-order-id]" : `tr[data-order-id]:not([data-order-id="${except}"])`).first();
  await row.waitFor();
  const id = await row.getAttribute("data-order-id");
  await row.click();
  await page.locator(".od-history").waitFor();
  return { id: Number(id), form: page.locator("section.sf") };
}

// The dispatch buttons wait for the proposal and the delivery services.
export async function ready(form) {
  await form.getByRole("button", { name: "Nadaj bez druku" }).and(form.locator(":enabled")).waitFor();
}
