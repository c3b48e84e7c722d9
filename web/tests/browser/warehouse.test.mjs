// The warehouse view in Debian's Chromium against the loopback test host and
// the demo's stand-ins (Allegro's listings and the stock pushes), the demo
// seller signed in, its data folder holding the demo warehouse (the starter
// layout with nine products placed on it): a product created, its card's
// operations (delivery, shrinkage, stocktake, a place picked on the plan),
// its data edited and the product archived; three scans of one EAN giving
// one line; the import from offers; the movements chart with its bars; and
// an import failure whose text reads like an outage, shown in the dialog
// while the interface stays. Screenshots of the list and the card in
// Polish go to $KARTONIX_SHOTS for a look.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/warehouse.test.mjs
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, standins_binary, start_host, start_standins, stop_process } from "./host.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";
const warehouse_seed = process.env.KARTONIX_DEMO_WAREHOUSE ?? resolve(dirname(standins_binary()), "kartonix-demo-warehouse");
const skip = !existsSync(standins_binary())
  ? `no stand-ins at ${standins_binary()} (build target kartonix-standins)`
  : !existsSync(warehouse_seed)
    ? `no demo warehouse at ${warehouse_seed} (build target kartonix-demo-warehouse)`
    : false;

let standins;
let host;
let browser;
let folder;

before(async () => {
  if (skip) return;
  folder = mkdtempSync(join(tmpdir(), "kx-warehouse-"));
  const data_dir = join(folder, "data");
  mkdirSync(data_dir);
  const seeded = spawnSync(warehouse_seed, [data_dir, "demo-seller-1"], { encoding: "utf8" });
  assert.equal(seeded.status, 0, seeded.stderr);
  let env;
  ({ child: standins, env } = await start_standins());
  host = await start_host({
    data_dir,
    env: { ...env, XDG_CACHE_HOME: join(folder, "cache"), DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent" },
  });
  if (process.env.KARTONIX_KEEP) host.child.stderr.on("data", (chunk) => process.stderr.write(chunk));
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder && !process.env.KARTONIX_KEEP) rmSync(folder, { recursive: true, force: true });
});

async function signed_in_warehouse(page) {
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  // The application keeps the session of an earlier check.
  await page.locator(".auth-card, nav .nav-account").first().waitFor();
  if (await page.locator(".auth-card").count()) {
    await page.getByLabel("E-mail").fill("demo@kartonix.test");
    await page.getByLabel("Hasło").fill("demo1234");
    await page.getByRole("button", { name: "Zaloguj się", exact: true }).click();
  }
  await page.locator("nav .nav-account").waitFor();
  await page.getByRole("button", { name: "Magazyn", exact: true }).click();
  const view = page.locator("[data-view=magazyn]");
  await view.locator(".wh-row").first().waitFor();
  return view;
}

// Runs `flow`, leaving a screenshot of the page when it fails.
async function with_page(name, flow) {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1000 } });
  const page = await context.newPage();
  try {
    await flow(page);
  } catch (failure) {
    await page.screenshot({ path: join(SHOTS, `${name}_failure.png`), fullPage: true });
    throw failure;
  } finally {
    await context.close();
  }
}

const row_of = (view, text) => view.locator(".wh-row", { hasText: text });

test("products, the card's operations, scans, the import and the movements", { skip }, () =>
  with_page("warehouse", async (page) => {
    const view = await signed_in_warehouse(page);
    await view.getByText("9 produktów w kartotece").waitFor();
    await page.screenshot({ path: join(SHOTS, "warehouse_list_pl.png") });

    // A new product with its starting stock and place.
    await view.getByRole("button", { name: "Nowy produkt" }).click();
    const form = page.getByRole("dialog", { name: "Nowy produkt" });
    await form.getByLabel("SKU *").fill("TEST-KUB-1");
    await form.getByLabel("Nazwa *").fill("Kubek testowy");
    await form.getByLabel("EAN").fill("5900000000017");
    await form.getByLabel("Wartość jednostkowa (zł)").fill("12,5");
    await form.getByLabel("Stan początkowy").fill("5");
    await form.getByLabel("Miejsce (opcjonalnie)").fill("H1-R02");
    await form.getByRole("button", { name: "Zapisz" }).click();
    await form.waitFor({ state: "detached" });
    await view.getByText("10 produktów w kartotece").waitFor();
    const created = row_of(view, "Kubek testowy");
    await created.getByText("62,50 zł").waitFor();
    await created.getByText("H1-R02").waitFor();

    // The card: a delivery, shrinkage and a stocktake.
    await created.click();
    const card = view.locator("[data-product-card]");
    await card.getByRole("heading", { name: "Kubek testowy" }).waitFor();
    const quantity = card.getByLabel("Ilość (szt.)");
    const on_hand = card.locator(".wh-card-stock .wh-badge strong");
    await quantity.fill("3");
    await card.getByRole("button", { name: "+ Dostawa" }).click();
    await until_text(on_hand, "8");
    await quantity.fill("2");
    await card.getByRole("button", { name: "− Ubytek" }).click();
    await until_text(on_hand, "6");
    await quantity.fill("10");
    await card.getByRole("button", { name: "Spis z natury: ustaw 10" }).click();
    await until_text(on_hand, "10");
    await card.locator(".wh-history li", { hasText: "Korekta" }).getByText("Ubytek").waitFor();

    // The units not placed yet go onto rack H1-R03, picked on the plan.
    const chip = card.locator(".wh-chip-warn", { hasText: /^Nierozmieszczone: \d+$/ });
    await chip.waitFor();
    const unplaced = /(\d+)$/.exec(await chip.textContent())[1];
    await card.locator('.wh-plan-item[data-code="H1-R03"]').click();
    await card.getByText("Wybrane miejsce").waitFor();
    await card.getByRole("button", { name: `Odłóż tu resztę (${unplaced} szt.)` }).click();
    await card.locator('.wh-place-row[data-code="H1-R03"]').getByText(unplaced, { exact: true }).waitFor();
    await chip.waitFor({ state: "detached" });
    await page.screenshot({ path: join(SHOTS, "warehouse_card_pl.png") });
    await card.locator(".wh-place-list").scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(SHOTS, "warehouse_card_lower_pl.png") });

    // Its data edited, then the product archived.
    await card.getByRole("button", { name: "Edytuj dane" }).click();
    const edit = page.getByRole("dialog", { name: "Edytuj produkt" });
    await edit.getByLabel("Nazwa *").fill("Kubek testowy duży");
    await edit.getByRole("button", { name: "Zapisz" }).click();
    await card.getByRole("heading", { name: "Kubek testowy duży" }).waitFor();
    await card.getByRole("button", { name: "Archiwizuj" }).click();
    await view.getByText("9 produktów w kartotece").waitFor();
    assert.equal(await row_of(view, "Kubek testowy duży").count(), 0);
    await view.getByRole("tab", { name: /Archiwum/ }).click();
    await row_of(view, "Kubek testowy duży").waitFor();
    await view.getByRole("tab", { name: /Wszystkie/ }).click();

    // Three scans of one EAN make one line of 3 under its SKU.
    await view.getByRole("button", { name: "Przyjmij dostawę" }).click();
    const receiving = page.getByRole("dialog", { name: "Przyjmij dostawę" });
    const scan = receiving.getByLabel("Skan (SKU / EAN)");
    await receiving.getByLabel("Miejsce domyślne").fill("H1-R01-1");
    for (let i = 0; i < 3; i += 1) {
      await scan.fill("5901234560011");
      await scan.press("Enter");
    }
    const lines = receiving.locator(".wh-rcv-line");
    await receiving.getByText("1 pozycja · 3 szt.").waitFor();
    assert.equal(await lines.count(), 1);
    assert.equal(await lines.first().getAttribute("data-sku"), "CER-KUB-350");
    await receiving.getByRole("button", { name: "Zatwierdź przyjęcie" }).click();
    await receiving.getByText("Przyjęto 1 pozycję (3 szt.)", { exact: false }).waitFor();
    await receiving.getByText("= 39").waitFor();
    await receiving.getByRole("button", { name: "Gotowe" }).click();
    await receiving.waitFor({ state: "detached" });

    // The import from offers: the first Allegro account is chosen at first.
    await view.getByRole("button", { name: "Zaciągnij z ofert" }).first().click();
    const importing = page.getByRole("dialog", { name: "Zaciągnij z ofert" });
    await importing.locator(".wh-source-face").getByText("Allegro", { exact: true }).waitFor();
    await importing.getByRole("button", { name: "Pobierz listę" }).click();
    const found = importing.getByText(/^Znaleziono \d+ — zaznaczono \d+$/);
    await found.waitFor({ timeout: 60000 });
    const [, n] = /Znaleziono (\d+)/.exec(await found.textContent());
    assert.ok(Number(n) > 0);
    await importing.getByRole("button", { name: "Odznacz wszystkie" }).click();
    await importing.getByText(`Znaleziono ${n} — zaznaczono 0`).waitFor();
    const rows = importing.locator(".wh-import-row input[type=checkbox]");
    for (let i = 0; i < 3; i += 1) await rows.nth(i).check();
    await importing.getByRole("button", { name: "Dodaj 3 do magazynu" }).click();
    await importing.getByText(/^Dodane nowe produkty: \d+, połączone aukcje: \d+\.$/).waitFor();
    await importing.waitFor({ state: "detached" });

    // The movements: the chart has bars of today's deliveries and the journal its rows.
    await view.getByRole("tab", { name: "Ruch towaru" }).click();
    await view.locator(".wh-chart .wh-bar-in").first().waitFor();
    const today = new Date().toISOString().slice(0, 10);
    assert.ok(Number(await view.locator(`.wh-chart-day[data-date="${today}"] .wh-bar-in`).getAttribute("height")) >= 2);
    await view.locator(".wh-table .wh-row", { hasText: "CER-KUB-350" }).first().getByText("+3").waitFor();
    await page.screenshot({ path: join(SHOTS, "warehouse_movements_pl.png") });
  }),
);

test("an import failure that reads like an outage shows in the dialog", { skip }, () =>
  with_page("warehouse_import_failure", async (page) => {
    const outage = "Allegro odpowiedziało: Usługa chwilowo niedostępna (503)";
    // The order history names one sold item; the account's listing and the
    // add fail with the marketplace's outage text.
    const sold = [
      {
        offerId: "77001",
        marketplace: "allegro",
        account: "Kubki i Spółka",
        name: "Kubek z historii",
        imageUrl: null,
        sku: "HIST-1",
        ean: null,
        qty: 4,
        unitValue: "10.00",
        ordersCount: 3,
      },
    ];
    await page.route("**/ipc/stock_import_*", (route) => {
      const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
      if (command === "stock_import_candidates")
        return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(sold) });
      if (command === "stock_import_allegro_offers" || command === "stock_import_offers")
        return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(outage) });
      return route.continue();
    });
    const view = await signed_in_warehouse(page);
    await view.getByRole("button", { name: "Zaciągnij z ofert" }).first().click();
    const importing = page.getByRole("dialog", { name: "Zaciągnij z ofert" });
    await importing.locator(".wh-source-face").getByText("Allegro", { exact: true }).waitFor();
    // The order history as a second source: its entries stay listed.
    await importing.locator(".wh-source-button").click();
    await page.locator(".kx-channel-entry", { hasText: "z historii zamówień" }).first().locator("input").check();
    await page.mouse.click(5, 5);
    await importing.getByRole("button", { name: "Pobierz listę" }).click();
    await importing.getByText(/^Nie udało się pobrać z kont: .+\. Reszta jest na liście\.$/).waitFor();
    await importing.getByText("Znaleziono 1 — zaznaczono 1").waitFor();
    await importing.getByText("sprzedane 3×", { exact: false }).waitFor();
    await importing.getByRole("button", { name: "Dodaj 1 do magazynu" }).click();
    await importing.getByText(outage).waitFor();
    // The interface stays: no services-unavailable screen, the dialog still open.
    assert.equal(await page.locator(".frame-down").count(), 0);
    assert.equal(await page.locator(".frame").getAttribute("aria-hidden"), null);
    await importing.getByRole("button", { name: "Pobierz listę" }).waitFor();
  }),
);

async function until_text(locator, text) {
  await locator.filter({ hasText: new RegExp(`^${text}$`) }).waitFor();
}
