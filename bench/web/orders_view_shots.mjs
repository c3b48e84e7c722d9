// Screenshots of the orders view in Polish on the sample register, for the
// eye (not a test):
//   build/bench/web/kx-web-seed sample /tmp/kx-sample
//   KARTONIX_BIN=build/src/shell/kartonix node bench/web/orders_view_shots.mjs /tmp/kx-sample /tmp/kx-shots [1280x820]
// The window is 1,440 x 900 unless a size is given.
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { signed_in_page, start_browser, start_host } from "./harness.mjs";

const [data_dir, out_dir = "/tmp/kx-shots", size = "1440x900"] = process.argv.slice(2);
const [width, height] = size.split("x").map(Number);
mkdirSync(out_dir, { recursive: true });
const host = await start_host(process.env.KARTONIX_BIN, data_dir);
const browser = await start_browser();
try {
  for (const theme of ["dark", "light"]) {
    const { context, page } = await signed_in_page(browser, host, { owner: "seller-1", pictures: true, viewport: { width, height }, storage: { theme, lang: "pl", lastSyncAt: String(Date.now() - 7 * 60000) } });
    await page.locator(".ord-row").first().waitFor();
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(out_dir, `orders-${theme}.png`) });
    if (theme === "dark") {
      await page.locator(".ord-bucket[data-bucket=all]").click();
      await page.waitForTimeout(300);
      // The end of the list shows the pager.
      await page.locator(".commerce-pager").scrollIntoViewIfNeeded();
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(out_dir, "orders-all-bottom.png") });
      await page.locator(".ord-view").scrollIntoViewIfNeeded();
      await page.locator(".kx-select-button").click();
      await page.waitForTimeout(200);
      await page.screenshot({ path: join(out_dir, "orders-channels.png") });
      await page.mouse.click(5, 5);
      const busy = page.locator(".ord-row .kx-mosaic").nth(2);
      await busy.hover();
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(out_dir, "orders-mosaic-list.png") });
      await page.mouse.move(5, 5);
      await page.waitForTimeout(300);
      await page.locator(".ord-head-button").click();
      await page.waitForTimeout(200);
      await page.screenshot({ path: join(out_dir, "orders-markers.png") });
      await page.mouse.click(5, 5);
      await page.locator(".ord-help-badge").hover();
      await page.waitForTimeout(200);
      await page.screenshot({ path: join(out_dir, "orders-legend.png") });
    }
    await context.close();
  }
} finally {
  await browser.close();
  await host.stop();
}
console.log(`screenshots in ${out_dir}`);
