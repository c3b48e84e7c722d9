// The views and dialogs with the widest rows, at the minimum window of
// 1,024 x 680, in Debian's Chromium against the loopback test host and the
// demo's stand-ins (kartonix-standins), with the demo seller's return cases
// (kartonix-demo-returns): every action of the returns table, of an invoice
// editor's item row and of the Allegro offer editor is in the window
// without scrolling sideways, and the editor's buttons without scrolling
// at all. Nothing is answered by the test; the orders and offers come from
// the stand-ins through the views' own synchronisation and import.
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/narrow_dialogs.test.mjs
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside KARTONIX_BIN's build folder)
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { backend_caller, launch_browser, sign_in_demo, start_host, start_standins, standins_binary, stop_process } from "./host.mjs";

const WIDTH = 1024;
const HEIGHT = 680;
const returns_seed = join(dirname(standins_binary()), "kartonix-demo-returns");
const skip = existsSync(returns_seed) ? false : `no ${returns_seed} (build target kartonix-demo-returns)`;

let standins;
let host;
let browser;
let folder;
let context;
let page;

before(async () => {
  if (skip) return;
  folder = mkdtempSync(join(tmpdir(), "kx-narrow-dialogs-"));
  const data_dir = join(folder, "data");
  mkdirSync(data_dir);
  const seeded = spawnSync(returns_seed, [data_dir, "demo-seller-1"], { encoding: "utf8" });
  assert.equal(seeded.status, 0, seeded.stderr);
  let env;
  ({ child: standins, env } = await start_standins());
  host = await start_host({ data_dir, env });
  browser = await launch_browser();
  context = await browser.newContext({ locale: "pl-PL", viewport: { width: WIDTH, height: HEIGHT } });
  page = await context.newPage();
  await sign_in_demo(page, host);
});

after(async () => {
  await context?.close();
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const backend = (command, args) => backend_caller(host, "narrow-dialogs-test")(command, args);

// The boxes of `locator`'s elements that are not wholly inside the window
// across (an empty list when every one is); hidden ones are left out.
async function outside_across(locator) {
  return locator.evaluateAll(
    (elements, width) =>
      elements
        .map((element) => ({
          text: element.textContent.trim() || element.getAttribute("aria-label") || element.tagName,
          box: element.getBoundingClientRect(),
        }))
        .filter(({ box }) => box.width > 0 && (box.left < -0.5 || box.right > width + 0.5))
        .map(({ text, box }) => `${text} ${Math.round(box.left)}–${Math.round(box.right)}`),
    WIDTH,
  );
}

// Whether an element scrolls sideways: its content is wider than it.
const scrolls_across = (locator) => locator.evaluate((element) => element.scrollWidth > element.clientWidth + 1);

test("the returns table shows every case's amount and actions without scrolling sideways", { skip }, async () => {
  await page.getByRole("button", { name: "Zwroty", exact: true }).click();
  await page.locator('[data-view="returns"] .ret-table-card[aria-busy="false"]').waitFor();
  const rows = page.locator(".ret-row");
  assert.equal(await rows.count(), 10);
  assert.equal(await scrolls_across(page.locator(".ret-table-scroll")), false, "the table scrolls sideways");
  assert.deepEqual(await outside_across(page.locator(".ret-row .ret-num, .ret-row .ret-actions button")), []);
  // Every case offers at least one action.
  for (const row of await rows.all()) assert.ok((await row.locator(".ret-actions button").count()) > 0);
});

test("an invoice editor's item row keeps its price, VAT and delete in the window", { skip }, async () => {
  await page.getByRole("button", { name: "Zamówienia", exact: true }).click();
  await page.locator(".ord-sync:enabled").waitFor({ timeout: 90000 });
  if ((await page.locator(".ord-row").count()) === 0) await page.locator(".ord-sync:enabled").click();
  await page.locator(".ord-row").first().waitFor({ timeout: 90000 });
  await page.locator(".ord-row").first().getByRole("button", { name: "Szczegóły" }).click();
  await page.getByRole("button", { name: "Utwórz fakturę" }).click();
  const editor = page.getByRole("dialog", { name: "Sprawdź i wystaw fakturę" });
  const item = editor.getByTestId("invoice-item").first();
  await item.scrollIntoViewIfNeeded();
  assert.equal(await scrolls_across(editor), false, "the editor scrolls sideways");
  const price = item.getByLabel("Cena netto");
  const vat = item.getByLabel("VAT");
  const remove = item.getByRole("button", { name: "Usuń" });
  assert.deepEqual(await outside_across(item.locator("input, select, button")), []);
  for (const field of [price, vat, remove]) assert.ok(await field.isVisible());
  // The dialog's own buttons stay in view below the form.
  const submit = editor.getByRole("button", { name: "Utwórz fakturę" });
  const box = await submit.boundingBox();
  assert.ok(box && box.y + box.height <= HEIGHT && box.x + box.width <= WIDTH, JSON.stringify(box));
  await editor.getByRole("button", { name: "Anuluj" }).click();
  await editor.waitFor({ state: "detached" });
});

test("the Allegro offer editor keeps its tabs' fields across and its buttons in view", { skip }, async () => {
  await page.getByRole("button", { name: "Oferty", exact: true }).click();
  await page.locator('[data-action="import"]').click();
  const dialog = page.locator('[data-dialog="import"]');
  await dialog.getByRole("button", { name: /^Pobierz ze wszystkich/ }).click();
  await page.locator(".commerce-page .sync-summary").waitFor({ timeout: 90000 });
  await page.getByRole("button", { name: "Zamknij" }).last().click();
  const listed = await backend("list_offers", { query: { page: 1, pageSize: 100, search: null, status: "ACTIVE", accounts: [] } });
  const offer = listed.offers.find((entry) => entry.sourcePlatform === "allegro");
  assert.ok(offer, "an active Allegro offer");
  await page.locator(".ofr-search").fill(offer.sku || offer.title);
  await page.locator(`.ofr-row[data-offer-id="${offer.id}"] [data-action="edit"]`).click();
  const editor = page.locator('[data-editor="allegro"]');
  await editor.waitFor();
  const modal = page.locator(".commerce-modal", { has: editor });
  for (const tab of await editor.locator("[data-tab]").all()) {
    await tab.click();
    await editor.locator(`[data-tab="${await tab.getAttribute("data-tab")}"][aria-selected="true"]`).waitFor();
    assert.equal(await scrolls_across(modal), false, `the ${await tab.innerText()} tab scrolls sideways`);
    assert.deepEqual(await outside_across(editor.locator(".ofr-tab-body").locator("input, select, button, textarea")), []);
    // The footer's buttons are in the window whatever the tab's length.
    for (const button of await editor.locator(".ofr-footer button").all()) {
      const box = await button.boundingBox();
      assert.ok(
        box && box.y >= 0 && box.y + box.height <= HEIGHT && box.x + box.width <= WIDTH,
        `${await button.innerText()}: ${JSON.stringify(box)}`,
      );
    }
  }
  await editor.locator(".ofr-footer").getByRole("button", { name: "Anuluj" }).click();
  await editor.waitFor({ state: "detached" });
});
