// Updates in Debian's Chromium against the loopback test host: the
// update-required screen for a policy that demands it, and an update whose
// signature does not verify refused with its reason. The policy is scripted
// (the page's check_update request is routed); the updater runs for real in
// the host against a manifest and package server started here.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/updates.test.mjs
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, start_host, until } from "./host.mjs";

let host;
let base = "";
let key = "";
let browser;
let data_dir;
let updates_server;

// A minisign key of this run: the public-key record as the configuration
// carries it (Base64 of its text) and a signer of records for a file.
function minisign_key() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const raw = publicKey.export({ format: "der", type: "spki" }).subarray(-32);
  const id = randomBytes(8);
  const id_text = Buffer.from(id).reverse().toString("hex").toUpperCase();
  const record = `untrusted comment: minisign public key ${id_text}\n${Buffer.concat([Buffer.from("Ed"), id, raw]).toString("base64")}\n`;
  const signature_of = (file, comment = "timestamp:1765000000\tfile:kartonix.tar") => {
    const hash = createHash("blake2b512").update(file).digest();
    const signature = sign(null, hash, privateKey);
    const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
    const text =
      "untrusted comment: signature from minisign secret key\n" +
      `${Buffer.concat([Buffer.from("ED"), id, signature]).toString("base64")}\n` +
      `trusted comment: ${comment}\n${global.toString("base64")}\n`;
    return Buffer.from(text).toString("base64");
  };
  return { public_key: Buffer.from(record).toString("base64"), signature_of };
}

// A ustar archive of one executable file.
function tar_of(name, data) {
  const header = Buffer.alloc(512);
  const put = (text, offset) => header.write(text, offset, "latin1");
  put(name, 0);
  put("0000755\0", 100);
  put("0000000\0", 108);
  put("0000000\0", 116);
  put(data.length.toString(8).padStart(11, "0") + "\0", 124);
  put("00000000000\0", 136);
  put("0", 156);
  put("ustar\0" + "00", 257);
  header.fill(" ", 148, 156);
  const sum = header.reduce((total, byte) => total + byte, 0);
  put(sum.toString(8).padStart(6, "0") + "\0 ", 148);
  const padding = Buffer.alloc((512 - (data.length % 512)) % 512);
  return Buffer.concat([header, data, padding, Buffer.alloc(1024)]);
}

const update_key = minisign_key();
const good_package = tar_of("kartonix", Buffer.from("#!/bin/sh\necho 1.4.0\n"));
// The package served and the bytes its signature was made for.
let package_bytes = Buffer.from("a package whose signature was made for other bytes");
let signed_bytes = Buffer.from("the bytes that were signed");
let package_requests = 0;

before(async () => {
  updates_server = createServer((request, response) => {
    const own = `http://127.0.0.1:${updates_server.address().port}`;
    if (request.url === "/update/manifest") {
      const entry = { url: `${own}/kartonix-1.4.0.tar`, signature: update_key.signature_of(signed_bytes) };
      const manifest = {
        version: "1.4.0",
        notes: "Poprawki",
        pub_date: "2026-12-01T10:00:00Z",
        url: entry.url,
        signature: entry.signature,
      };
      response.writeHead(200, { "Content-Type": "application/json" });
      return response.end(JSON.stringify(manifest));
    }
    if (request.url === "/kartonix-1.4.0.tar") {
      package_requests += 1;
      response.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": package_bytes.length });
      return response.end(package_bytes);
    }
    response.writeHead(404);
    response.end();
  });
  await new Promise((resolve) => updates_server.listen(0, "127.0.0.1", resolve));

  data_dir = mkdtempSync(join(tmpdir(), "kx-updates-"));
  host = await start_host({
    data_dir,
    env: {
      KARTONIX_UPDATE_MANIFEST_URL: `http://127.0.0.1:${updates_server.address().port}/update/manifest`,
      KARTONIX_UPDATE_PUBLIC_KEY: update_key.public_key,
    },
  });
  ({ base, key } = host);
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await new Promise((resolve) => (updates_server ? updates_server.close(resolve) : resolve()));
  if (data_dir) rmSync(data_dir, { recursive: true, force: true });
});

// A signed-in frame with a scripted account server; other commands (the
// updater's plug-in commands among them) go to the test host itself.
async function signed_in_page(server) {
  const context = await browser.newContext({ locale: "pl-PL" });
  const page = await context.newPage();
  const replies = {
    server_is_logged_in: true,
    server_account_identity: { userId: "u-1", email: "anna.nowak@example.pl" },
    set_current_user: null,
    sync_account_tokens: null,
    get_integrations: [],
    get_allegro_accounts: { accounts: [] },
    get_orders_ready_to_ship: { orders: [] },
    get_inpost_integration: { connected: false },
    run_retention_if_due: { orders: 0 },
    get_current_user: { email: "anna.nowak@example.pl" },
    ...server,
  };
  const called = [];
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    called.push(command);
    const answer = replies[command];
    if (answer === undefined) return route.continue();
    const reply = typeof answer === "function" ? answer(route.request().postDataJSON()) : answer;
    if (reply && reply.fail) return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(reply.fail) });
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(reply) });
  });
  await page.clock.install();
  await page.goto(`${base}#key=${encodeURIComponent(key)}`);
  return { context, page, called };
}

const REQUIRED = {
  currentVersion: "1.2.6",
  latestVersion: "1.4.0",
  minimumRequiredVersion: "1.3.0",
  downloadUrl: null,
  updateAvailable: true,
  updateRequired: true,
};

test("a policy that demands an update lays the update-required screen over everything", async () => {
  let policy = REQUIRED;
  const { context, page, called } = await signed_in_page({ check_update: () => policy });
  const layer = page.locator(".update-required-layer");
  await layer.waitFor();
  assert.equal(await layer.getByRole("heading").innerText(), "Wymagana aktualizacja");
  assert.equal(
    await layer.locator("p").innerText(),
    "Twoja wersja 1.2.6 nie jest już wspierana. Aby dalej korzystać z Kartonix, zainstaluj wersję 1.4.0 (minimalna wymagana: 1.3.0).",
  );
  assert.equal(await layer.getByRole("button").innerText(), "Zainstaluj aktualizację");
  // Nothing under the screen takes a click.
  await assert.rejects(page.locator("nav .nav-account").click({ timeout: 500 }));
  assert.equal(called.filter((name) => name === "check_update").length, 1);

  // A failing check keeps the screen; the next check that no longer demands it removes it.
  policy = { fail: "serwer odrzucil polityke aktualizacji: 503" };
  await page.clock.runFor(30 * 60_000);
  await until(() => called.filter((name) => name === "check_update").length === 2, "the second update check");
  assert.equal(await layer.count(), 1);
  policy = { ...REQUIRED, minimumRequiredVersion: "1.0.0", updateRequired: false };
  await page.clock.runFor(30 * 60_000);
  await layer.waitFor({ state: "detached" });
  await context.close();
});

test("an update whose signature does not verify is refused and shows why", async () => {
  const { context, page } = await signed_in_page({ check_update: REQUIRED });
  const layer = page.locator(".update-required-layer");
  await layer.waitFor();
  await layer.getByRole("button", { name: "Zainstaluj aktualizację" }).click();
  await layer
    .getByText("Nie udało się zainstalować aktualizacji: Podpis paczki aktualizacji się nie zgadza — nie zostanie zainstalowana.")
    .waitFor();
  assert.equal(package_requests, 1);
  // The button can be pressed again; nothing was unpacked or switched.
  assert.equal(await layer.getByRole("button").isEnabled(), true);
  assert.equal(existsSync(join(data_dir, "app", "current")), false);
  assert.equal(existsSync(join(data_dir, "app", "versions", "1.4.0")), false);
  await context.close();
});

test("a signed update installs with its progress into the data folder", async () => {
  package_bytes = good_package;
  signed_bytes = good_package;
  const { context, page } = await signed_in_page({ check_update: REQUIRED });
  const layer = page.locator(".update-required-layer");
  await layer.waitFor();
  // Every text the button shows, as the download progresses.
  await page.evaluate(() => {
    window.__labels = [];
    const button = document.querySelector(".update-required-layer button");
    new MutationObserver(() => window.__labels.push(button.textContent)).observe(button, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  const seen = [];
  page.on("response", async (response) => {
    if (response.url().includes("/ipc")) seen.push(`${response.url()} ${response.status()} ${await response.text().catch(() => "?")}`);
  });
  await layer.getByRole("button", { name: "Zainstaluj aktualizację" }).click();
  // The test host cannot restart; everything before the restart has happened.
  await layer.getByText("Nie udało się zainstalować aktualizacji: restart is not available here").waitFor();
  const labels = await page.evaluate(() => window.__labels);
  assert.ok(labels.includes("Instaluję… 100%"), labels.join(" | ") + "\n" + seen.join("\n"));
  assert.ok(existsSync(join(data_dir, "app", "current", "kartonix")));
  await context.close();
});
