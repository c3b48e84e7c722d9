// The frame at the window's narrow widths in Debian's Chromium against the
// loopback test host and a seeded register (kx-web-seed sample, owner
// "seller-1"): every view of the navigation bar stays reachable, either
// whole in the bar or through the "Więcej" menu, and the orders table at the
// minimum window of 1,024 x 680 shows its amount and details button without
// scrolling sideways.
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/narrow_window.test.mjs
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, no_seeder, seeded_sample, start_host } from "./host.mjs";

const skip = no_seeder;

let host;
let browser;
let data_dir;

before(async () => {
  if (skip) return;
  data_dir = seeded_sample("kx-narrow-");
  host = await start_host({ data_dir });
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (data_dir) rmSync(data_dir, { recursive: true, force: true });
});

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

const LABELS = {
  pl: ["Dashboard", "Zamówienia", "Wysyłka", "Oferty", "Faktury", "Zwroty", "Zamów kuriera", "Magazyn", "Integracje"],
  en: ["Dashboard", "Orders", "Shipping", "Offers", "Invoices", "Returns", "Order courier", "Warehouse", "Integrations"],
};
const MORE = { pl: "Więcej", en: "More" };

async function orders_page(width, height, language) {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width, height } });
  await context.addInitScript((lang) => localStorage.setItem("lang", lang), language);
  const page = await context.newPage();
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    if (command in SESSION) return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(SESSION[command]) });
    return route.continue();
  });
  await page.route(/^https:\/\//, (route) => route.abort());
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  await page.locator(".ord-row").first().waitFor();
  return { context, page };
}

// The bar's items that show whole (not clipped by the bar, not cut short),
// once the bar has laid them out without overlapping the help button.
async function whole_items(page) {
  await page.waitForFunction(() => {
    const items = document.querySelector(".nav-main").getBoundingClientRect();
    const right = document.querySelector(".nav-right").getBoundingClientRect();
    return items.right <= right.left + 0.5;
  });
  return page.locator(".nav-items .nav-item").evaluateAll((buttons) => {
    const bar = document.querySelector(".nav-items").getBoundingClientRect();
    return buttons
      .filter((button) => {
        const box = button.getBoundingClientRect();
        return box.left >= bar.left - 0.5 && box.right <= bar.right + 0.5 && button.scrollWidth <= button.clientWidth;
      })
      .map((button) => button.innerText);
  });
}

for (const [width, height] of [
  [1024, 680],
  [1180, 760],
]) {
  for (const language of ["pl", "en"]) {
    test(`at ${width} px (${language}) every view is in the bar or behind "${MORE[language]}", and each opens`, { skip }, async () => {
      const { context, page } = await orders_page(width, height, language);
      const shown = await whole_items(page);
      assert.equal(await page.locator(".nav-items .nav-item").count(), shown.length, "an item in the bar is clipped");
      const behind = LABELS[language].slice(shown.length);
      assert.deepEqual(shown, LABELS[language].slice(0, shown.length));
      if (behind.length === 0) {
        assert.equal(await page.getByRole("button", { name: MORE[language] }).count(), 0);
      } else {
        // Each view behind the menu opens from it, and the menu's button then marks the current page.
        for (const label of behind) {
          await page.getByRole("button", { name: MORE[language] }).click();
          const menu = page.getByRole("menu");
          assert.deepEqual(await menu.getByRole("menuitem").allInnerTexts(), behind);
          await menu.getByRole("menuitem", { name: label, exact: true }).click();
          await menu.waitFor({ state: "detached" });
          await page.locator('nav [aria-current="page"]', { hasText: MORE[language] }).waitFor();
        }
      }
      await context.close();
    });
  }
}

test("at 1,024 x 680 the orders table shows its amount and details without scrolling sideways", { skip }, async () => {
  const { context, page } = await orders_page(1024, 680, "pl");
  const scroll = page.locator(".ord-table-scroll");
  const [client, full] = await scroll.evaluate((element) => [element.clientWidth, element.scrollWidth]);
  assert.ok(full <= client, `the table is ${full} px wide in ${client} px`);
  const row = page.locator(".ord-row").first();
  for (const cell of [row.locator(".ord-col-amount"), row.getByRole("button", { name: "Szczegóły" })]) {
    const box = await cell.boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= 1024, `${JSON.stringify(box)} is outside the window`);
  }
  assert.match(await row.locator(".ord-col-amount").innerText(), /zł$/);
  if (process.env.KARTONIX_SHOTS) await page.screenshot({ path: join(process.env.KARTONIX_SHOTS, "orders-1024x680.png") });
  await context.close();
});
