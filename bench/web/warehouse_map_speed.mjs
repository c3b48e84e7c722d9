// Speed of the warehouse map canvas in headless Chromium against the test
// host: one hall of 5,000 racks in 10 sections of 500, written through the
// host's stock_upsert_location, drawn by the map panel on the browser
// checks' page (web/tests/browser/map_page). Targets: the first draw under
// 200 ms, a pan or zoom redraw under 16 ms of script time. Timed by the
// page's own clock:
//   first draw     from the end of the stock_location_map reply (its
//                  resource timing) to the end of the first frame drawn after all 5,000
//                  racks are in the document (at the hall's fit they are too
//                  small for names, and drawn as one path per colour);
//   pan / zoom     from the dispatch of a pointer move (a drag on the
//                  canvas's margin) or a wheel step to the world layer's new
//                  transform in the document: the event's handler, the
//                  render and the commit (the script time of the redraw).
// Beside each, the floor in the same page: 5,000 bare SVG groups (a rect
// and a text each) made with createElementNS, and the transform of their
// layer set by hand, timed the same way.
// Run by hand:
//   cmake --build build --target kartonix
//   KARTONIX_BIN=build/src/shell/kartonix node bench/web/warehouse_map_speed.mjs
import { mkdtempSync, rmSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { build_map_page, map_page_url, serve_map_page } from "../../web/tests/browser/map_page/build.mjs";
import { install_after_frame, start_browser, start_host } from "./harness.mjs";

const binary = process.env.KARTONIX_BIN;
if (!binary) throw new Error("set KARTONIX_BIN to the kartonix binary");
const SECTIONS = 10;
const PER_SECTION = 500;
const RUNS = Number(process.env.KARTONIX_BENCH_RUNS ?? 9);
const STEPS = Number(process.env.KARTONIX_BENCH_STEPS ?? 60);

const folder = mkdtempSync(join(tmpdir(), "kx-web-map-"));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
function summary(name, values, floor) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const ratio = floor === undefined ? "" : `  floor ${median(floor).toFixed(2).padStart(6)} ms  ratio ${(median(values) / Math.max(median(floor), 0.001)).toFixed(1)}×`;
  return `${name.padEnd(22)} n=${String(values.length).padStart(3)}  median ${median(values).toFixed(2).padStart(7)} ms  p90 ${at(0.9).toFixed(2).padStart(7)} ms${ratio}`;
}

// A command to the host as the page's bridge sends it.
async function command(host, name, args) {
  const response = await fetch(new URL(`/ipc/${name}`, host.base), {
    method: "POST",
    headers: { "X-Kartonix-Key": host.key, "X-Kartonix-Page": "bench", "Content-Type": "application/json" },
    body: JSON.stringify(args),
  });
  const text = await response.text();
  if (response.status !== 200) throw new Error(`${name}: ${text}`);
  return text === "" ? null : JSON.parse(text);
}

const rack = (fields) => ({
  id: null, kind: "rack", color: "#4b82d0", capacity: 40, pickable: true, priority: 101,
  width: 48, height: 96, shape: "rect", rotation: 0, meta: { shelves: 4 }, ...fields,
});

async function seed(host) {
  await command(host, "set_current_user", { userId: "owner-map", email: null });
  const hall = await command(host, "stock_upsert_location", {
    input: rack({ parentId: null, kind: "building", name: "Hala 1", code: "H1", color: "#6c5fc7", capacity: 0, pickable: false, priority: 10, x: 0, y: 0, width: 100, height: 100, meta: null }),
  });
  const jobs = [];
  for (let s = 0; s < SECTIONS; s += 1) {
    const sx = (s % 5) * 1600;
    const sy = Math.floor(s / 5) * 3200;
    const code = `H1-S${String(s + 1).padStart(2, "0")}`;
    const section = await command(host, "stock_upsert_location", {
      input: rack({ parentId: hall, kind: "zone", name: `Strefa ${s + 1}`, code, color: "#2f9e73", capacity: 0, pickable: false, priority: s + 1, x: sx - 24, y: sy - 24, width: 1280 + 48, height: 2800 + 48, meta: null }),
    });
    for (let i = 0; i < PER_SECTION; i += 1)
      jobs.push({ parentId: section, name: `R${i + 1}`, code: `${code}-R${String(i + 1).padStart(3, "0")}`, x: sx + (i % 20) * 64, y: sy + Math.floor(i / 20) * 112 });
  }
  // Four writers at a time: the host serialises the writes anyway.
  let next = 0;
  await Promise.all(
    Array.from({ length: 4 }, async () => {
      while (next < jobs.length) {
        const job = jobs[next++];
        await command(host, "stock_upsert_location", { input: rack(job) });
      }
    }),
  );
}

const host = await start_host(binary, join(folder, "data"));
const browser = await start_browser();
try {
  const page_dir = join(folder, "page");
  await build_map_page(page_dir);
  const started = performance.now();
  await seed(host);
  console.log(`seeded ${SECTIONS * PER_SECTION} racks in ${SECTIONS} sections in ${((performance.now() - started) / 1000).toFixed(1)} s`);
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 900 } });
  await install_after_frame(context);
  await serve_map_page(context, host.base, page_dir);
  // Each run draws in a page of its own, as a seller opens the map once per
  // visit: later navigations of one page drew ever slower (the bare floor
  // too, from ~65 to ~270 ms over five loads), which no seller meets.
  let page = null;
  const first_draws = [];
  const floor_draws = [];
  for (let run = 0; run < RUNS; run += 1) {
    await page?.close();
    page = await context.newPage();
    if (process.env.KARTONIX_BENCH_TRACE) console.log(`run ${run + 1} at ${((performance.now() - started) / 1000).toFixed(1)} s`);
    await page.goto(`${map_page_url(host.base)}#key=${encodeURIComponent(host.key)}`);
    await page.waitForFunction(() => window.kartonixMap !== undefined);
    first_draws.push(
      await page.evaluate(
        (count) =>
          new Promise((resolve, reject) => {
            // The racks drawn: rects where they are told apart, else the
            // closed rectangles of the paths drawn per colour.
            const drawn = () =>
              document.querySelectorAll(".whm-element").length +
              [...document.querySelectorAll(".whm-rack-shapes")].reduce((sum, path) => sum + (path.getAttribute("d").match(/z/g)?.length ?? 0), 0);
            const observer = new MutationObserver(() => {
              if (drawn() < count) return;
              observer.disconnect();
              kx_after_frame(() => {
                const end = performance.now();
                const reply = performance.getEntriesByType("resource").filter((entry) => entry.name.endsWith("/ipc/stock_location_map")).at(-1);
                if (!reply) return reject(new Error("no stock_location_map request"));
                resolve(end - reply.responseEnd);
              });
            });
            observer.observe(document.getElementById("root"), { childList: true, subtree: true });
            setTimeout(() => reject(new Error("the racks never appeared")), 60000);
            window.kartonixMap.mount();
          }),
        SECTIONS * PER_SECTION,
      ),
    );
    // The floor: the same number of bare groups, built and shown.
    floor_draws.push(
      await page.evaluate(
        (count) =>
          new Promise((resolve) => {
            const ns = "http://www.w3.org/2000/svg";
            const start = performance.now();
            const svg = document.createElementNS(ns, "svg");
            svg.setAttribute("style", "position:fixed;inset:0;width:100%;height:100%;pointer-events:none");
            const layer = document.createElementNS(ns, "g");
            layer.setAttribute("transform", "translate(10 10) scale(0.1)");
            for (let i = 0; i < count; i += 1) {
              const group = document.createElementNS(ns, "g");
              const rect = document.createElementNS(ns, "rect");
              rect.setAttribute("x", String((i % 100) * 64));
              rect.setAttribute("y", String(Math.floor(i / 100) * 112));
              rect.setAttribute("width", "48");
              rect.setAttribute("height", "96");
              const text = document.createElementNS(ns, "text");
              text.textContent = `R${i}`;
              group.append(rect, text);
              layer.append(group);
            }
            svg.append(layer);
            svg.id = "floor";
            document.body.append(svg);
            kx_after_frame(() => resolve(performance.now() - start));
          }),
        SECTIONS * PER_SECTION,
      ),
    );
  }

  console.log(`first draws: ${first_draws.map((value) => value.toFixed(0)).join(" ")} ms`);
  // Pan and zoom on the last page: drags on the canvas's margin (the fit
  // leaves 100 units around the racks) and wheel steps over the map.
  const redraws = await page.evaluate(
    async (steps) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const world = document.querySelector(".whm-world");
      const svg = document.querySelector(".whm-svg");
      const canvas = document.querySelector(".whm-canvas");
      const box = canvas.getBoundingClientRect();
      const timed = (element, dispatch) =>
        new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            observer.disconnect();
            resolve(performance.now() - start);
          });
          observer.observe(element, { attributes: true, attributeFilter: ["transform"] });
          const start = performance.now();
          dispatch();
        });
      const pan = [];
      const zoom = [];
      const floor = [];
      const x0 = box.left + 6;
      const y0 = box.top + 6;
      const pointer = (type, x, y) => new PointerEvent(type, { bubbles: true, clientX: x, clientY: y, button: 0, buttons: type === "pointerup" ? 0 : 1, pointerId: 1, isPrimary: true });
      svg.dispatchEvent(pointer("pointerdown", x0, y0));
      for (let i = 1; i <= steps; i += 1) {
        await frame();
        pan.push(await timed(world, () => svg.dispatchEvent(pointer("pointermove", x0 + 4 + (i % 2 === 0 ? 40 : 0), y0 + 4 + (i % 2 === 0 ? 20 : 0)))));
      }
      svg.dispatchEvent(pointer("pointerup", x0 + 4, y0 + 4));
      for (let i = 1; i <= steps; i += 1) {
        await frame();
        zoom.push(await timed(world, () => canvas.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, deltaY: i % 2 === 0 ? 120 : -120 }))));
      }
      const layer = document.querySelector("#floor g");
      for (let i = 1; i <= steps; i += 1) {
        await frame();
        floor.push(await timed(layer, () => layer.setAttribute("transform", `translate(${10 + (i % 2) * 40} 10) scale(${i % 2 === 0 ? 0.1 : 0.12})`)));
      }
      const racks = document.querySelectorAll(".whm-element").length + [...document.querySelectorAll(".whm-rack-shapes")].reduce((sum, path) => sum + (path.getAttribute("d").match(/z/g)?.length ?? 0), 0);
      return { pan, zoom, floor, racks };
    },
    STEPS,
  );
  console.log(`Chromium headless, ${cpus().length} cores, load ${loadavg()[0].toFixed(1)}; ${redraws.racks} racks drawn`);
  console.log(summary("first draw", first_draws, floor_draws));
  console.log(summary("pan redraw (script)", redraws.pan, redraws.floor));
  console.log(summary("zoom redraw (script)", redraws.zoom, redraws.floor));
  await context.close();
} finally {
  await browser.close();
  await host.stop();
  rmSync(folder, { recursive: true, force: true });
}
