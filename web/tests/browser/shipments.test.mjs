// The shipments view in Debian's Chromium against the loopback test host
// and a real register (kx-web-seed sample: 240 orders of owner "seller-1",
// the sent ones with a tracked parcel). The account-server commands are
// answered by the test; every shipment command reaches the host. Checks
// that the key figures, the status counts, a status bucket, a carrier tile
// and a search agree with the backend for the same query, that a stored
// carrier no shipment has asks for nothing and shows the empty page, and
// that the details dialog opens. Saves screenshots to $KARTONIX_SHOTS
// (default /tmp/kx-shots).
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/shipments.test.mjs
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, no_seeder, polish_count, seeded_sample, start_host, until } from "./host.mjs";

const skip = no_seeder;
const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";

let host;
let browser;
let data_dir;

before(async () => {
  if (skip) return;
  data_dir = seeded_sample("kx-shipments-");
  host = await start_host({ data_dir });
  browser = await launch_browser(["--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"]);
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (data_dir) rmSync(data_dir, { recursive: true, force: true });
});

async function backend_page(query) {
  const response = await fetch(`${host.base}ipc/get_shipments_page`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Kartonix-Key": host.key, "X-Kartonix-Page": "shipments-test" },
    body: JSON.stringify({ query }),
  });
  assert.equal(response.status, 200);
  return response.json();
}

const SESSION = {
  server_is_logged_in: true,
  server_account_identity: { userId: "seller-1", email: "jan.kowalski@example.pl" },
  sync_account_tokens: null,
  get_integrations: [],
  get_current_user: { email: "jan.kowalski@example.pl" },
  get_allegro_accounts: { accounts: [] },
  get_inpost_integration: { connected: false },
  list_printers: [],
  run_retention_if_due: { orders: 0 },
  // The register's shipments are tracked by the marketplace: nothing to bring up to date here.
  sync_shipment_details: 0,
  // Allegro's side of the order details' shipment form (no Allegro stand-in here).
  get_delivery_proposal: { suggestedInput: null },
  get_delivery_services: [],
};

async function shipments_page(storage = {}) {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1000 } });
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem("kx-seeded")) return;
    sessionStorage.setItem("kx-seeded", "1");
    sessionStorage.setItem("view", "shipments");
    for (const [name, value] of Object.entries(entries)) localStorage.setItem(name, value);
  }, storage);
  const page = await context.newPage();
  const queries = [];
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    if (command in SESSION) return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(SESSION[command]) });
    if (command === "get_shipments_page") queries.push(route.request().postDataJSON().query);
    return route.continue();
  });
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  return { context, page, queries };
}

// The figures on screen once the page for `query` is shown.
async function shown(page) {
  await page.locator(".shp-table-card[aria-busy=false]").waitFor();
  const kpis = await page
    .locator(".kpi-item")
    .evaluateAll((items) =>
      Object.fromEntries(
        items.map((item) => [item.querySelector(".kpi-label").textContent, Number(item.querySelector(".kpi-value").textContent)]),
      ),
    );
  const counts = await page
    .locator(".shp-bucket")
    .evaluateAll((buttons) =>
      Object.fromEntries(buttons.map((button) => [button.dataset.status, Number(button.querySelector(".shp-bucket-count").textContent)])),
    );
  const count_line = await page.locator(".shp-count").innerText();
  const rows = await page.locator(".shp-row").count();
  return { kpis, counts, count_line, rows };
}

async function settle(page, queries, before) {
  await page.waitForFunction(() => document.querySelector(".shp-table-card")?.getAttribute("aria-busy") === "false");
  assert.ok(queries.length > before, "a new page was asked for");
  return queries.at(-1);
}

test("key figures, status counts, buckets, carriers and search agree with the backend", { skip }, async () => {
  const { context, page, queries } = await shipments_page();
  await page.locator(".shp-row").first().waitFor();
  let screen = await shown(page);
  let backend = await backend_page(queries.at(-1));
  assert.ok(backend.total > 20, `the sample has shipments (${backend.total})`);
  assert.deepEqual(screen.kpis, {
    "Nadane przesyłki": backend.totals.total,
    "W trasie": backend.totals.moving,
    "Czekają na odbiór": backend.totals.ready,
    Doręczone: backend.totals.delivered,
  });
  for (const status of ["CREATED", "IN_TRANSIT", "READY_FOR_PICKUP", "DELIVERED", "ISSUES", "ALL"])
    assert.equal(screen.counts[status], backend.statusCounts[status] ?? 0, status);
  assert.equal(screen.count_line, polish_count(backend.total, "przesyłka", "przesyłki", "przesyłek"));
  assert.equal(screen.rows, Math.min(20, backend.total));
  assert.equal(await page.locator(".shp-op-tile[data-tile=stale] .shp-op-count").innerText(), String(backend.totals.stale));
  // Tall enough for the whole page (it scrolls inside the frame).
  await page.setViewportSize({ width: 1440, height: 2300 });
  await page.screenshot({ path: join(SHOTS, "shipments.png") });
  await page.setViewportSize({ width: 1440, height: 1000 });

  // A status bucket: the rows and the count line are the backend's for it.
  let before = queries.length;
  await page.locator('.shp-bucket[data-status="IN_TRANSIT"]').click();
  let query = await settle(page, queries, before);
  assert.deepEqual(query, { page: 1, pageSize: 20, status: "IN_TRANSIT" });
  backend = await backend_page(query);
  screen = await shown(page);
  assert.equal(screen.count_line, polish_count(backend.total, "przesyłka", "przesyłki", "przesyłek"));
  assert.deepEqual(
    await page.locator(".shp-row").evaluateAll((rows) => rows.map((row) => row.dataset.shipmentKey)),
    backend.rows.map((row) => row.key),
  );
  assert.equal(await page.evaluate(() => localStorage.getItem("shipmentStatusFilter")), "IN_TRANSIT");

  // A carrier tile: its query holds the bucket carriers that resolve to it.
  before = queries.length;
  await page.locator(".kx-tile", { hasText: "InPost" }).first().click();
  query = await settle(page, queries, before);
  assert.ok(query.carriers?.length > 0 && query.carriers.every((carrier) => /inpost/i.test(carrier)), JSON.stringify(query));
  backend = await backend_page(query);
  screen = await shown(page);
  assert.equal(screen.count_line, polish_count(backend.total, "przesyłka", "przesyłki", "przesyłek"));
  assert.ok(backend.rows.every((row) => /inpost/i.test(row.carrierKey)));

  // A search, 250 ms after the last keystroke.
  const number = backend.rows[0].tracking;
  await page.locator(".shp-search").fill(number);
  await until(() => queries.at(-1)?.search === number, "the query with the search");
  await page.locator(".shp-table-card[aria-busy=false]").waitFor();
  query = queries.at(-1);
  assert.equal(await page.locator(".shp-row .shp-tracking").first().innerText(), number);
  assert.equal((await backend_page(query)).total, await page.locator(".shp-row").count());

  // The details of the row.
  await page.locator(".shp-row").first().click();
  const dialog = page.getByRole("dialog", { name: "Szczegóły przesyłki" });
  await dialog.getByText(number).first().waitFor();
  assert.equal(await dialog.locator(".kx-status-step").count(), 4);
  await page.screenshot({ path: join(SHOTS, "shipments_details.png") });
  await dialog.getByRole("button", { name: "Zamknij" }).last().click();
  await dialog.waitFor({ state: "detached" });

  // The row's order opens in the orders view, and back leads to the orders list.
  const order_number = "#" + backend.rows[0].order.externalOrderId.slice(0, 8).toUpperCase();
  await page.locator(".shp-row").first().getByRole("button", { name: "Otwórz zamówienie" }).click();
  await page.locator(".od-number", { hasText: order_number }).waitFor();
  assert.equal(await page.locator("nav .nav-item[aria-current=page]").innerText(), "Zamówienia");
  await page.getByRole("button", { name: "Wróć do zamówień" }).click();
  await page.locator(".ord-view").waitFor();
  await context.close();
});

test("a stored carrier that no shipment has asks for nothing and shows the empty page", { skip }, async () => {
  const { context, page, queries } = await shipments_page({ shipmentCourierFilter: "fedex", shipmentStatusFilter: "bogus" });
  await page.getByText("Brak nadanych przesyłek").waitFor();
  const query = queries.at(-1);
  assert.deepEqual(query.carriers, ["\u0000brak-dopasowania"]);
  assert.equal(query.status, undefined);
  assert.equal((await backend_page(query)).total, 0);
  assert.equal(await page.locator(".shp-row").count(), 0);
  // The status segment opened on "all" and its counts are those of every shipment.
  assert.equal(await page.locator('.shp-bucket[data-status="ALL"]').getAttribute("aria-checked"), "true");
  await context.close();
});

test("at 1,024 x 680 the shipments table shows its actions without scrolling sideways", { skip }, async () => {
  const { context, page } = await shipments_page();
  await page.setViewportSize({ width: 1024, height: 680 });
  await page.locator(".shp-row").first().waitFor();
  const [scroll_width, client_width] = await page.locator(".shp-table-scroll").evaluate((box) => [box.scrollWidth, box.clientWidth]);
  assert.ok(scroll_width <= client_width, `${scroll_width} > ${client_width}`);
  await page.locator(".shp-row").first().getByRole("button", { name: "Drukuj" }).waitFor();
  await context.close();
});
