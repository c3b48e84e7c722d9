// The orders view in Debian's Chromium against the loopback test host and a
// real register: a data folder seeded through the register's write path
// (kx-web-seed sample, 240 orders of owner "seller-1"). The account-server
// commands are answered by the test; every order command reaches the host.
// Checks that the bucket counts, totals and rows agree with the backend for
// the same filters, that a page past the end shows the page the backend
// served, and that the filters survive a reload.
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/orders.test.mjs
// The seeder is <build>/bench/web/kx-web-seed (or KARTONIX_SEED_BIN).
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, no_seeder, polish_count, seeded_sample, start_host, until } from "./host.mjs";

const skip = no_seeder;

let host;
let base = "";
let key = "";
let browser;
let data_dir;

before(async () => {
  if (skip) return;
  data_dir = seeded_sample("kx-orders-");
  host = await start_host({ data_dir });
  ({ base, key } = host);
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (data_dir) rmSync(data_dir, { recursive: true, force: true });
});

// The backend's own answer to a query, asked outside the page.
async function backend_page(query) {
  const response = await fetch(`${base}ipc/get_orders_page`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Kartonix-Key": key, "X-Kartonix-Page": "orders-test" },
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
};

// A signed-in page; `rewrite` may change the query of a page request before
// it reaches the host. Every query the page sent is in `queries`.
async function orders_page({ storage = {}, rewrite } = {}) {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 900 } });
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem("kx-seeded")) return;
    sessionStorage.setItem("kx-seeded", "1");
    for (const [name, value] of Object.entries(entries)) localStorage.setItem(name, value);
  }, storage);
  const page = await context.newPage();
  const queries = [];
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    if (command in SESSION) return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(SESSION[command]) });
    if (command === "get_orders_page") {
      const args = route.request().postDataJSON();
      queries.push(args.query);
      if (rewrite) return route.continue({ postData: JSON.stringify({ ...args, query: rewrite(args.query) }) });
    }
    return route.continue();
  });
  await page.route(/^https:\/\//, (route) => route.abort());
  await page.goto(`${base}#key=${encodeURIComponent(key)}`);
  await page.locator(".ord-view").waitFor();
  return { context, page, queries };
}

const shown_ids = (page) => page.locator(".ord-row").evaluateAll((rows) => rows.map((row) => Number(row.dataset.orderId)));
const bucket_counts = (page) =>
  page
    .locator(".ord-bucket")
    .evaluateAll((buttons) =>
      Object.fromEntries(buttons.map((button) => [button.dataset.bucket, Number(button.querySelector(".ord-bucket-count").textContent)])),
    );

// Waits until the page shows the rows of `reply`.
async function shows(page, reply) {
  const expected = reply.orders.map((order) => order.id);
  await page.waitForFunction(
    (ids) => JSON.stringify([...document.querySelectorAll(".ord-row")].map((row) => Number(row.dataset.orderId))) === JSON.stringify(ids),
    expected,
  );
}

test("bucket counts, totals and rows agree with the backend for each filter", { skip }, async () => {
  const { context, page, queries } = await orders_page();
  let reply = await backend_page({ page: 1, pageSize: 20, status: "do_wyslania" });
  await shows(page, reply);
  assert.deepEqual(queries[0], { page: 1, pageSize: 20, status: "do_wyslania" });
  const counts = await bucket_counts(page);
  for (const bucket of ["do_wyslania", "nieoplacone", "wyslane", "anulowane", "archiwum", "all"])
    assert.equal(counts[bucket], reply.statusCounts[bucket] ?? 0, bucket);
  assert.ok(counts.all === 240 && counts.do_wyslania > 0 && counts.archiwum > 0);
  assert.equal(await page.locator(".ord-count").innerText(), polish_count(reply.total, "zamówienie", "zamówienia", "zamówień"));

  for (const bucket of ["wyslane", "anulowane", "all"]) {
    await page.locator(`.ord-bucket[data-bucket="${bucket}"]`).click();
    reply = await backend_page({ page: 1, pageSize: 20, ...(bucket === "all" ? {} : { status: bucket }) });
    await shows(page, reply);
    assert.equal(await page.locator(".ord-count").innerText(), polish_count(reply.total, "zamówienie", "zamówienia", "zamówień"));
    if (bucket === "anulowane") {
      // A cancelled order: struck-through tag, grey payment marker titled with the status.
      assert.equal(await page.locator(".ord-tag-struck").count(), reply.orders.length);
      assert.equal(await page.locator(".ord-marker[title='Płatność: Anulowane']").count(), reply.orders.length);
    }
  }

  // A channel from the popover: counts follow the channel, the popover stays open.
  await page.locator(".kx-select-button").click();
  await page.locator(".kx-channel-entry", { hasText: "KubkiiSpolka" }).click();
  assert.equal(await page.locator(".kx-channel-list").count(), 1);
  await page.mouse.click(5, 5);
  reply = await backend_page({ page: 1, pageSize: 20, channels: ["allegro::KubkiiSpolka"] });
  await shows(page, reply);
  assert.deepEqual(queries.at(-1), { page: 1, pageSize: 20, channels: ["allegro::KubkiiSpolka"] });
  assert.equal((await bucket_counts(page)).all, reply.statusCounts.all);
  assert.match(await page.locator(".kx-select-button").innerText(), /Allegro · KubkiiSpolka/);

  // A carrier tile: its count is the sum of the backend's matching buckets.
  const dpd_expected = reply.carrierBuckets.filter((b) => b.carrier.toUpperCase() === "DPD").reduce((sum, b) => sum + b.count, 0);
  const tile = page.locator(".kx-tile", { hasText: "DPD" });
  assert.equal(Number(await tile.locator(".kx-count").innerText()), dpd_expected);
  await tile.click();
  reply = await backend_page({ page: 1, pageSize: 20, channels: ["allegro::KubkiiSpolka"], carriers: ["DPD"] });
  await shows(page, reply);
  assert.equal(reply.total, dpd_expected);
  assert.equal(await tile.getAttribute("aria-pressed"), "true");

  // The search reaches the backend once, trimmed, after the pause. The text
  // goes in as one change: typed key by key, one key held up longer than the
  // pause on a busy machine searched for a prefix ("Krak"); that the pause
  // gathers the keys of a typing is the view's unit tests' business.
  const before = queries.length;
  await page.locator(".ord-search input").fill(" Kraków ");
  reply = await backend_page({ page: 1, pageSize: 20, channels: ["allegro::KubkiiSpolka"], search: "Kraków", carriers: ["DPD"] });
  await shows(page, reply);
  await page.waitForTimeout(300);
  const searched = queries.slice(before).filter((query) => query.search !== undefined);
  assert.deepEqual(
    searched.map((query) => query.search),
    ["Kraków"],
  );
  await context.close();
});

test("a page past the end shows the page the backend served, without asking again", { skip }, async () => {
  let past_end = false;
  const { context, page, queries } = await orders_page({
    storage: { orderStatusFilter: "all" },
    rewrite: (query) => (past_end && query.page === 2 ? { ...query, page: 9 } : query),
  });
  await shows(page, await backend_page({ page: 1, pageSize: 20 }));
  await page.locator(".commerce-pager-size select").selectOption("100");
  await shows(page, await backend_page({ page: 1, pageSize: 100 }));
  past_end = true;
  await page.getByRole("button", { name: "Następna strona" }).click();
  const last = await backend_page({ page: 9, pageSize: 100 });
  assert.equal(last.page, 3);
  await shows(page, last);
  assert.equal(await page.locator(".commerce-pager-pages").innerText(), "3 / 3");
  assert.equal(await page.locator(".commerce-pager-info").innerText(), "Wyświetlanie 201–240 z 240");
  assert.ok(await page.getByRole("button", { name: "Następna strona" }).isDisabled());
  await page.waitForTimeout(200);
  assert.deepEqual(queries.at(-1), { page: 2, pageSize: 100 });
  await context.close();
});

test("filters survive a reload; a plain-text channel selects that one channel", { skip }, async () => {
  const { context, page, queries } = await orders_page({
    storage: { orderStatusFilter: "no-such-bucket", orderChannelFilter: "allegro::Ceramika_Bolek" },
  });
  await shows(page, await backend_page({ page: 1, pageSize: 20, status: "do_wyslania", channels: ["allegro::Ceramika_Bolek"] }));
  assert.equal(await page.locator(".ord-bucket.active").getAttribute("data-bucket"), "do_wyslania");

  await page.locator('.ord-bucket[data-bucket="wyslane"]').click();
  await page.locator(".kx-select-button").click();
  await page.locator(".kx-channel-entry", { hasText: "ceramika-bolek" }).click();
  await page.mouse.click(5, 5);
  await page.locator(".kx-tile", { hasText: "InPost" }).click();
  await page.locator(".ord-head-button").click();
  await page.getByRole("switch", { name: /Faktura/ }).click();
  await page.mouse.click(5, 5);
  const expected = {
    page: 1,
    pageSize: 20,
    status: "wyslane",
    channels: ["allegro::Ceramika_Bolek", "erli::ceramika-bolek"],
    carriers: ["INPOST"],
  };
  await shows(page, await backend_page(expected));
  const stored = await page.evaluate(() =>
    ["orderStatusFilter", "orderChannelFilter", "orderCourierFilter", "orderIconCols"].map((k) => localStorage.getItem(k)),
  );
  assert.deepEqual(stored, [
    "wyslane",
    '["allegro::Ceramika_Bolek","erli::ceramika-bolek"]',
    "inpost",
    '{"paid":true,"shipment":true,"invoice":false}',
  ]);

  const sent = queries.length;
  await page.reload();
  await page.locator(".ord-view").waitFor();
  await shows(page, await backend_page(expected));
  assert.deepEqual(queries[sent], expected);
  assert.equal(await page.locator(".ord-bucket.active").getAttribute("data-bucket"), "wyslane");
  assert.match(await page.locator(".kx-select-button").innerText(), /Konta: 2/);
  assert.equal(
    await page
      .locator('.kx-tile[aria-pressed="true"]')
      .innerText()
      .then((text) => text.replace(/\s+/g, " ").trim()),
    `InPost ${await page.locator('.kx-tile[aria-pressed="true"] .kx-count').innerText()}`,
  );
  assert.equal(await page.locator(".ord-row").first().locator(".ord-marker").count(), 2);
  await context.close();
});

test("a selected carrier and channel stay on screen at 0 orders and can be cleared", { skip }, async () => {
  const { context, page, queries } = await orders_page({ storage: { orderStatusFilter: "all" } });
  await shows(page, await backend_page({ page: 1, pageSize: 20 }));
  await page.locator(".kx-select-button").click();
  await page.locator(".kx-channel-entry", { hasText: "KubkiiSpolka" }).click();
  await page.mouse.click(5, 5);
  await page.locator(".kx-tile", { hasText: "DPD" }).click();
  await shows(page, await backend_page({ page: 1, pageSize: 20, channels: ["allegro::KubkiiSpolka"], carriers: ["DPD"] }));

  // A search nothing matches: the backend no longer names the carrier, yet
  // it still filters, so its tile stays, pressed, with its 0; the channel
  // stays named on its button.
  await page.locator(".ord-search input").fill("nic-takiego-nie-ma");
  const none = { page: 1, pageSize: 20, channels: ["allegro::KubkiiSpolka"], search: "nic-takiego-nie-ma", carriers: ["DPD"] };
  const reply = await backend_page(none);
  assert.equal(reply.total, 0);
  assert.equal(reply.carrierBuckets.length, 0);
  await page.locator(".ord-count", { hasText: "0 zamówień" }).waitFor();
  const dpd = page.locator(".kx-tile", { hasText: "DPD" });
  assert.equal(await dpd.getAttribute("aria-pressed"), "true");
  assert.equal(await dpd.locator(".kx-count").innerText(), "0");
  assert.match(await page.locator(".kx-select-button").innerText(), /Allegro · KubkiiSpolka/);
  if (process.env.KARTONIX_SHOTS) await page.screenshot({ path: join(process.env.KARTONIX_SHOTS, "orders-filters-at-zero.png") });

  // Each can be cleared where it shows.
  await page.locator(".kx-carrier-tiles").getByRole("button", { name: "Wyczyść filtr" }).click();
  await page.waitForFunction(() => !document.querySelector('.kx-tile[aria-pressed="true"]')?.textContent?.includes("DPD"));
  await page.getByRole("button", { name: "Wyczyść filtr" }).click();
  await page.locator(".kx-select-button", { hasText: "Wszystkie" }).waitFor();
  const last = { page: 1, pageSize: 20, search: "nic-takiego-nie-ma" };
  await until(() => JSON.stringify(queries.at(-1)) === JSON.stringify(last), "the query without carrier and channel");
  await page.locator('.kx-tile[aria-pressed="true"]', { hasText: "Wszystkie" }).waitFor();
  await context.close();
});
