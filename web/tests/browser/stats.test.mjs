// The statistics view in Debian's Chromium against the loopback test host:
// a register seeded through its write path (kx-web-seed stats: orders of
// the last 89 days in PLN, EUR, CZK and SEK) and the national bank's
// stand-in for the rates (EUR 4.2618, CZK 0.1737, no SEK). The account-server
// commands are answered by the test. Checks the headline revenue against a
// sum made here from the backend's own buckets, SEK named as left out with
// its amount, the switch to EUR as a ratio of the rates, a drawn chart line,
// the hover tip, the filter panel (closing on an outside press), the
// breakdown, the top products and the low-stock warning. Polish screenshots
// go to $KARTONIX_SHOTS.
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/stats.test.mjs
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { spawnSync } from "node:child_process";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { backend_caller, launch_browser, no_seeder, seeder, standins_binary, start_host, start_standins, stop_process } from "./host.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";
const skip = no_seeder || (!existsSync(standins_binary()) && `no stand-ins at ${standins_binary()} (build target kartonix-standins)`);

let standins;
let host;
let browser;
let data_dir;

before(async () => {
  if (skip) return;
  data_dir = mkdtempSync(join(tmpdir(), "kx-stats-"));
  const seeded = spawnSync(seeder, ["stats", data_dir], { encoding: "utf8" });
  assert.equal(seeded.status, 0, seeded.stderr);
  let env;
  ({ child: standins, env } = await start_standins());
  host = await start_host({ data_dir, env: { KARTONIX_NBP_API_URL: env.KARTONIX_NBP_API_URL } });
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (data_dir) rmSync(data_dir, { recursive: true, force: true });
});

// A command answered by the host itself, outside the page.
const backend = (command, args) => backend_caller(host, "stats-test")(command, args);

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

// "12 345,67 zł" / "2 896,44 EUR" as a number.
const amount_of = (text) => Number(text.replace(/[^\d,-]/g, "").replace(",", "."));

async function stats_page() {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1000 } });
  const page = await context.newPage();
  await page.route("**/ipc/*", (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    if (command in SESSION) return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(SESSION[command]) });
    return route.continue();
  });
  await page.route(/^https:\/\//, (route) => route.abort());
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  await page.getByRole("button", { name: "Dashboard", exact: true }).first().click();
  const view = page.locator("[data-view=stats]");
  await view.locator(".dash-top-row").first().waitFor();
  return { context, page, view };
}

test("revenue in PLN and EUR from the register's buckets and the bank's rates", { skip }, async () => {
  // The seeder holds the period steady: every order is a day old or more.
  await backend("set_current_user", { userId: "seller-1", email: null });
  const stats = await backend("get_dashboard_stats", { days: 30 });
  const fx = await backend("get_fx_rates");
  assert.equal(fx.rates.EUR, 4.2618);
  assert.equal(fx.rates.CZK, 0.1737);
  assert.equal(fx.rates.SEK, undefined);
  const current = stats.buckets.filter((bucket) => bucket.day >= stats.rangeStart);
  const sum = (code) => current.filter((bucket) => bucket.currency === code).reduce((total, bucket) => total + bucket.revenue, 0);
  const pln = sum("PLN") + sum("EUR") * 4.2618 + sum("CZK") * 0.1737;
  const sek = sum("SEK");
  assert.ok(sum("PLN") > 0 && sum("EUR") > 0 && sum("CZK") > 0 && sek > 0, "the seed holds every currency in the period");

  const { context, page, view } = await stats_page();
  try {
    const revenue = view.locator("[data-metric=revenue] .dash-metric-value");
    await view.locator(".dash-currency select").selectOption("PLN");
    // The left-out line shows once the rates have come: SEK never converts.
    await view.locator(".dash-unconverted").waitFor();
    assert.ok(Math.abs(amount_of(await revenue.innerText()) - pln) < 0.006, `${await revenue.innerText()} against ${pln}`);
    const left_out = await view.locator(".dash-unconverted").innerText();
    assert.match(left_out, /^Bez kursu wymiany — nie wliczono: /);
    assert.match(left_out, /SEK$/);
    assert.ok(Math.abs(amount_of(left_out.split(": ")[1]) - sek) < 0.006, left_out);
    assert.equal(await view.locator(".dash-low-stock").innerText(), "Niski stan: 2 produkty wymagają uzupełnienia — sprawdź Magazyn.");

    // The chart: 30 points, not all on the baseline.
    const line = await view.locator(".dash-line").getAttribute("d");
    const points = [...line.matchAll(/[ML](\d+),(\d+)/g)].map((match) => ({ x: Number(match[1]), y: Number(match[2]) }));
    assert.equal(points.length, 30);
    assert.ok(points.some((point) => point.y < 150) && points.every((point) => point.y >= 12 && point.y <= 150), line);
    assert.ok((await view.locator(".dash-breakdown-row").count()) >= 2);
    const top = await view.locator(".dash-top-row").count();
    assert.ok(top >= 1 && top <= 5);
    await view.locator(".dash-band").nth(20).hover();
    await view.locator(".dash-tip").waitFor();
    await page.screenshot({ path: join(SHOTS, "stats_pl.png"), fullPage: true });

    await view.locator(".dash-currency select").selectOption("EUR");
    await page.waitForFunction(() => /EUR/.test(document.querySelector("[data-metric=revenue] .dash-metric-value")?.textContent ?? ""));
    assert.ok(
      Math.abs(amount_of(await revenue.innerText()) - pln / 4.2618) < 0.006,
      `${await revenue.innerText()} against ${pln / 4.2618}`,
    );
    assert.equal(await page.evaluate(() => localStorage.getItem("dashCurrency")), "EUR");
  } finally {
    await context.close();
  }
});

test("the filter panel narrows to one channel and closes on an outside press", { skip }, async () => {
  const { context, page, view } = await stats_page();
  try {
    const orders = view.locator("[data-metric=orders] .dash-metric-value");
    const all = amount_of(await orders.innerText());
    await view.getByRole("button", { name: "Filtry" }).click();
    const panel = view.locator(".dash-filter-panel");
    await panel.getByRole("checkbox", { name: /Erli/ }).check();
    await view.getByRole("button", { name: /Filtry\s*1/ }).waitFor();
    const erli = Number((await panel.locator(".dash-facet", { hasText: "Erli" }).locator(".dash-facet-count").innerText()).trim());
    assert.ok(erli > 0 && erli < all);
    await page.waitForFunction((n) => document.querySelector("[data-metric=orders] .dash-metric-value")?.textContent === String(n), erli);
    await page.screenshot({ path: join(SHOTS, "stats_filters_pl.png"), fullPage: true });
    await view.locator(".commerce-title").click();
    await panel.waitFor({ state: "detached" });
    // At the smallest window the controls still fit beside the title.
    await page.setViewportSize({ width: 1024, height: 680 });
    const controls = await view.locator(".dash-controls").boundingBox();
    assert.ok(controls.x + controls.width <= 1024, JSON.stringify(controls));
    await page.screenshot({ path: join(SHOTS, "stats_1024_pl.png") });
  } finally {
    await context.close();
  }
});
