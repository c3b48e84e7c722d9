// The offers view with connected accounts, in Debian's Chromium against the
// loopback test host and the demo's stand-ins (kartonix-standins: the
// account server with the demo seller's two Allegro accounts and InPost
// merchant company, the demo Erli shop, Allegro's offer listing, editor
// choices, image store and publishing, the merchant platform's offers), with
// nothing answered by the test: the demo seller signs in and connects the
// Erli shop with its key; the import run fills the offer register from the
// four accounts; each platform's editor opens on the document its platform
// served and keeps its submit shut while the title is missing; an Allegro
// offer's transfer preview to InPost Merchant drafts agrees with the backend
// and makes the draft; and a new offer created by hand on both Allegro
// accounts is saved, gets a picture uploaded to Allegro's image store, and
// is published on one account while the other refuses the copy (it ships by
// a price list of its own), each outcome shown. The checks run in order on
// one register. Saves screenshots to $KARTONIX_SHOTS (default /tmp/kx-shots).
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/offers_accounts.test.mjs
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside KARTONIX_BIN's build folder)
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { backend_caller, connect_demo_erli, launch_browser, sign_in_demo, start_host, start_standins, stop_process } from "./host.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";

let standins;
let standin_env;
let host;
let browser;
let folder;
let context;
let page;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "kx-offers-accounts-"));
  ({ child: standins, env: standin_env } = await start_standins());
  host = await start_host({ data_dir: join(folder, "data"), env: standin_env });
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
  context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1000 } });
  page = await context.newPage();
  await sign_in_demo(page, host);
  // The demo Erli shop, connected with its key.
  await connect_demo_erli(page);
  await page.getByRole("button", { name: "Oferty", exact: true }).click();
  await page.locator(".ofr-table-card").waitFor();
});

after(async () => {
  await context?.close();
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// A command sent to the test host beside the page, as the signed-in seller.
const backend = (command, args) => backend_caller(host, "offers-accounts-test")(command, args);

const page_of = (query) =>
  backend("list_offers", { query: { page: 1, pageSize: 100, search: null, status: null, accounts: [], ...query } });

const answered = (command) => page.waitForResponse((response) => response.url().endsWith(`/ipc/${command}`), { timeout: 60000 });

async function settled() {
  await page.waitForFunction(() => document.querySelector(".ofr-table-card")?.getAttribute("aria-busy") === "false");
}

// Types `text` into the search and waits for the row of the offer `id` (a
// page asked for within the last minute comes from the view's cache).
async function search(text, id) {
  await page.locator(".ofr-search").fill(text);
  await page.locator(`.ofr-row[data-offer-id="${id}"]`).waitFor();
  await settled();
}

// A small PNG of one colour, `size` pixels square.
function png(size) {
  const crc_table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crc_table[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: size }, () => [42, 157, 143]).flat())]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: size }, () => row)));
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", header),
    chunk("IDAT", pixels),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

test("the import run brings in the offers of every connected account", async () => {
  await page.locator('[data-action="import"]').click();
  const dialog = page.locator('[data-dialog="import"]');
  await dialog.waitFor();
  const all = dialog.getByRole("button", { name: "Pobierz ze wszystkich (4)" });
  const synced = [];
  page.on("response", async (response) => {
    if (response.url().endsWith("/ipc/sync_marketplace_offer_platform")) synced.push(response.request().postDataJSON());
  });
  await all.click();
  // The import's own summary, under the view's header (the frame shows the
  // order synchronisation's, which the Erli connection started, apart).
  const summary = page.locator(".commerce-page .sync-summary");
  await summary.waitFor({ timeout: 90000 });
  assert.equal(await summary.locator("strong").innerText(), "Synchronizacja zakończona");
  assert.deepEqual(synced.map((call) => call.platform).sort(), ["allegro", "allegro", "erli", "inpost_merchant"]);
  // 120 and 80 Allegro offers, 40 of the merchant company, 60 Erli products.
  const register = await page_of({});
  assert.equal(register.total, 300);
  assert.match(await summary.locator(".sync-summary-detail").innerText(), /^4 konta · pobrano \d+ · zapisano \d+$/);
  await page.getByRole("button", { name: "Zamknij" }).last().click();
  await dialog.waitFor({ state: "detached" });
  await settled();
  const figures = await page
    .locator(".kpi-item")
    .evaluateAll((items) =>
      Object.fromEntries(items.map((item) => [item.querySelector(".kpi-label").textContent, item.querySelector(".kpi-value").textContent])),
    );
  assert.equal(Number(figures["Wszystkie oferty"]), 300);
  assert.equal(Number(figures["Aktywne"]), register.statusCounts.ACTIVE);
  await page.screenshot({ path: join(SHOTS, "offers-after-import.png") });
});

test("each platform's editor, on the offer's stored document, keeps its submit shut while a required field is empty", async () => {
  const list = await page_of({ status: "ACTIVE" });
  for (const platform of ["allegro", "erli", "inpost_merchant"]) {
    const offer = list.offers.find((entry) => entry.sourcePlatform === platform);
    assert.ok(offer, `an active ${platform} offer`);
    await search(offer.sku || offer.title, offer.id);
    const details = answered("get_marketplace_offer_details");
    // The Allegro editor's gate also counts the category's required parameters.
    const context_loaded = platform === "allegro" ? answered("get_marketplace_offer_editor_context") : null;
    await page.locator(`.ofr-row[data-offer-id="${offer.id}"] [data-action="edit"]`).click();
    const reply = await details;
    assert.equal(reply.status(), 200, `${platform}: ${await reply.text()}`);
    const stored = await reply.json();
    assert.equal(stored.offer.id, offer.id);
    assert.notDeepEqual(stored.sourcePayload, {}, "the document the platform served");
    const editor = page.locator(`[data-editor="${platform}"]`);
    await editor.waitFor();
    const name = editor.locator('[data-field="name"]');
    const title = await name.inputValue();
    assert.ok(title.length >= 12, title);
    const submit = editor.locator('[data-action="submit"]');
    if (context_loaded) {
      const reply = await context_loaded;
      assert.equal(reply.status(), 200, `${JSON.stringify(reply.request().postDataJSON())}: ${await reply.text()}`);
    }
    const open_at_start = !(await submit.isDisabled());
    await name.fill(platform === "allegro" ? title.slice(0, 11) : "");
    assert.equal(await submit.isDisabled(), true, `${platform}: an empty or short title keeps submit shut`);
    if (platform === "allegro") assert.match(await editor.locator('[data-box="required"]').innerText(), /Tytuł/);
    await name.fill(title);
    assert.equal(!(await submit.isDisabled()), open_at_start, `${platform}: the title given back`);
    if (platform !== "allegro") assert.equal(open_at_start, true, `${platform}: the stored document is complete`);
    await page.screenshot({ path: join(SHOTS, `offers-editor-${platform}-live.png`) });
    await editor.getByRole("button", { name: "Anuluj" }).last().click();
    await editor.waitFor({ state: "detached" });
  }
});

test("an Allegro offer's transfer preview to InPost Merchant agrees with the backend and makes the draft", async () => {
  const list = await page_of({ status: "ACTIVE" });
  const source = list.offers.find((offer) => offer.sourcePlatform === "allegro" && offer.externalOfferId);
  assert.ok(source, "an active Allegro offer");
  // Its stored document is the one the stand-in served.
  const stored = await backend("get_marketplace_offer_details", { id: source.id });
  assert.equal(stored.sourcePayload.id, source.externalOfferId);
  const expected = await backend("preview_offer_transfer", { sourceId: source.id, targetPlatform: "inpost_merchant" });
  assert.ok(expected.fields.length > 0);

  await search(source.sku || source.title, source.id);
  await page.locator(`.ofr-row[data-offer-id="${source.id}"] [data-action="transfer"]`).click();
  const dialog = page.locator('[data-dialog="transfer"]');
  await dialog.waitFor();
  // The preview is asked for once the platform is chosen; its only account is ticked.
  const previewed = answered("preview_offer_transfer");
  await dialog.locator('.ofr-tile[data-platform="inpost_merchant"]').click();
  assert.deepEqual(await (await previewed).json(), expected);
  assert.equal(await dialog.locator('input[type="checkbox"]').first().isChecked(), true);
  await page.waitForFunction(() => !document.querySelector('[data-dialog="transfer"] [data-action="next"]')?.disabled);
  await dialog.locator('[data-action="next"]').click();
  await dialog.locator(".ofr-chip").first().waitFor();
  const chips = await dialog.locator(".ofr-chip").evaluateAll((list) => list.map((chip) => [chip.dataset.field, chip.dataset.status]));
  // Every field of the backend's preview, with its status (the dialog groups them by status).
  const by_key = (list) => [...list].sort((a, b) => a[0].localeCompare(b[0]));
  assert.deepEqual(by_key(chips), by_key(expected.fields.map((field) => [field.key, field.status])));
  assert.equal(await dialog.locator('[data-box="title-truncated"]').count(), expected.titleTruncated ? 1 : 0);
  await page.screenshot({ path: join(SHOTS, "offers-transfer-live.png") });

  const transferred = answered("transfer_offer_to_platform");
  await dialog.locator('[data-action="transfer"]').click();
  const reply = await (await transferred).json();
  assert.equal(reply.created.length, 1, JSON.stringify(reply));
  assert.deepEqual(reply.failed, []);
  await page.locator('[data-editor="inpost_merchant"]').waitFor();
  assert.match(await page.locator('[data-result="good"]').innerText(), /^Szkic powstał\. Uzupełnij brakujące pola i opublikuj\./);
  const draft = await backend("get_marketplace_offer_details", { id: reply.details.offer.id });
  assert.equal(draft.offer.sourcePlatform, "inpost_merchant");
  assert.equal(draft.offer.status, "DRAFT");
  assert.equal(draft.offer.externalOfferId ?? null, null, "a draft, not on the platform yet");
  assert.equal(draft.editablePayload.product.name, expected.titlePreview);
  await page.locator('[data-editor="inpost_merchant"]').getByRole("button", { name: "Anuluj" }).click();
  await page.locator('[data-editor="inpost_merchant"]').waitFor({ state: "detached" });
});

test("a new offer made by hand on both Allegro accounts is saved, gets an uploaded picture, and is published on one of them", async () => {
  const TITLE = "Kubek ręcznie toczony 300 ml";
  await page.locator('[data-action="new-offer"]').click();
  const dialog = page.locator('[data-dialog="new-offer"]');
  await dialog.locator('.ofr-tile[data-platform="allegro"]').click();
  await dialog.getByLabel(/Ceramika Demo/).check();
  await dialog.getByLabel(/Kubki i Spółka/).check();
  await page.screenshot({ path: join(SHOTS, "offers-new-offer.png") });
  const created = answered("create_marketplace_offer_draft");
  await dialog.locator('[data-action="create-draft"]').click();
  const draft = (await (await created).json()).offer;
  assert.equal(draft.accountName, "ceramika_demo");
  const editor = page.locator('[data-editor="allegro"]');
  await editor.waitFor();

  // Created and saved: the register holds the draft with its new title.
  await editor.locator('[data-field="name"]').fill(TITLE);
  const saved = answered("save_marketplace_offer_details");
  const reread = answered("get_marketplace_offer_details");
  await editor.locator('[data-action="save-draft"]').click();
  assert.equal((await saved).status(), 200);
  await reread;
  const stored = await backend("get_marketplace_offer_details", { id: draft.id });
  assert.equal(stored.offer.title, TITLE);
  assert.equal(stored.offer.status, "DRAFT");
  assert.ok(stored.offer.revision > draft.revision);

  // The category, through the picker's tree.
  await editor.locator(".ofr-category-face").click();
  for (const id of ["5", "5-1", "5-1-1"]) await editor.locator(`.ofr-category-option[data-category-id="${id}"]`).click();
  await editor.locator(".ofr-category-face", { hasText: "Kubki" }).waitFor();

  // A picture from the computer reaches Allegro's image store and is shown from there.
  await editor.locator('[data-tab="MEDIA"]').click();
  const picture = png(24);
  const uploaded = answered("upload_marketplace_offer_image");
  const store = standin_env.KARTONIX_ALLEGRO_UPLOAD_URL.replace(/\/$/, "");
  await editor.locator('input[data-upload="image"]').setInputFiles({ name: "kubek.png", mimeType: "image/png", buffer: picture });
  const address = await (await uploaded).json();
  assert.ok(address.startsWith(`${store}/`), address);
  // The store keeps the picture as sent (the page's policy shows only https
  // pictures, so it is read here rather than from the thumbnail).
  const served = await fetch(address);
  assert.equal(served.headers.get("content-type"), "image/png");
  assert.deepEqual(Buffer.from(await served.arrayBuffer()), picture);
  await editor.locator(`.ofr-gallery img[src="${address}"]`).waitFor({ state: "attached" });
  const surface = editor.locator("[data-rich-text]").first();
  await surface.click();
  await page.keyboard.type("Kubek toczony ręcznie z gliny kamionkowej.");
  await surface.evaluate((element) => element.blur());

  // The category's required parameter, which does not say whether it
  // describes the product: asked for among both the product's and the offer's.
  await editor.locator('[data-tab="PRODUCT"]').click();
  for (const list of [0, 1]) {
    await editor
      .getByRole("button", { name: /Dodaj parametr/ })
      .nth(list)
      .click();
    const parameter = page.locator('[data-dialog="parameter"]');
    await parameter.locator('[data-definition="11323"]').click();
    await parameter.locator('[data-option="11323_1"]').click();
    await parameter.locator('[data-action="save-parameter"]').click();
    await parameter.waitFor({ state: "detached" });
  }
  assert.equal(await editor.locator('.ofr-param-card[data-parameter="11323"]').count(), 2);

  await editor.locator('[data-tab="GPSR"]').click();
  await editor.getByLabel("Informacje o bezpieczeństwie").fill("Produkt przeznaczony do kontaktu z żywnością.");
  await editor.locator('[data-tab="SALE"]').click();
  await editor.locator('[data-field="price"]').fill("39.00");
  await editor.locator('[data-field="stock"]').fill("5");
  await editor.locator('[data-tab="DELIVERY"]').click();
  await editor.getByLabel("Nazwa cennika dostawy").selectOption({ label: "Cennik standardowy" });
  await editor.getByLabel("Miejscowość").fill("Bolesławiec");
  await editor.getByLabel("Kod pocztowy").fill("59-700");
  await editor.getByLabel("Województwo").selectOption("DOLNOSLASKIE");
  await editor.getByLabel("Warunki zwrotów").selectOption({ label: "Zwrot 14 dni" });
  await editor.getByLabel("Warunki reklamacji").selectOption({ label: "Rękojmia" });
  await page
    .waitForFunction(() => !document.querySelector('[data-editor="allegro"] [data-box="required"]'), null, { timeout: 10000 })
    .catch(async (error) => assert.fail(`${error.message}: ${await editor.locator('[data-box="required"]').innerText()}`));
  await page.screenshot({ path: join(SHOTS, "offers-editor-allegro-filled.png") });

  // Published on Ceramika Demo; the copy on Kubki i Spółka names a price
  // list that account does not have, and Allegro refuses it.
  const pushes = [];
  page.on("response", async (response) => {
    if (response.url().endsWith("/ipc/push_marketplace_offer"))
      pushes.push({ id: response.request().postDataJSON().id, status: response.status() });
  });
  await editor.locator('[data-action="submit"]').click();
  const banner = page.locator('[data-result], .ofr-alert-error[role="alert"]').first();
  await banner.waitFor({ timeout: 60000 });
  assert.equal(await banner.getAttribute("data-result"), "warn", await banner.innerText());
  assert.equal(
    await banner.innerText(),
    "Wystawiono na kontach: 1 z 2. Nie udało się na: Kubki i Spółka — sprawdź ustawienia wysyłki i zwrotów na tym koncie.",
  );
  await editor.waitFor({ state: "detached" });
  assert.equal(pushes.length, 2, JSON.stringify(pushes));
  assert.equal(pushes[0].id, draft.id);
  assert.equal(pushes[0].status, 200);
  assert.notEqual(pushes[1].status, 200);

  // Each outcome in the register and on the list.
  const both = await page_of({ search: TITLE });
  const by_account = Object.fromEntries(both.offers.map((offer) => [offer.accountName, offer]));
  assert.deepEqual(Object.keys(by_account).sort(), ["ceramika_demo", "kubki_demo"]);
  assert.ok(by_account.ceramika_demo.externalOfferId, "published: Allegro's offer id");
  assert.equal(by_account.kubki_demo.externalOfferId ?? null, null, "refused: still a local draft");
  assert.equal(by_account.kubki_demo.id, pushes[1].id);
  for (const offer of both.offers) await search(TITLE, offer.id);
  const row_text = (offer) => page.locator(`.ofr-row[data-offer-id="${offer.id}"]`).innerText();
  assert.match(await row_text(by_account.ceramika_demo), /Allegro · zsynchronizowana/);
  assert.match(await row_text(by_account.kubki_demo), /Szkic[\s\S]*Allegro · błąd synchronizacji/);
  await page.screenshot({ path: join(SHOTS, "offers-multi-publish.png") });
});
