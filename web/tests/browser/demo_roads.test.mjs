// The demo as a seller meets it (scripts/demo: the stand-ins, the demo
// warehouse and return cases written into the data folder, then the
// application), in Debian's Chromium against the loopback test host, with
// nothing answered by the test: the demo seller signs in; the offer import
// fills the register and the offers show the pictures the stand-ins serve;
// an edit of a synchronised Allegro offer is published and Allegro's
// stand-in then serves and lists the offer as edited; with ShipX connected,
// a return label is issued for one of the demo's return cases, sent from
// the address of the order the case came back from. The checks run in order
// on one register. Saves screenshots to $KARTONIX_SHOTS (default /tmp/kx-shots).
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/demo_roads.test.mjs
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside KARTONIX_BIN's build folder)
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  backend_caller,
  connect_demo_shipx,
  launch_browser,
  seed_demo_folder,
  sign_in_demo,
  start_host,
  start_standins,
  stop_process,
} from "./host.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";

let standins;
let env;
let host;
let browser;
let folder;
let context;
let page;
// What the page's policy refused to load, as the browser reports it.
const refused = [];

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "kx-demo-roads-"));
  ({ child: standins, env } = await start_standins());
  const data_dir = join(folder, "data");
  seed_demo_folder(data_dir, env);
  host = await start_host({ data_dir, env });
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
  context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1000 } });
  page = await context.newPage();
  page.on("console", (message) => {
    if (/Content Security Policy/i.test(message.text())) refused.push(message.text());
  });
  await sign_in_demo(page, host);
});

after(async () => {
  await context?.close();
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// A command sent to the test host beside the page, as the signed-in seller.
const backend = (command, args) => backend_caller(host, "demo-roads-test")(command, args);

const answered = (command) => page.waitForResponse((response) => response.url().endsWith(`/ipc/${command}`), { timeout: 60000 });

// A request to a stand-in as the program would send it.
async function standin(url, token) {
  const response = await fetch(url, { headers: { Authorization: `Bearer ${token}`, Accept: "application/vnd.allegro.public.v1+json" } });
  assert.equal(response.status, 200, `${url}: ${await response.clone().text()}`);
  return response.json();
}

async function settled() {
  await page.waitForFunction(() => document.querySelector(".ofr-table-card")?.getAttribute("aria-busy") === "false");
}

test("the offer import fills the register, and the offers show the demo's pictures", async () => {
  await page.getByRole("button", { name: "Oferty", exact: true }).click();
  await page.locator(".ofr-table-card").waitFor();
  await page.locator('[data-action="import"]').click();
  const dialog = page.locator('[data-dialog="import"]');
  await dialog.getByRole("button", { name: "Pobierz ze wszystkich (3)" }).click();
  const summary = page.locator(".commerce-page .sync-summary");
  await summary.waitFor({ timeout: 90000 });
  assert.equal(await summary.locator("strong").innerText(), "Synchronizacja zakończona");
  await page.getByRole("button", { name: "Zamknij" }).last().click();
  await dialog.waitFor({ state: "detached" });
  await settled();
  // The rows of an Allegro product show their pictures, drawn by the stand-ins' picture host.
  await page.locator(".ofr-search").fill("Kubek ceramiczny 350 ml");
  await page.locator(".ofr-row", { hasText: "Kubek ceramiczny 350 ml" }).first().waitFor();
  await settled();
  const pictures = page.locator(".ofr-row img").first();
  await pictures.waitFor();
  await page.waitForFunction(
    () => [...document.querySelectorAll(".ofr-row img")].slice(0, 4).every((picture) => picture.complete && picture.naturalWidth > 0),
    null,
    { timeout: 20000 },
  );
  const sources = await page
    .locator(".ofr-row img")
    .evaluateAll((shown) => shown.slice(0, 4).map((picture) => [picture.currentSrc, picture.naturalWidth]));
  assert.equal(sources.length, 4);
  const host_of_pictures = env.KARTONIX_TEST_PICTURE_ORIGINS.split(" ")[0];
  for (const [source, width] of sources) {
    assert.ok(source.startsWith(host_of_pictures), source);
    assert.match(source.slice(host_of_pictures.length), /^\/pictures\/allegro-7710\d+\.png$/);
    assert.equal(width, 96, source);
  }
  assert.deepEqual(refused, []);
  await page.screenshot({ path: join(SHOTS, "demo-offers-pictures.png") });
});

test("an edit of a synchronised Allegro offer, published, is what Allegro's stand-in serves and lists", async () => {
  const TITLE = "Talerz deserowy 20 cm, szkliwo błękitne — nowa seria";
  const [offer] = (
    await backend("list_offers", { query: { page: 1, pageSize: 5, search: "77101002", status: null, accounts: [] } })
  ).offers.filter((entry) => entry.externalOfferId === "77101002");
  assert.ok(offer, "the offer 77101002 in the register");
  await page.locator(".ofr-search").fill("77101002");
  await page.locator(`.ofr-row[data-offer-id="${offer.id}"]`).waitFor();
  await settled();
  const loaded = answered("get_marketplace_offer_editor_context");
  await page.locator(`.ofr-row[data-offer-id="${offer.id}"] [data-action="edit"]`).click();
  assert.equal((await loaded).status(), 200);
  const editor = page.locator('[data-editor="allegro"]');
  await editor.waitFor();
  // The stored document is the offer as Allegro serves it, complete: its
  // submit is open before anything is changed.
  const submit = editor.locator('[data-action="submit"]');
  await submit.and(page.locator(":enabled")).waitFor();
  await editor.locator('[data-field="name"]').fill(TITLE);
  await editor.locator('[data-tab="SALE"]').click();
  await editor.locator('[data-field="price"]').fill("61.50");
  await editor.locator('[data-field="stock"]').fill("7");
  const pushed = answered("push_marketplace_offer");
  await submit.click();
  const push = await pushed;
  assert.equal(push.status(), 200, await push.text());
  await editor.waitFor({ state: "detached" });

  // Allegro's stand-in serves the offer as edited and lists it so.
  const token = "demo-allegro-token-101";
  const served = await standin(`${env.KARTONIX_ALLEGRO_API_URL}/sale/product-offers/77101002`, token);
  assert.equal(served.name, TITLE);
  assert.equal(served.sellingMode.price.amount, "61.50");
  assert.equal(served.stock.available, 7);
  const listed = await standin(`${env.KARTONIX_ALLEGRO_API_URL}/sale/offers?limit=100&external.id=SKU-77101002`, token);
  assert.deepEqual(
    listed.offers.map((entry) => [entry.id, entry.name, entry.sellingMode.price.amount, entry.stock.available]),
    [["77101002", TITLE, "61.50", 7]],
  );
  const stored = await backend("get_marketplace_offer_details", { id: offer.id });
  assert.equal(stored.offer.title, TITLE);
  // The list shows it as published.
  const row = page.locator(`.ofr-row[data-offer-id="${offer.id}"]`);
  await row.filter({ hasText: TITLE }).waitFor();
  assert.match(await row.innerText(), /61,50\s*zł[\s\S]*\b7\b/);
  assert.match(await row.innerText(), /Allegro · zsynchronizowana/);
  await page.screenshot({ path: join(SHOTS, "demo-offer-published.png") });
});

test("a return label for a demo case is sent from the address of the order it came back from", async () => {
  await connect_demo_shipx(page);
  await page.getByRole("button", { name: "Zwroty", exact: true }).click();
  const cases = await backend("list_returns");
  const chosen = cases.find((item) => item.customerName === "Katarzyna Lewandowska");
  assert.ok(chosen, "the demo's authorised complaint");
  assert.equal(chosen.status, "AUTHORIZED");
  assert.ok(chosen.orderDbId, "tied to its order");
  const row = page.locator(`.ret-row[data-return-id="${chosen.id}"]`);
  await row.getByRole("button", { name: "Wystaw etykietę na mój koszt" }).click();
  const dialog = page.getByRole("dialog", { name: "Etykieta zwrotna dla kupującego" });
  await dialog.getByLabel("Firma").fill("Ceramika Demo Sp. z o.o.");
  await dialog.getByLabel("Osoba kontaktowa").fill("Anna Nowak");
  await dialog.getByLabel("Ulica i numer", { exact: true }).fill("Ceglana 12");
  await dialog.getByLabel("Miasto", { exact: true }).fill("Kraków");
  await dialog.getByLabel("Kod pocztowy", { exact: true }).fill("31-000");
  await dialog.getByLabel("Telefon", { exact: true }).fill("600700800");
  await dialog.getByLabel("Waga (kg)").fill("2");
  const created = answered("create_return_label");
  await dialog.getByRole("button", { name: "Wystaw etykietę na mój koszt" }).click();
  const response = await created;
  assert.equal(response.status(), 200, await response.text());
  const reply = await response.json();
  await page.locator('[data-bar="success"]').waitFor({ timeout: 90000 });
  await dialog.waitFor({ state: "detached" });
  await row.getByRole("button", { name: "Wyślij kupującemu" }).waitFor();
  await page.screenshot({ path: join(SHOTS, "demo-return-label.png") });

  const stored = (await backend("list_returns")).find((item) => item.id === chosen.id);
  assert.equal(stored.returnLabelTracking, reply.trackingNumber);
  assert.equal(readFileSync(stored.returnLabelPath).subarray(0, 5).toString(), "%PDF-");
  // ShipX holds the shipment, sent by the buyer from the order's address.
  const token = "demo-shipx-token";
  const [organization] = (await standin(`${env.KARTONIX_SHIPX_API_URL}/v1/organizations`, token)).items;
  const found = await standin(
    `${env.KARTONIX_SHIPX_API_URL}/v1/organizations/${organization.id}/shipments?reference=${encodeURIComponent(`ZWROT ${chosen.externalOrderId}`)}`,
    token,
  );
  assert.equal(found.items.length, 1);
  const shipment = await standin(`${env.KARTONIX_SHIPX_API_URL}/v1/shipments/${found.items[0].id}`, token);
  assert.equal(shipment.tracking_number, reply.trackingNumber);
  assert.deepEqual(
    { ...shipment.sender, address: { ...shipment.sender.address } },
    {
      first_name: "Katarzyna",
      last_name: "Lewandowska",
      email: "k.lewandowska@example.pl",
      phone: "603775012",
      address: { street: "ul. Klonowa", building_number: "27", city: "Poznań", post_code: "60-101", country_code: "PL" },
    },
  );
  assert.equal(shipment.receiver.company_name, "Ceramika Demo Sp. z o.o.");
});
