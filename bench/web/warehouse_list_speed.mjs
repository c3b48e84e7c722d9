// Speed of the warehouse's product list in Chromium against the test host
// on a register of 20,000 stock products of one owner, made here through
// the application's own import command (stock_import_offers). The list is
// filtered in the page over every loaded row, so a filter switch sends no
// command: it is timed from the click to the end of the first frame drawn after the table
// shows the new rows. The list's load is timed from the moment the page
// sends stock_list_products (its resource timing) to the end of the first frame drawn after
// the table shows its rows. Target: under 150 ms. Beside them the floors,
// in the same runs: for the switch, a bare loop over the same 20,000 rows
// in the page keeping the filter's rows; for the load, the host's reply to
// the same command asked from here without a browser.
// Run by hand:
//   cmake --build build --target kartonix
//   KARTONIX_BIN=build/src/shell/kartonix node bench/web/warehouse_list_speed.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { signed_in_page, start_browser, start_host } from "./harness.mjs";

const binary = process.env.KARTONIX_BIN;
if (!binary) throw new Error("set KARTONIX_BIN to the kartonix binary");
const PRODUCTS = Number(process.env.KARTONIX_BENCH_PRODUCTS ?? 20_000);
const data_dir = mkdtempSync(join(tmpdir(), "kx-web-stock-"));

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
function summary(name, values, note = "") {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `${name.padEnd(34)} n=${String(values.length).padStart(3)}  median ${median(values).toFixed(1).padStart(6)} ms  p90 ${at(0.9).toFixed(1).padStart(6)} ms  max ${sorted.at(-1).toFixed(1).padStart(6)} ms${note ? `  ${note}` : ""}`;
}

const WORDS = ["Kubek", "Talerz", "Miska", "Dzbanek", "Wazon", "Spodek", "Filiżanka", "Misa", "Półmisek", "Czajnik"];
const COLOURS = ["biały", "grafitowy", "błękitny", "zielony", "kremowy", "czerwony", "żółty", "czarny"];
// Stock 0 for every 9th (out), 1..4 for every 7th (low under the default 5).
const item = (n) => ({
  offerId: `B${100000 + n}`,
  marketplace: "allegro",
  account: null,
  name: `${WORDS[n % WORDS.length]} ${COLOURS[n % COLOURS.length]} ${n}`,
  imageUrl: null,
  sku: `BEN-${String(n).padStart(6, "0")}`,
  ean: `590${String(1000000000 + n).slice(0, 10)}`,
  qty: n % 9 === 0 ? 0 : n % 7 === 0 ? 1 + (n % 4) : 10 + (n % 90),
  unitValue: `${5 + (n % 50)},${String(n % 100).padStart(2, "0")}`,
});

async function ipc(host, command, args) {
  const started = performance.now();
  const response = await fetch(`${host.base}ipc/${command}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", "Accept-Encoding": "gzip", "X-Kartonix-Key": host.key, "X-Kartonix-Page": "speed" },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${command}: ${response.status} ${text.slice(0, 200)}`);
  return { ms: performance.now() - started, body: text };
}

// Clicks the filter tab and resolves with the time to the end of the first frame drawn after
// the table's rows changed.
function timed_filter(page, filter) {
  return page.evaluate(
    (filter) =>
      new Promise((resolve, reject) => {
        const table = document.querySelector(".wh-table tbody");
        const shown = () => [...table.querySelectorAll(".wh-row")].map((row) => row.dataset.productId).join(",");
        const before = shown();
        const target = document.querySelector(`.wh-filter-tab[data-filter="${filter}"]`);
        if (!target) return reject(new Error(`no filter ${filter}`));
        const observer = new MutationObserver(() => {
          if (shown() === before) return;
          observer.disconnect();
          kx_after_frame(() => resolve(performance.now() - started));
        });
        observer.observe(table, { childList: true, subtree: true, characterData: true });
        setTimeout(() => reject(new Error(`no new rows after ${filter}`)), 10000);
        const started = performance.now();
        target.click();
      }),
    filter,
  );
}

// The floor of a switch: the bare keep-loop over the loaded rows.
function bare_filter(page, rows_json, filter) {
  return page.evaluate(
    ({ rows_json, filter }) => {
      const rows = (window.__kx_rows ??= JSON.parse(rows_json));
      const keep = {
        all: (row) => !row.archived,
        low: (row) => !row.archived && row.low,
        out: (row) => !row.archived && row.out,
        unplaced: (row) => !row.archived && row.unplacedQty > 0,
        archived: (row) => row.archived,
      }[filter];
      const started = performance.now();
      const kept = [];
      for (const row of rows) if (keep(row)) kept.push(row);
      const slice = kept.slice(0, 20);
      return performance.now() - started + slice.length * 0;
    },
    { rows_json, filter },
  );
}

// Reloads the page and resolves with the time from the list command's send
// to the end of the first frame drawn after the table shows rows.
async function timed_load(page) {
  await page.reload();
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const done = () => {
          const rows = document.querySelectorAll(".wh-table .wh-row").length;
          if (rows === 0) return false;
          kx_after_frame(() => {
            const end = performance.now();
            const sent = performance.getEntriesByType("resource").filter((entry) => entry.name.includes("/ipc/stock_list_products")).at(-1);
            if (!sent) return reject(new Error("no stock_list_products request"));
            resolve({ from_send: end - sent.startTime, after_reply: end - sent.responseEnd });
          });
          return true;
        };
        if (done()) return;
        const observer = new MutationObserver(() => done() && observer.disconnect());
        observer.observe(document.body, { childList: true, subtree: true });
        setTimeout(() => reject(new Error("no rows")), 30000);
      }),
  );
}

const host = await start_host(binary, data_dir);
const browser = await start_browser();
try {
  const { page } = await signed_in_page(browser, host, { owner: "owner-w" });
  // The owner is set by the page's sign-in; then the register is filled.
  await page.locator("nav .nav-account").waitFor({ timeout: 60000 });
  const made = await ipc(host, "stock_import_offers", { items: Array.from({ length: PRODUCTS }, (_, n) => item(n)) });
  console.log(`made ${PRODUCTS} products in ${(made.ms / 1000).toFixed(1)} s: ${made.body}`);
  await page.evaluate(() => sessionStorage.setItem("view", "magazyn"));
  await page.reload();
  await page.locator(".wh-row").first().waitFor({ timeout: 120000 });

  const FILTERS = ["low", "out", "unplaced", "all", "archived", "all"];
  const figures = { filter: [], bare: [], load: [], load_after: [], host: [], parse: [] };
  const rows_json = (await ipc(host, "stock_list_products", { includeArchived: true })).body;
  for (const name of FILTERS) await timed_filter(page, name).catch(() => 0);
  for (let round = 0; round < 5; round++)
    for (const name of ["low", "out", "all", "unplaced", "all"]) {
      figures.filter.push(await timed_filter(page, name));
      figures.bare.push(await bare_filter(page, rows_json, name));
    }
  for (let round = 0; round < 7; round++) {
    const { from_send, after_reply } = await timed_load(page);
    figures.load.push(from_send);
    figures.load_after.push(after_reply);
    figures.host.push((await ipc(host, "stock_list_products", { includeArchived: true })).ms);
    figures.parse.push(
      await page.evaluate((text) => {
        const started = performance.now();
        JSON.parse(text);
        return performance.now() - started;
      }, rows_json),
    );
  }

  console.log(`warehouse product list on ${PRODUCTS} products of owner-w, page size 20:`);
  console.log(summary("filter switch, from the click", figures.filter, "target < 150 ms"));
  console.log(summary("bare keep-loop over the rows", figures.bare, "floor"));
  console.log(summary("list load, from send", figures.load, "target < 150 ms"));
  console.log(summary("list load, after the reply", figures.load_after, "the page's own share"));
  console.log(summary("host reply alone, the list", figures.host, "floor"));
  console.log(summary("the reply's JSON parse in the page", figures.parse, "floor of the page's share"));
  console.log(`the reply: ${(rows_json.length / 1e6).toFixed(1)} MB of JSON`);
  console.log(
    `ratios (medians): switch / bare loop ${(median(figures.filter) / Math.max(0.01, median(figures.bare))).toFixed(1)}, load / host reply ${(median(figures.load) / median(figures.host)).toFixed(2)}`,
  );
  console.log(`load average while measured: ${loadavg().map((value) => value.toFixed(1)).join(" ")} on ${cpus().length} CPUs`);
} finally {
  await browser.close();
  await host.stop();
  rmSync(data_dir, { recursive: true, force: true });
}
