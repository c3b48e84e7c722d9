// Speed of the offers view in Chromium against the test host on a generated
// register of 50,000 offers of one owner (kx-web-seed offers, owner
// "owner-a"): switching the status filter and paging, from the moment the
// page sends list_offers (the search's pause plays no part: these are not
// searches) to the end of the first frame drawn after the table shows the new page. Target:
// under 150 ms. Beside it the floor: the host's reply to the same queries
// asked from here without a browser. Also the sizes of the built chunks
// (the main chunk under 300 KB compressed; the editors load on their own).
// Run by hand:
//   cmake --build build --target kartonix kx_web_seed
//   KARTONIX_BIN=build/src/shell/kartonix node bench/web/offers_view_speed.mjs [data folder]
//
//   from send     the list_offers request's start (its resource timing) to
//                 the end of the first frame drawn after the table holds the new page;
//   after reply   the part of it after the reply arrived.
import { spawnSync } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { brotliCompressSync, gzipSync } from "node:zlib";
import { signed_in_page, start_browser, start_host } from "./harness.mjs";

const binary = process.env.KARTONIX_BIN;
if (!binary) throw new Error("set KARTONIX_BIN to the kartonix binary");
const build = join(dirname(binary), "../..");
const OFFERS = Number(process.env.KARTONIX_BENCH_OFFERS ?? 50_000);

let data_dir = process.argv[2];
const temporary = !data_dir;
if (temporary) {
  data_dir = mkdtempSync(join(tmpdir(), "kx-web-offers-"));
  const seeder = process.env.KARTONIX_SEED_BIN ?? join(build, "bench/web/kx-web-seed");
  const seeded = spawnSync(seeder, ["offers", data_dir, String(OFFERS)], { encoding: "utf8" });
  if (seeded.status !== 0) throw new Error(`seeding failed: ${seeded.stderr}`);
  console.log(seeded.stdout.trim());
}

async function timed_click(page, selector) {
  return page.evaluate(
    (selector) =>
      new Promise((resolve, reject) => {
        const card = document.querySelector(".ofr-table-card");
        const shown = () => `${document.querySelector(".ofr-table-card")?.getAttribute("aria-busy")}|${[...document.querySelectorAll(".ofr-row")].map((row) => row.dataset.offerId).join(",")}`;
        const before = shown();
        const target = document.querySelector(selector);
        if (!target || target.disabled) return reject(new Error(`no enabled ${selector}`));
        performance.clearResourceTimings();
        const observer = new MutationObserver(() => {
          if (card.getAttribute("aria-busy") !== "false" || shown() === before) return;
          observer.disconnect();
          kx_after_frame(() => {
            const end = performance.now();
            const reply = performance.getEntriesByType("resource").filter((entry) => entry.name.includes("/ipc/list_offers")).at(-1);
            if (!reply) return reject(new Error("no list_offers request"));
            resolve({ from_send: end - reply.startTime, after_reply: end - reply.responseEnd });
          });
        });
        observer.observe(card.parentElement, { childList: true, subtree: true, attributes: true, characterData: true });
        setTimeout(() => reject(new Error(`no new rows after ${selector}`)), 10000);
        target.click();
      }),
    selector,
  );
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
function summary(name, values, note = "") {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `${name.padEnd(36)} n=${String(values.length).padStart(3)}  median ${median(values).toFixed(1).padStart(6)} ms  p90 ${at(0.9).toFixed(1).padStart(6)} ms  max ${sorted.at(-1).toFixed(1).padStart(6)} ms${note ? `  ${note}` : ""}`;
}

const STATUSES = ["DRAFT", "READY", "ACTIVE", "PAUSED", "ENDED", "ERROR", "ALL"];
const host = await start_host(binary, data_dir);
const browser = await start_browser();
try {
  const { page } = await signed_in_page(browser, host, { owner: "owner-a" });
  await page.evaluate(() => sessionStorage.setItem("view", "offers"));
  await page.reload();
  await page.locator(".ofr-row").first().waitFor({ timeout: 120000 });
  // Every click below asks for a page not yet cached: the cache is emptied
  // before each one (an import in another tab would do the same).
  const fresh = async (selector) => {
    await page.evaluate(() => window.dispatchEvent(new Event("kx-offers-cache-clear")));
    return timed_click(page, selector);
  };
  const figures = { status: [], status_after: [], page: [], page_after: [] };
  const bucket = (name) => `.ofr-bucket[data-status="${name}"]`;
  const next = 'button[aria-label="Następna strona"]';
  for (const name of STATUSES) await fresh(bucket(name));
  for (let round = 0; round < 4; round++)
    for (const name of STATUSES) {
      const { from_send, after_reply } = await fresh(bucket(name));
      figures.status.push(from_send);
      figures.status_after.push(after_reply);
    }
  for (const name of ["ACTIVE", "DRAFT", "ALL"]) {
    await fresh(bucket(name));
    for (let step = 0; step < 8; step++) {
      const { from_send, after_reply } = await fresh(next);
      figures.page.push(from_send);
      figures.page_after.push(after_reply);
    }
  }

  const host_reply = async (query) => {
    const started = performance.now();
    const response = await fetch(`${host.base}ipc/list_offers`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "Accept-Encoding": "gzip", "X-Kartonix-Key": host.key, "X-Kartonix-Page": "speed" },
      body: JSON.stringify({ query }),
    });
    await response.text();
    return performance.now() - started;
  };
  // The host answers for the signed-in owner, set by the page above.
  const host_status = [], host_page = [];
  for (let round = 0; round < 4; round++)
    for (const name of STATUSES) host_status.push(await host_reply({ page: 1, pageSize: 20, search: null, status: name === "ALL" ? null : name, accounts: [] }));
  for (let number = 2; number < 26; number++) host_page.push(await host_reply({ page: number, pageSize: 20, search: null, status: "ACTIVE", accounts: [] }));

  console.log(`offers view on ${OFFERS} offers of owner-a, page size 20:`);
  console.log(summary("status switch, from send", figures.status, "target < 150 ms"));
  console.log(summary("status switch, after the reply", figures.status_after, "the page's own share"));
  console.log(summary("next page, from send", figures.page, "target < 150 ms"));
  console.log(summary("next page, after the reply", figures.page_after));
  console.log(summary("host reply alone, status page", host_status, "floor"));
  console.log(summary("host reply alone, next page", host_page, "floor"));
  console.log(`ratios (from send / host floor, medians): status ${(median(figures.status) / median(host_status)).toFixed(2)}, next page ${(median(figures.page) / median(host_page)).toFixed(2)}`);
  console.log(`load average while measured: ${loadavg().map((value) => value.toFixed(1)).join(" ")} on ${cpus().length} CPUs`);
} finally {
  await browser.close();
  await host.stop();
  if (temporary) rmSync(data_dir, { recursive: true, force: true });
}

// The built chunks: the entry chunk and the lazily loaded offer editor and
// transfer chunks, compressed as the application embeds them (Brotli) and
// as gzip for comparison.
// The build embeds the interface built into <build>/src/shell/dist.
const dist = process.env.KARTONIX_WEB_DIST ?? join(build, "src/shell/dist/assets");
try {
  const files = readdirSync(dist).filter((name) => name.endsWith(".js"));
  for (const name of files) {
    const bytes = readFileSync(join(dist, name));
    console.log(`${name.padEnd(40)} ${(bytes.length / 1024).toFixed(1).padStart(7)} KB  brotli ${(brotliCompressSync(bytes).length / 1024).toFixed(1).padStart(6)} KB  gzip ${(gzipSync(bytes).length / 1024).toFixed(1).padStart(6)} KB`);
  }
} catch (error) {
  console.log(`no built chunks at ${dist} (${error.message}); run npm run build in web/`);
}
