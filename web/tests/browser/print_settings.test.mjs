// The printing panel in Debian's Chromium against the loopback test host
// with no print system (CUPS_SERVER names a socket nobody listens on) and a
// stand-in desktop viewer helper on PATH (`xdg-open`, ending with the status
// the test writes). The account-server commands are answered by the test;
// every printing command reaches the host. A test page counts as printed
// only when the viewer took it; otherwise the panel shows the error and the
// journal says "Błąd".
//   KARTONIX_BIN=<kartonix> node --test tests/browser/print_settings.test.mjs
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, start_host } from "./host.mjs";

let host;
let base = "";
let key = "";
let browser;
let data_dir;
let helpers;

// What the stand-in viewer answers next: 0 opened, 3 is xdg-open's "no
// application can open this file".
const viewer_answers = (status) => writeFileSync(join(helpers, "status"), `${status}\n`);

before(async () => {
  data_dir = mkdtempSync(join(tmpdir(), "kx-print-"));
  helpers = mkdtempSync(join(tmpdir(), "kx-print-helpers-"));
  writeFileSync(join(helpers, "xdg-open"), `#!/bin/sh\nexit "$(cat '${join(helpers, "status")}')"\n`);
  chmodSync(join(helpers, "xdg-open"), 0o755);
  viewer_answers(3);
  host = await start_host({
    data_dir,
    env: { PATH: `${helpers}:${process.env.PATH}`, CUPS_SERVER: join(helpers, "no-scheduler.sock") },
  });
  ({ base, key } = host);
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  for (const folder of [data_dir, helpers]) if (folder) rmSync(folder, { recursive: true, force: true });
});

const SESSION = {
  server_is_logged_in: true,
  server_account_identity: { userId: "u-1", email: "anna.nowak@example.pl" },
  set_current_user: null,
  sync_account_tokens: null,
  get_integrations: [],
  get_current_user: { email: "anna.nowak@example.pl" },
  get_allegro_accounts: { accounts: [] },
  get_inpost_integration: { connected: false },
  get_orders_ready_to_ship: { orders: [] },
  get_orders_page: { orders: [], total: 0, page: 1, statusCounts: {} },
  run_retention_if_due: { orders: 0 },
};

test("a test page nobody was shown is an error in the panel and in the journal; one the viewer took is done", async () => {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    if (command in SESSION) return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(SESSION[command]) });
    return route.continue();
  });
  await page.goto(`${base}#key=${encodeURIComponent(key)}`);
  await page.getByRole("button", { name: "Moje konto" }).click();
  await page.getByRole("menuitem", { name: "Ustawienia" }).click();
  // Without a print system the engine box says prints open in the viewer.
  await page.locator('[data-engine="system_viewer"]').waitFor();
  // Nothing was tried yet: no red message.
  assert.equal(await page.locator(".print-message.print-bad").count(), 0);

  const labels = page.locator('.print-kind[data-kind="label"]');
  const message = page.locator(".print-message");
  const newest = page.locator(".print-job").first();
  await labels.getByRole("button", { name: "Strona testowa" }).click();
  // What is missing, not a bare "try again".
  await message
    .getByText("Nie ma drukarki ani programu do plików PDF, więc dokumentu nie da się wydrukować ani otworzyć.", { exact: false })
    .waitFor();
  assert.doesNotMatch(await message.innerText(), /Spróbuj ponownie/);
  assert.match(await message.getAttribute("class"), /print-bad/);
  await newest.getByText("Błąd", { exact: true }).waitFor();
  assert.equal(await newest.locator(".print-job-document").innerText(), "strona-testowa.pdf");
  assert.equal(await page.locator(".print-job").count(), 1);
  // The reprint button carries a drawn icon, not a character of some font.
  const reprint = newest.getByRole("button", { name: "Drukuj ponownie" });
  assert.equal(await reprint.locator("svg").count(), 1);
  assert.equal((await reprint.textContent()).trim(), "");

  viewer_answers(0);
  await labels.getByRole("button", { name: "Strona testowa" }).click();
  await message.getByText("Strona testowa wysłana na drukarkę").waitFor();
  assert.match(await message.getAttribute("class"), /print-good/);
  await page.locator(".print-job").nth(1).waitFor();
  await newest.getByText("OK", { exact: true }).waitFor();
  assert.equal(await page.locator(".print-job").nth(1).getByText("Błąd", { exact: true }).count(), 1);
  await context.close();
});
