// The warehouse map editor in Debian's Chromium against the loopback test
// host, on a data folder of its own: the map panel is mounted alone on the
// checks' own page (tests/browser/map_page, built here and served on the
// host's address, so its calls reach the host's real stock commands). A
// hall with two racks and a product placed on the first: a rack dragged on
// the grid; both racks framed and grouped into a new section, their codes
// re-prefixed with the goods carried along (the stock register's contents
// at the new code, the contents panel); undo puts codes, parent and goods
// back; a delete of both racks is refused whole while one holds goods; a
// rack from the palette. Screenshots of the map in Polish (the new section
// with its contents, and the end) go to $KARTONIX_SHOTS. A hall too large
// for names at its fit, whose racks are drawn as shapes: a press and a drag
// on a rack's place select and move it, and zooming in draws it as a rect.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/warehouse_map.test.mjs
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, start_host } from "./host.mjs";
import { build_map_page, map_page_url, serve_map_page } from "./map_page/build.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";
const OWNER = "owner-map";

let host;
let browser;
let folder;
let page_dir;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "kx-map-"));
  page_dir = join(folder, "page");
  await build_map_page(page_dir);
  host = await start_host({ data_dir: join(folder, "data") });
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (folder && !process.env.KARTONIX_KEEP) rmSync(folder, { recursive: true, force: true });
});

// A command through the page's own bridge.
const call = (page, command, args = {}) => page.evaluate(([command, args]) => window.kartonixMap.call(command, args), [command, args]);

async function open_map(context) {
  const page = await context.newPage();
  await serve_map_page(context, host.base, page_dir);
  await page.goto(`${map_page_url(host.base)}#key=${encodeURIComponent(host.key)}`);
  await page.waitForFunction(() => window.kartonixMap !== undefined);
  await call(page, "set_current_user", { userId: OWNER, email: null });
  return page;
}

const location = (fields) => ({
  id: null,
  parentId: null,
  kind: "rack",
  name: "",
  code: "",
  color: "#4b82d0",
  capacity: 40,
  pickable: true,
  priority: 101,
  x: 0,
  y: 0,
  width: 96,
  height: 256,
  shape: "rect",
  rotation: 0,
  meta: null,
  ...fields,
});

// A hall (a building of the map) as the checks' maps start with.
const hall_input = (name, code) =>
  location({ kind: "building", name, code, color: "#6c5fc7", capacity: 0, pickable: false, priority: 10, width: 100, height: 100 });

// The stored locations by code.
async function stored(page) {
  const map = await call(page, "stock_location_map");
  return new Map(map.nodes.map((node) => [node.code, node]));
}

async function units_at(page, code) {
  const contents = await call(page, "stock_location_contents", { code });
  return contents.rows.filter((row) => row.code.toUpperCase() === code.toUpperCase()).reduce((sum, row) => sum + row.qty, 0);
}

// Drags with the mouse from one point to another in steps (a real gesture).
async function drag(page, from, to) {
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 4 });
  await page.mouse.move(to.x, to.y, { steps: 4 });
  await page.mouse.up();
}

const shape = (page, code) => page.locator(`[data-code="${code}"]`);

// Frames H1-R01 and H1-R02 with the frame tool, then leaves the tool.
async function frame_both_racks(page) {
  await page.getByRole("button", { name: "Zaznacz ramką" }).click();
  const first = await shape(page, "H1-R01").boundingBox();
  const second = await shape(page, "H1-R02").boundingBox();
  await drag(page, { x: first.x - 20, y: first.y - 20 }, { x: second.x + second.width + 20, y: second.y + second.height + 20 });
  await page.getByText("2 zazn.").waitFor();
  await page.keyboard.press("Escape");
}

test("map editor: a drag, a section whose codes carry their goods, undo, an all-or-nothing delete", async () => {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1400, height: 900 } });
  const page = await open_map(context);
  try {
    const hall = await call(page, "stock_upsert_location", {
      input: hall_input("Hala 1", "H1"),
    });
    await call(page, "stock_upsert_location", { input: location({ parentId: hall, name: "Regał 1", code: "H1-R01" }) });
    await call(page, "stock_upsert_location", {
      input: location({ parentId: hall, name: "Regał 2", code: "H1-R02", x: 160, meta: { shelves: 5 } }),
    });
    await call(page, "stock_upsert_product", {
      id: null,
      sku: "KUB-300",
      name: "Kubek biały 300 ml",
      ean: null,
      imageUrl: null,
      unitValue: null,
      minQty: 0,
      location: "H1-R01",
      initialQty: 7,
    });
    assert.equal(await units_at(page, "H1-R01"), 7);

    await page.evaluate(() => window.kartonixMap.mount());
    await shape(page, "H1-R02").waitFor();
    const map_busy = () => page.locator('[data-map-state="ready"]').waitFor();

    // A drag of the second rack: saved snapped to the 16-unit grid.
    const second = await shape(page, "H1-R02").boundingBox();
    const zoom = Number(await page.locator(".whm-canvas").getAttribute("data-zoom"));
    const saved_move = page.waitForResponse((response) => response.url().endsWith("/ipc/stock_upsert_location"));
    await drag(page, { x: second.x + 40, y: second.y + 40 }, { x: second.x + 40 + 100 * zoom, y: second.y + 40 });
    await saved_move;
    await map_busy();
    const moved = (await stored(page)).get("H1-R02");
    assert.equal(moved.x % 16, 0);
    assert.ok(moved.x > 160, `moved to ${moved.x}`);

    // Both racks framed and grouped: a new section, codes re-prefixed, goods carried.
    await frame_both_racks(page);
    await page.getByRole("button", { name: "Utwórz strefę" }).click();
    await shape(page, "H1-S01-R01").waitFor();
    await map_busy();
    const grouped = await stored(page);
    assert.deepEqual(
      ["H1-S01-R01", "H1-S01-R02"].map((code) => grouped.get(code)?.parentId),
      [grouped.get("H1-S01").id, grouped.get("H1-S01").id],
    );
    assert.equal(grouped.has("H1-R01"), false);
    assert.equal(await units_at(page, "H1-S01-R01"), 7);
    assert.equal(await units_at(page, "H1-R01"), 0);
    await shape(page, "H1-S01-R01").click();
    await page.getByRole("button", { name: /^Co tu leży · 7 szt\.$/ }).click();
    await page.getByRole("region", { name: "Co tu leży" }).getByText("Kubek biały 300 ml").waitFor();
    await page.getByRole("region", { name: "Co tu leży" }).getByText("7 szt.").waitFor();
    await page.screenshot({ path: join(SHOTS, "warehouse_map_section.png") });

    // Undo: the racks are back under the hall with their codes and their goods.
    await page.getByRole("button", { name: "Cofnij" }).click();
    await shape(page, "H1-R01").waitFor();
    await map_busy();
    const undone = await stored(page);
    assert.equal(undone.has("H1-S01"), false);
    assert.equal(undone.get("H1-R01").parentId, hall);
    assert.equal(undone.get("H1-R02").parentId, hall);
    assert.equal(await units_at(page, "H1-R01"), 7);

    // Deleting both racks while the first holds goods: refused whole, nothing removed.
    await frame_both_racks(page);
    await page.getByRole("button", { name: "Usuń", exact: true }).click();
    await page.getByRole("alert").getByText("Nic nie usunięto: w H1-R01 leżą produkty — najpierw je przenieś.").waitFor();
    const kept = await stored(page);
    assert.ok(kept.has("H1-R01") && kept.has("H1-R02"), "both racks kept");

    // A rack from the palette takes the next code.
    await page.getByRole("button", { name: "Regał", exact: true }).click();
    await shape(page, "H1-R03").waitFor();
    await map_busy();
    assert.equal((await stored(page)).get("H1-R03")?.parentId, hall);

    await page.screenshot({ path: join(SHOTS, "warehouse_map.png") });
  } catch (failure) {
    await page.screenshot({ path: join(SHOTS, "warehouse_map_failure.png") });
    throw failure;
  } finally {
    await context.close();
  }
});

// The screen point of world point (x, y) on the canvas, from the world
// layer's transform.
async function on_screen(page, x, y) {
  const canvas = await page.locator(".whm-canvas").boundingBox();
  const transform = await page.locator(".whm-world").getAttribute("transform");
  const [, pan_x, pan_y, zoom] = /translate\(([-\d.e]+) ([-\d.e]+)\) scale\(([-\d.e]+)\)/.exec(transform).map(Number);
  return { x: canvas.x + pan_x + x * zoom, y: canvas.y + pan_y + y * zoom };
}

test("map editor: racks too small for names are drawn as shapes, pressed and moved by their place", async () => {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1400, height: 900 } });
  const page = await open_map(context);
  try {
    await call(page, "set_current_user", { userId: `${OWNER}-large`, email: null });
    const hall = await call(page, "stock_upsert_location", {
      input: hall_input("Hala 2", "H2"),
    });
    await call(page, "stock_upsert_location", { input: location({ parentId: hall, name: "Regał 1", code: "H2-R01" }) });
    await call(page, "stock_upsert_location", { input: location({ parentId: hall, name: "Regał 2", code: "H2-R02", x: 8000, y: 0 }) });
    await call(page, "stock_upsert_location", { input: location({ parentId: hall, name: "Regał 3", code: "H2-R03", x: 4000, y: 2000 }) });

    await page.evaluate(() => window.kartonixMap.mount());
    await page.locator(".whm-rack-shapes").first().waitFor();
    const zoom = Number(await page.locator(".whm-canvas").getAttribute("data-zoom"));
    assert.ok(zoom < 0.3, `fitted at ${zoom}`);
    assert.equal(await shape(page, "H2-R01").count(), 0, "no rect below the names' zoom");

    // A press on the first rack's place selects it alone.
    const first = await on_screen(page, 48, 128);
    await page.mouse.click(first.x, first.y);
    await page.getByRole("region", { name: "Regał 1" }).waitFor();
    // A press beside it, on the floor, clears the selection.
    const floor = await on_screen(page, 48, 600);
    await page.mouse.click(floor.x, floor.y);
    await page.getByRole("region", { name: "Regał 1" }).waitFor({ state: "detached" });

    // A drag from the second rack's place moves it, snapped to the grid.
    const second = await on_screen(page, 8048, 128);
    const saved_move = page.waitForResponse((response) => response.url().endsWith("/ipc/stock_upsert_location"));
    await drag(page, second, { x: second.x - 640 * zoom, y: second.y });
    await saved_move;
    await page.locator('[data-map-state="ready"]').waitFor();
    const moved = (await stored(page)).get("H2-R02");
    assert.equal(moved.x % 16, 0);
    assert.ok(moved.x < 8000 - 320, `moved to ${moved.x}`);

    // Zoomed in to a readable size, the racks in view are rects again.
    const zoom_in = page.getByRole("button", { name: "Przybliż" });
    while (Number(await page.locator(".whm-canvas").getAttribute("data-zoom")) < 0.32) await zoom_in.click();
    await shape(page, "H2-R03").waitFor();
    assert.equal(await page.locator(".whm-rack-shapes").count(), 0);
  } catch (failure) {
    await page.screenshot({ path: join(SHOTS, "warehouse_map_shapes_failure.png") });
    throw failure;
  } finally {
    await context.close();
  }
});
