// Speed of the shipments view in Chromium against the test host on a
// generated register of about 100,000 shipments of one owner (kx-web-seed
// bench with 200,000 orders, owner "owner-a"): switching status buckets
// and paging, from the click to the new page on screen. Target: within
// 150 ms, as the orders view. Beside it the floor: the host's reply to the
// same queries asked from here without a browser (the page statement's own
// time, which bounds the figure). Run by hand:
//   cmake --build build --target kartonix kx_web_seed
//   KARTONIX_BIN=build/src/shell/kartonix node bench/web/shipments_view_speed.mjs [data folder]
// Without a data folder a temporary one is seeded and removed afterwards.
//
//   in page      the click event to the end of the first frame drawn after the table holds
//                the new page (performance.now() inside the page);
//   after reply  the part of it after the reply of get_shipments_page arrived.
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { signed_in_page, start_browser, start_host } from "./harness.mjs";

const binary = process.env.KARTONIX_BIN;
if (!binary) throw new Error("set KARTONIX_BIN to the kartonix binary");
const build = join(dirname(binary), "../..");
const ORDERS = Number(process.env.KARTONIX_BENCH_ORDERS ?? 200_000);

let data_dir = process.argv[2];
const temporary = !data_dir;
if (temporary) {
  data_dir = mkdtempSync(join(tmpdir(), "kx-web-shipments-"));
  const seeder = process.env.KARTONIX_SEED_BIN ?? join(build, "bench/web/kx-web-seed");
  const started = Date.now();
  const seeded = spawnSync(seeder, ["bench", data_dir, String(ORDERS)], { encoding: "utf8" });
  if (seeded.status !== 0) throw new Error(`seeding failed: ${seeded.stderr}`);
  console.log(`${seeded.stdout.trim()} in ${((Date.now() - started) / 1000).toFixed(1)} s`);
}

// In the page: click `selector`, resolve with the milliseconds to the first
// frame after the table is shown again (not busy) with other rows or
// another count line, and the part of them after the reply had arrived.
async function timed_click(page, selector) {
  return page.evaluate(
    (selector) =>
      new Promise((resolve, reject) => {
        const card = document.querySelector(".shp-table-card");
        const shown = () => `${document.querySelector(".shp-count")?.textContent}|${[...document.querySelectorAll(".shp-row")].map((row) => row.dataset.shipmentKey).join(",")}`;
        const before = shown();
        const target = document.querySelector(selector);
        if (!target || target.disabled) return reject(new Error(`no enabled ${selector}`));
        performance.clearResourceTimings();
        const start = performance.now();
        const observer = new MutationObserver(() => {
          if (card.getAttribute("aria-busy") !== "false" || shown() === before) return;
          observer.disconnect();
          kx_after_frame(() => {
            const end = performance.now();
            const reply = performance.getEntriesByType("resource").filter((entry) => entry.name.includes("/ipc/get_shipments_page")).at(-1);
            resolve({ in_page: end - start, after_reply: reply ? end - reply.responseEnd : NaN });
          });
        });
        observer.observe(card, { childList: true, subtree: true, attributes: true });
        setTimeout(() => reject(new Error(`no new rows after ${selector}`)), 10000);
        target.click();
      }),
    selector,
  );
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
function summary(name, values, note = "") {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `${name.padEnd(40)} n=${String(values.length).padStart(3)}  median ${median(values).toFixed(1).padStart(6)} ms  p90 ${at(0.9).toFixed(1).padStart(6)} ms  max ${sorted.at(-1).toFixed(1).padStart(6)} ms${note ? `  ${note}` : ""}`;
}

const STATUSES = ["CREATED", "IN_TRANSIT", "READY_FOR_PICKUP", "DELIVERED", "ISSUES", "ALL"];
const host = await start_host(binary, data_dir);
const browser = await start_browser();
try {
  const { page } = await signed_in_page(browser, host, { owner: "owner-a", storage: { shipmentStatusFilter: "ALL" } });
  // The generated shipments are not Allegro's: nothing to bring up to date.
  await page.route("**/ipc/sync_shipment_details", (route) => route.fulfill({ status: 200, contentType: "application/json", body: "0" }));
  await page.evaluate(() => sessionStorage.setItem("view", "shipments"));
  await page.reload();
  await page.locator(".shp-row").first().waitFor({ timeout: 120000 });
  const total = await page.locator(".shp-count").innerText();
  const figures = { status: [], status_after: [], page: [], page_after: [], page100: [], page100_after: [] };
  const bucket = (name) => `.shp-bucket[data-status="${name}"]`;
  const next = 'button[aria-label="Następna strona"]';
  for (const name of STATUSES) await timed_click(page, bucket(name));  // warm-up
  for (let round = 0; round < 4; round++)
    for (const name of STATUSES) {
      const { in_page, after_reply } = await timed_click(page, bucket(name));
      figures.status.push(in_page);
      figures.status_after.push(after_reply);
    }
  for (const name of ["DELIVERED", "IN_TRANSIT", "ALL"]) {
    await timed_click(page, bucket(name));
    for (let step = 0; step < 8; step++) {
      const { in_page, after_reply } = await timed_click(page, next);
      figures.page.push(in_page);
      figures.page_after.push(after_reply);
    }
  }
  await page.locator(".commerce-pager-size select").selectOption("100");
  await page.locator(".shp-row").nth(99).waitFor();
  for (let step = 0; step < 8; step++) {
    const { in_page, after_reply } = await timed_click(page, next);
    figures.page100.push(in_page);
    figures.page100_after.push(after_reply);
  }

  // The floor: the host's reply alone to the same queries.
  const host_reply = async (query) => {
    const started = performance.now();
    const response = await fetch(`${host.base}ipc/get_shipments_page`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "Accept-Encoding": "gzip", "X-Kartonix-Key": host.key, "X-Kartonix-Page": "speed" },
      body: JSON.stringify({ query }),
    });
    await response.text();
    return performance.now() - started;
  };
  const host_status = [], host_page = [], host_page100 = [];
  for (let round = 0; round < 4; round++)
    for (const name of STATUSES) host_status.push(await host_reply({ page: 1, pageSize: 20, ...(name === "ALL" ? {} : { status: name }) }));
  for (let number = 2; number < 26; number++) host_page.push(await host_reply({ page: number, pageSize: 20, status: "DELIVERED" }));
  for (let number = 2; number <= 9; number++) host_page100.push(await host_reply({ page: number, pageSize: 100 }));

  console.log(`shipments view on ${total} (owner-a of ${ORDERS} generated orders), page size 20 unless noted:`);
  console.log(summary("status switch, in page", figures.status, "target < 150 ms"));
  console.log(summary("status switch, after the reply", figures.status_after, "the page's own share"));
  console.log(summary("next page, in page", figures.page, "target < 150 ms"));
  console.log(summary("next page, after the reply", figures.page_after));
  console.log(summary("next page of 100 rows, in page", figures.page100, "target < 150 ms"));
  console.log(summary("next page of 100 rows, after the reply", figures.page100_after));
  console.log(summary("host reply alone, status page", host_status, "floor"));
  console.log(summary("host reply alone, next page", host_page, "floor"));
  console.log(summary("host reply alone, page of 100 rows", host_page100, "floor"));
  console.log(`ratios (in page / host floor, medians): status ${(median(figures.status) / median(host_status)).toFixed(2)}, next page ${(median(figures.page) / median(host_page)).toFixed(2)}, 100 rows ${(median(figures.page100) / median(host_page100)).toFixed(2)}`);
  console.log(`load average while measured: ${loadavg().map((value) => value.toFixed(1)).join(" ")} on ${cpus().length} CPUs`);
} finally {
  await browser.close();
  await host.stop();
  if (temporary) rmSync(data_dir, { recursive: true, force: true });
}
