// The built interface in Debian's Chromium (playwright-core, no downloaded
// browser) against the loopback test host `kartonix serve`.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, start_host } from "./host.mjs";

const CSP =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' https: data:; " +
  "connect-src 'self' ipc: http://ipc.localhost; font-src 'self' data:; frame-src 'self' data: blob:; " +
  "object-src 'self' data: blob:";

let host;
let base = "";
let key = "";
let browser;
let data_dir;

before(async () => {
  const program = process.env.KARTONIX_BIN;
  assert.ok(program, "KARTONIX_BIN names the kartonix program");
  data_dir = mkdtempSync(join(tmpdir(), "kx-web-"));
  host = await start_host({ data_dir });
  const match = /^listening (http:\/\/127\.0\.0\.1:\d+\/) key (\S{20})$/.exec(host.line);
  assert.ok(match, `listening line: ${host.line}`);
  [, base, key] = match;
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (data_dir) rmSync(data_dir, { recursive: true, force: true });
});

// A fresh page on the app, with every console error and page error collected.
async function open_app() {
  const context = await browser.newContext({ locale: "pl-PL" });
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(message.text());
  });
  page.on("pageerror", (error) => problems.push(String(error)));
  const response = await page.goto(`${base}#key=${encodeURIComponent(key)}`);
  // A fresh data folder holds no session: the sign-in card shows.
  await page.locator(".auth-card").waitFor();
  return { context, page, problems, response };
}

test("the page loads under the exact policy without a console error", async () => {
  const { context, page, problems, response } = await open_app();
  assert.equal(response.status(), 200);
  assert.equal(response.headers()["content-security-policy"], CSP);
  // Late failures (lazy assets, blocked requests) surface before the network is idle.
  await page.waitForLoadState("networkidle");
  assert.deepEqual(problems, []);
  assert.equal(await page.locator("#root").locator(".auth-card").count(), 1);
  await context.close();
});

test("a command round-trips through the page's bridge", async () => {
  const { context, page } = await open_app();
  const enabled = await page.evaluate(() => window.kartonixTest.call_command("get_error_reporting_enabled"));
  assert.equal(enabled, true);
  const refused = await page.evaluate(() =>
    window.kartonixTest.call_command("open_url", { url: "file:///etc/passwd" }).then(
      () => "opened",
      (failure) => failure,
    ),
  );
  assert.equal(refused, "i18n:err_desktop_operation");
  await context.close();
});

test("a server outage while signed out changes nothing", async () => {
  const { context, page } = await open_app();
  await page.route("**/ipc/get_error_reporting_enabled", (route) =>
    route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("i18n:err_server_unavailable") }),
  );
  const call = () => page.evaluate(() => window.kartonixTest.call_command("get_error_reporting_enabled").catch((failure) => failure));
  assert.equal(await call(), "i18n:err_server_unavailable");
  // Whatever the failure set off has rendered by the second frame after it.
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  assert.equal(await page.locator(".auth-card").count(), 1);
  assert.equal(await page.getByText("Usługi chwilowo niedostępne").count(), 0);
  await context.close();
});

test("the language switch re-renders and is kept", async () => {
  const { context, page } = await open_app();
  assert.equal(await page.locator(".auth-tagline").innerText(), "Wszystkie zamówienia i stany w jednym miejscu");
  await page.getByRole("radio", { name: "English" }).click();
  assert.equal(await page.locator(".auth-tagline").innerText(), "All your orders and stock in one place");
  assert.equal(await page.locator(".lang-switch-label").innerText(), "Language");
  assert.equal(await page.evaluate(() => localStorage.getItem("lang")), "en");
  await page.reload();
  await page.locator(".auth-card").waitFor();
  assert.equal(await page.locator(".auth-tagline").innerText(), "All your orders and stock in one place");
  await page.getByRole("radio", { name: "Polski" }).click();
  assert.equal(await page.locator(".lang-switch-label").innerText(), "Język");
  await context.close();
});
