// The shipment form of the order details in Debian's Chromium against the
// loopback test host and the demo's stand-ins (kartonix-standins: the
// account server, Allegro with its shipment management, ShipX), with
// nothing scripted in the page but one failed label: the demo seller signs
// in, synchronises the demo orders and ships them through Allegro and
// through ShipX, opens the saved labels, the Allegro protocol, cancels a
// shipment, and continues a shipment whose label failed after it was made.
//
// Files the application opens go to "the system's viewer": a stand-in
// `xdg-open` (first on PATH, no desktop handlers in the XDG folders, so GIO
// hands over to it) writes each address to a file.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/shipment_form.test.mjs
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside KARTONIX_BIN's build folder)
//   KARTONIX_SHOTS=<folder> screenshots (default /tmp/kx-shots)
import { spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, start_host, stop_process, until } from "./host.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";
let standins;
let host;
let browser;
let folder;
let opened_file;

async function start_standins() {
  const binary =
    process.env.KARTONIX_STANDINS ?? resolve(dirname(process.env.KARTONIX_BIN), "../../tests/fakes/demo/kartonix-standins");
  if (!existsSync(binary)) throw new Error(`${binary} is missing; build the target kartonix-standins`);
  standins = spawn(binary, [], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve_env, reject) => {
    let out = "";
    const env = {};
    const timer = setTimeout(() => reject(new Error("the stand-ins printed no READY")), 15000);
    standins.stdout.on("data", (chunk) => {
      out += chunk;
      let end;
      while ((end = out.indexOf("\n")) >= 0) {
        const line = out.slice(0, end);
        out = out.slice(end + 1);
        const match = /^(KARTONIX_[A-Z0-9_]+)=(.*)$/.exec(line);
        if (match) env[match[1]] = match[2];
        if (line === "READY") {
          clearTimeout(timer);
          resolve_env(env);
        }
      }
    });
    standins.on("exit", (code) => reject(new Error(`kartonix-standins ended (${code})`)));
  });
}

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "kx-shipment-form-"));
  const bin = join(folder, "bin");
  const xdg = join(folder, "xdg");
  mkdirSync(bin);
  mkdirSync(xdg);
  opened_file = join(folder, "opened.txt");
  writeFileSync(opened_file, "");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened_file}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  const env = await start_standins();
  host = await start_host({
    data_dir: join(folder, "data"),
    env: {
      ...env,
      PATH: `${bin}:${process.env.PATH}`,
      // No print system: a printed label goes to the system's viewer.
      CUPS_SERVER: join(folder, "no-scheduler.sock"),
      XDG_DATA_HOME: xdg,
      XDG_DATA_DIRS: xdg,
      XDG_CONFIG_HOME: xdg,
      XDG_CONFIG_DIRS: xdg,
      XDG_CACHE_HOME: join(folder, "cache"),
    },
  });
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const opened = () => readFileSync(opened_file, "utf8").split("\n").filter((line) => line !== "");

// The next file handed to the system's viewer: its path, once it is a PDF.
async function next_opened_pdf(known) {
  await until(() => opened().length > known, "a file opened in the system's viewer");
  const address = opened()[known];
  const path = address.startsWith("file:") ? fileURLToPath(address) : address;
  assert.match(path, /\.pdf$/);
  assert.equal(readFileSync(path).subarray(0, 5).toString(), "%PDF-");
  return path;
}

// The page scrolls inside the frame: a tall window shows the whole form.
async function shot(page, name) {
  const size = page.viewportSize();
  await page.setViewportSize({ width: size.width, height: 1600 });
  await page.screenshot({ path: join(SHOTS, name) });
  await page.setViewportSize(size);
}

// Every command the page sends is recorded; `fail_once` names commands whose
// first call fails with the given text (the others go to the test host).
async function signed_in_page({ fail_once = {} } = {}) {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1360, height: 900 } });
  const page = await context.newPage();
  const called = [];
  const failing = { ...fail_once };
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    called.push({ command, args: route.request().postDataJSON() });
    if (failing[command] !== undefined) {
      const text = failing[command];
      delete failing[command];
      return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(text) });
    }
    return route.continue();
  });
  // The channel facets of the order pages, to pick one marketplace's orders.
  const facets = [];
  page.on("response", async (response) => {
    if (!response.url().endsWith("/ipc/get_orders_page") || !response.ok()) return;
    const reply = await response.json().catch(() => null);
    for (const facet of reply?.channels ?? []) facets.push(facet);
  });
  await page.addInitScript(() => localStorage.setItem("orderStatusFilter", "do_wyslania"));
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  await page.locator(".auth-card, nav .nav-account").first().waitFor();
  if (await page.locator(".auth-card").count()) {
    await page.getByLabel("E-mail").fill("demo@kartonix.test");
    await page.getByLabel("Hasło").fill("demo1234");
    await page.getByRole("button", { name: "Zaloguj się", exact: true }).click();
  }
  await page.locator("nav .nav-account").waitFor();
  return { context, page, called, facets, calls: (name) => called.filter((call) => call.command === name) };
}

let synchronised = false;
async function synchronise(page) {
  if (synchronised) return;
  await page.locator(".ord-sync").click();
  await page.locator(".sync-summary-good").waitFor({ timeout: 60000 });
  synchronised = true;
}

// Shows the orders of one marketplace (of `status`): the channel filter as
// the orders view stores it, then the view opened again.
async function show_marketplace(page, facets, marketplace, status) {
  await until(() => facets.some((facet) => facet.marketplace === marketplace), `a ${marketplace} channel among the orders`);
  const facet = facets.find((candidate) => candidate.marketplace === marketplace);
  await page.evaluate(
    ([value, bucket]) => {
      localStorage.setItem("orderChannelFilter", JSON.stringify([value]));
      localStorage.setItem("orderStatusFilter", bucket);
    },
    [`${marketplace}::${facet.accountName}`, status],
  );
  await page.getByRole("button", { name: "Integracje", exact: true }).click();
  await page.getByRole("button", { name: "Zamówienia", exact: true }).click();
  return facet.accountName;
}

// The first order to ship; a test that ships it moves it out of the list.
async function open_next_order(page) {
  const row = page.locator("tr[data-order-id]").first();
  await row.waitFor();
  const id = await row.getAttribute("data-order-id");
  await row.click();
  await page.locator(".od-history").waitFor();
  return { id: Number(id), form: page.locator("section.sf") };
}

// The dispatch buttons wait for the proposal and the delivery services.
async function ready(form) {
  await form.getByRole("button", { name: "Nadaj bez druku" }).and(form.locator(":enabled")).waitFor();
}

test("an Allegro shipment: created, its label opened, its protocol, then cancelled", async () => {
  const { context, page, calls } = await signed_in_page();
  await synchronise(page);
  const { id, form } = await open_next_order(page);
  assert.equal(await page.getByRole("button", { name: "Oznacz jako wysłane" }).count(), 1);
  // No ShipX account yet: the InPost tabs say so, and still offer the dispatch.
  await form.getByRole("tab", { name: /^InPost Kurier/ }).click();
  await form.getByText("Nie połączono konta InPost ShipX — połącz je w Integracjach, aby nadawać z własnej umowy.").waitFor();
  await form.getByRole("tab", { name: /^Wysyłam z Allegro/ }).click();
  await ready(form);
  await form.getByText(/^Usługa dostawy \(\d+\)$/).waitFor();
  await shot(page, "shipment_form_allegro.png");

  await form.getByLabel("Waga (kg)").fill("2,5");
  await form.getByRole("button", { name: "Nadaj bez druku" }).click();
  const done = form.locator(".sf-message-ok", { hasText: /^Nadano przez Allegro\. ID: / });
  await done.waitFor({ timeout: 90000 });
  assert.equal(calls("create_shipment").length, 1);
  const created = calls("create_shipment")[0].args;
  assert.equal(created.orderDbId, id);
  assert.deepEqual(created.input.packages[0].weight, { value: 2.5, unit: "KILOGRAMS" });
  assert.equal(calls("print_label").length, 0);
  assert.equal(calls("mark_order_sent").length, 1);
  const shipment_id = (await done.innerText()).replace("Nadano przez Allegro. ID: ", "");
  assert.equal(calls("get_label")[0].args.fileName, `${created.orderId}_${shipment_id.slice(0, 8)}`);
  await shot(page, "shipment_form_allegro_sent.png");

  // The saved label opens in the system's viewer.
  let seen = opened().length;
  await form.getByRole("button", { name: "Otwórz etykietę" }).click();
  await next_opened_pdf(seen++);

  // The shipments card lists it from Allegro, with its protocol and cancel;
  // the order is shipped, so it is no longer offered to mark as sent.
  const row = page.locator(".od-shipments-allegro tbody tr", { hasText: "Zarejestrowana" });
  await row.waitFor();
  await page.getByRole("button", { name: "Oznacz jako wysłane" }).waitFor({ state: "detached" });
  await row.getByRole("button", { name: "Etykieta" }).click();
  await next_opened_pdf(seen++);
  await row.getByRole("button", { name: "Protokół" }).click();
  assert.match(await next_opened_pdf(seen++), /protokol_[^/]*\.pdf$/);
  await page.locator("section[aria-labelledby=od-shipments-title]").getByRole("button", { name: "Odśwież śledzenie" }).click();
  await until(() => calls("sync_shipment_details").length === 1, "the tracking refresh");
  await row.getByRole("button", { name: "Anuluj przesyłkę" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Anuluj przesyłkę" }).click();
  // A cancelled shipment leaves the order, which is to be shipped again.
  await page.getByText("Nie nadano żadnych paczek — użyj formularza poniżej, aby wygenerować przesyłkę.").waitFor({ timeout: 90000 });
  await page.getByRole("button", { name: "Oznacz jako wysłane" }).waitFor();
  assert.deepEqual(calls("cancel_shipment")[0].args, {
    login: created.login,
    shipmentId: shipment_id,
    orderId: created.orderId,
    orderDbId: id,
  });
  await context.close();
});

test("a label that fails after the Allegro shipment was made is fetched again, never a second shipment", async () => {
  const { context, page, calls } = await signed_in_page({ fail_once: { get_label: "Błąd pobierania etykiety: 503" } });
  await synchronise(page);
  const { id, form } = await open_next_order(page);
  await form.getByRole("tab", { name: /^Wysyłam z Allegro/ }).click();
  await ready(form);
  await form.getByRole("button", { name: "Nadaj bez druku" }).click();
  const stopped = form.locator(".sf-message-error", { hasText: "została utworzona w Allegro, ale nie udało się pobrać etykiety: Błąd pobierania etykiety: 503" });
  await stopped.waitFor({ timeout: 90000 });
  assert.equal(await form.getByRole("button", { name: "Nadaj bez druku" }).count(), 0);
  await shot(page, "shipment_form_label_failed.png");
  // The shipment is on the order already.
  await page.locator(".od-shipments-allegro tbody tr", { hasText: "Zarejestrowana" }).waitFor();

  // Leaving the order and coming back still offers the label, not a new shipment.
  // A made shipment moves the order among the shipped ones.
  await page.getByRole("button", { name: "Wróć do zamówień" }).click();
  await page.locator(".ord-buckets [role=radio]", { hasText: "Wysłane" }).click();
  await page.locator(`tr[data-order-id="${id}"]`).click();
  await page.locator(".od-history").waitFor();
  const again = page.locator("section.sf").getByRole("button", { name: "Pobierz etykietę ponownie" });
  await again.waitFor();
  const seen = opened().length;
  await again.click();
  await page.locator("section.sf .sf-message-ok", { hasText: /^Nadano przez Allegro\. ID: / }).waitFor({ timeout: 60000 });
  assert.equal(calls("create_inpost_shipment").length, 0);
  assert.equal(calls("create_shipment").length, 1);
  assert.equal(calls("get_label").length, 2);
  await page.locator("section.sf").getByRole("button", { name: "Otwórz etykietę" }).click();
  await next_opened_pdf(seen);
  await context.close();
});

test("a ShipX courier shipment with a cash-on-delivery amount typed with a comma", async () => {
  const { context, page, calls } = await signed_in_page();
  await synchronise(page);

  // The demo's ShipX token connects the seller's own InPost contract.
  await page.getByRole("button", { name: "Integracje", exact: true }).click();
  await page.getByRole("button", { name: "+ Dodaj integrację" }).click();
  const connect = page.locator(".int-add-panel[role=dialog]");
  await page.getByRole("dialog", { name: "Dodaj integrację" }).locator(".int-tile", { hasText: "InPost ShipX" }).click();
  await connect.getByPlaceholder("Token API ShipX…").fill("demo-shipx-token");
  await connect.getByRole("button", { name: "Połącz InPost ShipX" }).click();
  await connect.getByText("✓ Połączono ShipX — Ceramika Demo Sp. z o.o.").waitFor();
  await connect.getByRole("button", { name: "Zamknij" }).click();
  await page.getByRole("button", { name: "Zamówienia", exact: true }).click();

  const { id, form } = await open_next_order(page);
  await form.getByRole("tab", { name: /^InPost Paczkomaty/ }).click();
  await shot(page, "shipment_form_locker.png");
  await form.getByRole("tab", { name: /^InPost Kurier/ }).click();
  await ready(form);
  // The connection just made is known to the form: no warning about it.
  assert.equal(await form.getByText(/Nie połączono konta InPost ShipX/).count(), 0);
  await form.getByLabel(/^Pobranie/).fill("12,50");
  await form.getByLabel("Zawartość przesyłki").fill("Kubki ceramiczne");
  await form.getByLabel("Powiadomienie SMS").check();
  await shot(page, "shipment_form_courier.png");
  let seen = opened().length;
  await form.getByRole("button", { name: "Nadaj i drukuj" }).click();
  const done = form.locator(".sf-message-ok", { hasText: /^Nadano \(Przesyłka kurierska standardowa\)\. Nr nadawczy: \S+$/ });
  await done.waitFor({ timeout: 90000 });
  const request = calls("create_inpost_shipment")[0].args.request;
  assert.equal(request.orderDbId, id);
  assert.equal(request.codAmount, 12.5);
  assert.equal(request.serviceOverride, "inpost_courier_standard");
  assert.equal(request.template, null);
  assert.deepEqual(request.additionalServices, ["sms"]);
  assert.equal(request.comments, "Kubki ceramiczne");
  // Printed with the print settings' label printer: here the viewer takes it.
  const printed = calls("print_label")[0].args;
  assert.deepEqual({ kind: printed.kind, printerName: printed.printerName }, { kind: "label", printerName: null });
  assert.match(printed.pdfPath, /inpost_[^/]*\.pdf$/);
  // The viewer gets the print spool's copy of the label.
  assert.ok((await next_opened_pdf(seen++)).endsWith(basename(printed.pdfPath)));
  await shot(page, "shipment_form_courier_sent.png");

  await form.getByRole("button", { name: "Otwórz etykietę" }).click();
  assert.equal(await next_opened_pdf(seen++), printed.pdfPath);
  // The shipment shows among the order's other shipments, with its label.
  const row = page.locator(".od-shipments-other tbody tr", { hasText: "InPost ShipX (Twoja umowa)" });
  await row.waitFor();
  await row.getByRole("button", { name: "Etykieta" }).click();
  await next_opened_pdf(seen);
  await context.close();
});

// The demo's merchant platform lists the connected organisation's orders
// but has no shipping route yet: until it has, this check runs and is
// reported as to do.
test(
  "an InPost merchant order shipped through the merchant platform, its label opened",
  { todo: "the demo's merchant platform stand-in serves no shipments yet" },
  async () => {
    const { context, page, calls, facets } = await signed_in_page();
    await page.getByRole("button", { name: "Integracje", exact: true }).click();
    await page.getByRole("button", { name: "+ Dodaj integrację" }).click();
    await page.getByRole("dialog", { name: "Dodaj integrację" }).locator(".int-tile", { hasText: "InPost Merchant" }).click();
    const connect = page.locator(".int-add-panel[role=dialog]");
    const known = opened().length;
    await connect.getByRole("button", { name: "Połącz InPost Merchant" }).click();
    await until(() => opened().length > known, "the consent page handed to the system browser");
    const consent = await context.newPage();
    await consent.goto(opened()[known]);
    await consent.getByLabel("Nazwa firmy").fill("Kubki Hurt");
    await consent.getByRole("button", { name: "Zezwól" }).click();
    await consent.getByText("Firma „Kubki Hurt” jest połączona.").waitFor();
    await consent.close();
    await connect.getByText(/✓ Połączono konto InPost Merchant: Kubki Hurt/).waitFor({ timeout: 20000 });
    await connect.getByRole("button", { name: "Zamknij" }).click();
    await page.getByRole("button", { name: "Zamówienia", exact: true }).click();
    await page.locator(".ord-sync").click();
    await page.locator(".sync-summary-good").waitFor({ timeout: 60000 });

    // The organisation's orders only, of any status.
    const account = await show_marketplace(page, facets, "inpost_merchant", "all");
    const row = page.locator("tr[data-order-id]", { hasText: "InPost Merchant" }).first();
    await row.click();
    await page.locator(".od-history").waitFor();
    const form = page.locator("section.sf");
    await form.locator(".sf-badge", { hasText: "InPost Merchant" }).waitFor();
    assert.equal(await page.getByRole("button", { name: "Oznacz jako wysłane" }).count(), 0);
    await form.getByRole("tab", { name: /^InPost Kurier/ }).click();
    await shot(page, "shipment_form_merchant.png");
    await form.getByRole("button", { name: "Nadaj bez druku" }).click();
    const done = form.locator(".sf-message-ok, .sf-message-error").first();
    await done.waitFor({ timeout: 90000 });
    await shot(page, "shipment_form_merchant_sent.png");
    assert.equal(calls("create_inpost_merchant_shipment")[0].args.request.account, account);
    assert.match(await done.innerText(), /^Nadano \(/);
    const seen = opened().length;
    await form.getByRole("button", { name: "Otwórz etykietę" }).click();
    assert.match(await next_opened_pdf(seen), /inpostm_[^/]*\.pdf$/);
    await context.close();
  },
);

test("an Erli parcel with its label opened, and an Erli order marked shipped with another carrier", async () => {
  const { context, page, calls, facets } = await signed_in_page();
  await page.getByRole("button", { name: "Integracje", exact: true }).click();
  await page.getByRole("button", { name: "+ Dodaj integrację" }).click();
  await page.getByRole("dialog", { name: "Dodaj integrację" }).locator(".int-tile", { hasText: "Erli" }).click();
  const connect = page.locator(".int-add-panel[role=dialog]");
  await connect.getByPlaceholder("Klucz API Erli…").fill("demo-erli-key");
  await connect.getByRole("button", { name: "Połącz Erli" }).click();
  await connect.getByText(/✓ Połączono konto ERLI/).waitFor();
  await connect.getByRole("button", { name: "Zamknij" }).click();
  await page.getByRole("button", { name: "Zamówienia", exact: true }).click();
  await page.locator(".ord-sync").click();
  await page.locator(".sync-summary-good").waitFor({ timeout: 60000 });
  const account = await show_marketplace(page, facets, "erli", "do_wyslania");

  const { id, form } = await open_next_order(page);
  await form.locator(".sf-badge", { hasText: "Erli" }).waitFor();
  assert.equal(await page.getByRole("button", { name: "Oznacz jako wysłane" }).count(), 0);
  assert.equal(await form.getByRole("tab", { selected: true }).innerText(), "Nadaj przez Erli ★");
  await ready(form);
  // The demo shop's posting points are offered beside the method's default.
  const points = form.getByLabel(/^Punkt nadania/);
  assert.ok((await points.locator("option").count()) >= 2);
  await shot(page, "shipment_form_erli.png");
  const seen = opened().length;
  await form.getByRole("button", { name: "Nadaj bez druku" }).click();
  const done = form.locator(".sf-message-ok", { hasText: /^Nadano w Erli \(/ });
  await done.waitFor({ timeout: 90000 });
  const request = calls("create_erli_parcel")[0].args.request;
  assert.equal(request.orderDbId, id);
  assert.equal(request.account, account);
  assert.match(await done.innerText(), /Nr nadawczy: /);
  await shot(page, "shipment_form_erli_sent.png");
  await form.getByRole("button", { name: "Otwórz etykietę" }).click();
  assert.match(await next_opened_pdf(seen), /erli_[^/]*\.pdf$/);
  await page.locator(".od-shipments-other tbody tr", { hasText: "Erli (paczka)" }).waitFor();

  // Another order, shipped outside the application: blanks are refused, a number is sent.
  await page.getByRole("button", { name: "Wróć do zamówień" }).click();
  const next = await open_next_order(page);
  assert.notEqual(next.id, id);
  await next.form.getByRole("tab", { name: "Inny przewoźnik" }).click();
  await next.form.getByLabel("Numer przesyłki").fill("   ");
  await next.form.getByRole("button", { name: "Oznacz jako wysłane w Erli" }).click();
  await next.form.getByText("Podaj numer nadawczy.").waitFor();
  assert.equal(calls("erli_mark_shipped").length, 0);
  await next.form.getByLabel("Numer przesyłki").fill(" 0042123 ");
  await shot(page, "shipment_form_erli_manual.png");
  await next.form.getByRole("button", { name: "Oznacz jako wysłane w Erli" }).click();
  await next.form.getByText("Oznaczono jako wysłane w ERLI (dpd).").waitFor({ timeout: 60000 });
  assert.deepEqual(calls("erli_mark_shipped")[0].args, {
    account,
    orderId: calls("erli_mark_shipped")[0].args.orderId,
    orderDbId: next.id,
    vendor: "dpd",
    trackingNumber: "0042123",
  });
  await context.close();
});
