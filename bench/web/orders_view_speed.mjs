// Speed of the orders view in Chromium against the test host on the
// 100,000-order register of the orders benchmark (owner "owner-a"):
// switching status buckets and paging, from the click to the new page on
// screen. Target: within 150 ms. Also prints the compressed size of the
// main script chunk (target: under 300 KB). Run by hand:
//   cmake --build build --target kartonix kx_web_seed
//   KARTONIX_BIN=build/src/shell/kartonix node bench/web/orders_view_speed.mjs [data folder]
// Without a data folder a temporary one is seeded (kx-web-seed bench) and
// removed afterwards.
//
// Two figures per action:
//   in page  the click event to the end of the first frame drawn after the table holds the
//            new rows (performance.now() inside the page);
//   driver   Playwright's wall time from the click command to its wait for
//            the new rows returning (adds the driver's round trips).
import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { brotliCompressSync, constants, gzipSync } from "node:zlib";
import { signed_in_page, start_browser, start_host } from "./harness.mjs";

const binary = process.env.KARTONIX_BIN;
if (!binary) throw new Error("set KARTONIX_BIN to the kartonix binary");
const build = join(dirname(binary), "../..");

// The main chunk: the script that index.html loads.
function chunk_sizes() {
  const dist = join(dirname(binary), "dist");
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const src = /<script[^>]+src="\/?([^"]+)"/.exec(html)[1];
  const bytes = readFileSync(join(dist, src));
  const brotli = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  return { src, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length, brotli };
}

let data_dir = process.argv[2];
const temporary = !data_dir;
if (temporary) {
  data_dir = mkdtempSync(join(tmpdir(), "kx-web-speed-"));
  const seeder = process.env.KARTONIX_SEED_BIN ?? join(build, "bench/web/kx-web-seed");
  const started = Date.now();
  const seeded = spawnSync(seeder, ["bench", data_dir, "100000"], { encoding: "utf8" });
  if (seeded.status !== 0) throw new Error(`seeding failed: ${seeded.stderr}`);
  console.log(`${seeded.stdout.trim()} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

// In the page: click `selector`, resolve with the milliseconds to the first
// frame after the row ids changed, and the part of them after the reply of
// get_orders_page had arrived (its resource timing's responseEnd).
async function timed_click(page, selector) {
  const driver_start = Date.now();
  const { in_page, after_reply } = await page.evaluate(
    (selector) =>
      new Promise((resolve, reject) => {
        const ids = () => [...document.querySelectorAll(".ord-row")].map((row) => row.dataset.orderId).join(",");
        const before = ids();
        const target = document.querySelector(selector);
        if (!target || target.disabled) return reject(new Error(`no enabled ${selector}`));
        // The buffer holds 250 entries; cleared, it holds this click's only.
        performance.clearResourceTimings();
        const start = performance.now();
        const observer = new MutationObserver(() => {
          if (ids() === before) return;
          observer.disconnect();
          kx_after_frame(() => {
            const end = performance.now();
            const reply = performance.getEntriesByType("resource").filter((entry) => entry.name.includes("/ipc/get_orders_page")).at(-1);
            resolve({ in_page: end - start, after_reply: reply ? end - reply.responseEnd : NaN });
          });
        });
        // The rows of a page are reused for the next one: their ids change in place.
        observer.observe(document.querySelector(".ord-table-card"), { childList: true, subtree: true, attributes: true, attributeFilter: ["data-order-id"] });
        setTimeout(() => reject(new Error(`no new rows after ${selector}`)), 5000);
        target.click();
      }),
    selector,
  );
  return { in_page, after_reply, driver: Date.now() - driver_start };
}

// The same through Playwright's own click and wait, as a user-level figure.
async function driver_click(page, selector) {
  const before = await page.locator(".ord-row").evaluateAll((rows) => rows.map((row) => row.dataset.orderId).join(","));
  const start = Date.now();
  await page.locator(selector).click();
  await page.waitForFunction(
    (before) => [...document.querySelectorAll(".ord-row")].map((row) => row.dataset.orderId).join(",") !== before,
    before,
    { polling: "raf" },
  );
  return Date.now() - start;
}

// `note`: the figure's target or what it is the floor of.
function summary(name, values, note = "") {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `${name.padEnd(38)} n=${String(values.length).padStart(3)}  median ${at(0.5).toFixed(1).padStart(6)} ms  p90 ${at(0.9).toFixed(1).padStart(6)} ms  max ${sorted.at(-1).toFixed(1).padStart(6)} ms${note ? `  ${note}` : ""}`;
}

const BUCKETS = ["nieoplacone", "wyslane", "anulowane", "archiwum", "all", "do_wyslania"];
const host = await start_host(binary, data_dir);
const browser = await start_browser();
try {
  const { page } = await signed_in_page(browser, host, { owner: "owner-a", storage: { orderStatusFilter: "do_wyslania" } });
  await page.locator(".ord-row").first().waitFor({ timeout: 60000 });
  await page.waitForTimeout(500);
  const figures = { bucket_in_page: [], bucket_driver: [], bucket_playwright: [], page_in_page: [], page_driver: [], page_playwright: [], page100_in_page: [], page100_after_reply: [] };
  const bucket = (name) => `.ord-bucket[data-bucket="${name}"]`;
  const next = 'button[aria-label="Następna strona"]';
  // A warm-up round, not counted.
  for (const name of BUCKETS) await timed_click(page, bucket(name));
  for (let round = 0; round < 4; round++) {
    for (const name of BUCKETS) {
      const { in_page, driver } = await timed_click(page, bucket(name));
      figures.bucket_in_page.push(in_page);
      figures.bucket_driver.push(driver);
    }
  }
  for (let round = 0; round < 2; round++) for (const name of BUCKETS) figures.bucket_playwright.push(await driver_click(page, bucket(name)));
  for (const name of ["all", "archiwum", "wyslane"]) {
    await page.locator(bucket(name)).click();
    await page.waitForTimeout(400);
    for (let step = 0; step < 8; step++) {
      const { in_page, driver } = await timed_click(page, next);
      figures.page_in_page.push(in_page);
      figures.page_driver.push(driver);
    }
    for (let step = 0; step < 4; step++) figures.page_playwright.push(await driver_click(page, next));
  }
  await page.locator(".commerce-pager-size select").selectOption("100");
  await page.waitForTimeout(400);
  for (let step = 0; step < 8; step++) {
    const { in_page, after_reply } = await timed_click(page, next);
    figures.page100_in_page.push(in_page);
    figures.page100_after_reply.push(after_reply);
  }

  // The host's share: the same queries asked from here, without a browser.
  const host_reply = async (query) => {
    const started = performance.now();
    const response = await fetch(`${host.base}ipc/get_orders_page`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "Accept-Encoding": "gzip", "X-Kartonix-Key": host.key, "X-Kartonix-Page": "speed" },
      body: JSON.stringify({ query }),
    });
    await response.text();
    return performance.now() - started;
  };
  const host_bucket = [], host_page = [];
  for (let round = 0; round < 4; round++)
    for (const name of BUCKETS) host_bucket.push(await host_reply({ page: 1, pageSize: 20, ...(name === "all" ? {} : { status: name }) }));
  for (let number = 2; number < 26; number++) host_page.push(await host_reply({ page: number, pageSize: 20, status: "archiwum" }));
  const host_page100 = [];
  for (let round = 0; round < 3; round++)
    // The pages the view was timed on: the size change went back to page 1
    // of the last bucket of the paging above.
    for (let number = 2; number <= 9; number++) host_page100.push(await host_reply({ page: number, pageSize: 100, status: "wyslane" }));

  console.log("orders view on 100,000 orders (owner-a holds 50,000), page size 20 unless noted:");
  console.log(summary("bucket switch, in page", figures.bucket_in_page));
  console.log(summary("bucket switch, driver evaluate", figures.bucket_driver));
  console.log(summary("bucket switch, Playwright click", figures.bucket_playwright));
  console.log(summary("next page, in page", figures.page_in_page));
  console.log(summary("next page, driver evaluate", figures.page_driver));
  console.log(summary("next page, Playwright click", figures.page_playwright));
  console.log(summary("next page of 100 rows, in page", figures.page100_in_page, "target < 150 ms"));
  console.log(summary("next page of 100 rows, after the reply", figures.page100_after_reply, "the page's own share"));
  console.log(summary("host reply alone, bucket page", host_bucket));
  console.log(summary("host reply alone, next page", host_page));
  console.log(summary("host reply alone, page of 100 rows", host_page100, "floor of the 100-row page"));
  console.log(`load average while measured: ${(await import("node:os")).loadavg().map((value) => value.toFixed(1)).join(" ")} on ${(await import("node:os")).cpus().length} CPUs`);
} finally {
  await browser.close();
  await host.stop();
  if (temporary) rmSync(data_dir, { recursive: true, force: true });
}
const sizes = chunk_sizes();
console.log(`main script chunk ${sizes.src}: ${(sizes.raw / 1024).toFixed(1)} KB, gzip ${(sizes.gzip / 1024).toFixed(1)} KB, Brotli ${(sizes.brotli / 1024).toFixed(1)} KB (target < 300 KB compressed)`);
