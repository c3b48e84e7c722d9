// The built interface in Debian's Chromium (playwright-core, no downloaded
// browser) against the loopback test host `kartonix serve`.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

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
  host = spawn(program, ["serve", "--listen", "127.0.0.1:0"], {
    env: { ...process.env, KARTONIX_DATA_DIR: data_dir },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  host.stderr.on("data", (chunk) => (errors += chunk));
  const line = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`no listening line; stderr: ${errors}`)), 15000);
    host.stdout.on("data", (chunk) => {
      out += chunk;
      const end = out.indexOf("\n");
      if (end >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, end));
      }
    });
    host.on("exit", (code) => reject(new Error(`kartonix serve ended (${code}): ${errors}`)));
  });
  const match = /^listening (http:\/\/127\.0\.0\.1:\d+\/) key (\S{20})$/.exec(line);
  assert.ok(match, `listening line: ${line}`);
  [, base, key] = match;
  browser = await chromium.launch({
    executablePath: process.env.KARTONIX_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
});

after(async () => {
  await browser?.close();
  if (host && host.exitCode === null) {
    const ended = new Promise((resolve) => host.on("exit", resolve));
    host.kill("SIGTERM");
    await ended;
  }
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
  // Give late failures (lazy assets, blocked requests) a moment to surface.
  await page.waitForTimeout(300);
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
  await page.waitForTimeout(300);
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
