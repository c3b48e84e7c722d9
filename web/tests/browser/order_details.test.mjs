// The order details in Debian's Chromium against the loopback test host over
// a real data folder: the orders come from the register (seeded by
// kartonix-seed-orders before the host starts), only the account server's
// commands (and Allegro's delivery lists of the shipment form) are answered
// by the test. Opens an order from the orders view,
// saves a delivery address override and sees it again after reopening, opens
// the invoice draft of the order in the invoice editor; the shipment actions whose commands the
// host does not have show their failures in place.
//   KARTONIX_BIN=<build>/src/shell/kartonix [KARTONIX_SEED_BIN=<build>/tests/browser_seed/kartonix-seed-orders]
//   node --test tests/browser/order_details.test.mjs
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, start_host } from "./host.mjs";

const OWNER = "u-od";
const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";
const seed_bin =
  process.env.KARTONIX_SEED_BIN ?? join(dirname(dirname(dirname(process.env.KARTONIX_BIN))), "tests/browser_seed/kartonix-seed-orders");

let host;
let base = "";
let key = "";
let browser;
let data_dir;
const seeded = {}; // marketplace order id -> row id

before(async () => {
  data_dir = mkdtempSync(join(tmpdir(), "kx-order-details-"));
  for (const line of execFileSync(seed_bin, [data_dir, OWNER], { encoding: "utf8" }).trim().split("\n")) {
    const [id, external] = line.split(" ");
    seeded[external] = Number(id);
  }
  host = await start_host({ data_dir });
  ({ base, key } = host);
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (data_dir) rmSync(data_dir, { recursive: true, force: true });
});

// Signed in as OWNER: the account server's commands are answered here; the
// register's commands (set_current_user included) go to the test host.
const ACCOUNT_SERVER = {
  server_is_logged_in: true,
  server_account_identity: { userId: OWNER, email: "sprzedawca@example.pl" },
  get_integrations: [],
  sync_account_tokens: null,
  get_allegro_accounts: { accounts: [] },
  get_inpost_integration: { connected: false },
  run_retention_if_due: { orders: 0 },
  list_printers: [],
  // Allegro's side of the shipment form's lists (no Allegro stand-in here).
  get_delivery_proposal: { suggestedInput: null },
  get_delivery_services: [],
};

// `replies`: further commands answered here, a value as success and
// { fail: text } as the command's failure.
async function signed_in_page(replies = {}) {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1000 } });
  const page = await context.newPage();
  const called = [];
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    called.push({ command, args: route.request().postDataJSON() });
    const scripted = replies[command];
    if (scripted?.fail !== undefined)
      return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(scripted.fail) });
    const answer = scripted ?? ACCOUNT_SERVER[command];
    if (answer === undefined) return route.continue();
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(answer) });
  });
  const dialogs = [];
  page.on("dialog", async (dialog) => {
    dialogs.push(dialog.message());
    await dialog.accept();
  });
  await page.addInitScript(() => {
    if (!localStorage.getItem("orderStatusFilter")) localStorage.setItem("orderStatusFilter", "all");
  });
  await page.goto(`${base}#key=${encodeURIComponent(key)}`);
  return { context, page, called, dialogs };
}

async function open_order(page, external_id) {
  const number = "#" + external_id.slice(0, 8).toUpperCase();
  await page.locator(`tr[data-order-id="${seeded[external_id]}"]`).click();
  await page.locator(".od-number", { hasText: number }).waitFor();
  // The loaded record (not only the list row) is on screen once the history shows.
  await page.locator(".od-history").waitFor();
}

const TO_SHIP = "a7c41e09-5b2d-4f6e-9d1a-3c8e2b7f0a11";
const MANAGED = "e5a7c9e1-3b5d-4f7a-8c9e-1b3d5f7a9555";
const UNPAID = "b91d0c33-2e4a-4a8b-8c55-0f6d9a1e2b22";

test("an address override is saved, shown, and shown again after reopening the order", async () => {
  const { context, page, called } = await signed_in_page();
  await open_order(page, TO_SHIP);

  // The two lines of one offer show as one line of two.
  const mug = page.locator(".od-items tbody tr", { hasText: "Kubek ceramiczny" });
  assert.equal(await mug.count(), 1);
  assert.equal(await mug.locator("td").nth(2).innerText(), "2");
  assert.match(await page.locator(".od-sums").innerText(), /109,97 zł/);
  assert.equal(
    await page.locator(".kx-status-step").evaluateAll((steps) => steps.map((step) => step.className.split("kx-step-")[1]).join(" ")),
    "done done current pending pending pending pending",
  );
  // The order has no invoice yet; its draft comes from the order's invoice request
  // and lines, and closing the review stores nothing.
  const invoice = page.locator(".od-invoice");
  await invoice.getByRole("button", { name: "Utwórz fakturę" }).click();
  const review = page.getByRole("dialog", { name: "Sprawdź i wystaw fakturę" });
  await review.locator("[data-testid=invoice-item]").first().waitFor();
  const typed = await review.locator("input").evaluateAll((inputs) => inputs.map((input) => input.value));
  for (const expected of ["Pracownia Nowak Sp. z o.o.", "6762460003", "Talerz płaski 27 cm, biały mat"])
    assert.ok(typed.includes(expected), `${expected} in the drafted invoice`);
  await review.getByRole("button", { name: "Anuluj" }).click();
  await review.waitFor({ state: "detached" });
  await invoice.getByRole("button", { name: "Utwórz fakturę" }).waitFor();
  // Tall enough for the whole side column (the page scrolls inside the frame).
  await page.setViewportSize({ width: 1440, height: 1500 });
  await page.screenshot({ path: join(SHOTS, "order_details.png") });
  await page.setViewportSize({ width: 1440, height: 1000 });

  const customer = page.locator(".od-customer");
  await customer.getByRole("button", { name: "Edytuj" }).click();
  assert.equal(await customer.getByPlaceholder("Miasto").inputValue(), "Kraków");
  await customer.getByPlaceholder("Adres").fill("ul. Floriańska 7");
  await customer.getByPlaceholder("Kod").fill("31-019");
  await customer.getByPlaceholder("Firma").fill("Galeria Nowak");
  await customer.getByPlaceholder("Telefon").fill("+48 601 222 333");
  await page.screenshot({ path: join(SHOTS, "order_details_address_form.png") });
  await customer.getByRole("button", { name: "Zapisz" }).click();
  const address = page.getByTestId("od-delivery-address");
  await address.getByText("ul. Floriańska 7").waitFor();
  assert.equal(await address.innerText(), "Anna Nowak\nGaleria Nowak\nul. Floriańska 7\n31-019 Kraków\nPL");
  assert.match(await customer.innerText(), /\+48 601 222 333/);
  const saved = called.find((call) => call.command === "update_order_delivery");
  assert.deepEqual(saved.args, {
    request: {
      orderId: seeded[TO_SHIP],
      firstName: "Anna",
      lastName: "Nowak",
      company: "Galeria Nowak",
      street: "ul. Floriańska 7",
      zipCode: "31-019",
      city: "Kraków",
      country: "PL",
      phone: "+48 601 222 333",
    },
  });

  await page.getByRole("button", { name: "Wróć do zamówień" }).click();
  await page.locator(`tr[data-order-id="${seeded[TO_SHIP]}"]`).waitFor();
  await page.reload();
  await open_order(page, TO_SHIP);
  assert.equal(await page.getByTestId("od-delivery-address").innerText(), "Anna Nowak\nGaleria Nowak\nul. Floriańska 7\n31-019 Kraków\nPL");

  // Emptying the company clears that part of the override: the marketplace's (none) shows.
  await customer.getByRole("button", { name: "Edytuj" }).click();
  assert.equal(await customer.getByPlaceholder("Firma").inputValue(), "Galeria Nowak");
  await customer.getByPlaceholder("Firma").fill("");
  await customer.getByRole("button", { name: "Zapisz" }).click();
  await page.getByTestId("od-delivery-address").getByText("Galeria Nowak").waitFor({ state: "detached" });
  assert.equal(await page.getByTestId("od-delivery-address").innerText(), "Anna Nowak\nul. Floriańska 7\n31-019 Kraków\nPL");
  await context.close();
});

test("Allegro shipment and mark-as-shipped actions that fail show it in place", async () => {
  // Both marketplace commands answer as Allegro's side would when it cannot be reached.
  const { context, page, called, dialogs } = await signed_in_page({
    get_shipments_info: { fail: "i18n:err_marketplace_unavailable" },
    mark_order_sent: { fail: "i18n:err_marketplace_unavailable" },
  });
  await open_order(page, MANAGED);
  const shipments = page.locator(".od-shipments-allegro");
  await shipments.waitFor();
  await page.waitForFunction(() => !document.querySelector(".od-shipments-allegro")?.textContent?.includes("Ładowanie"));
  assert.equal(await shipments.locator("tbody tr").count(), 0);
  assert.deepEqual(called.find((call) => call.command === "get_shipments_info").args, {
    login: "ceramika_demo",
    shipmentIds: ["wza-5c1f0d2e"],
  });

  await page.screenshot({ path: join(SHOTS, "order_details_allegro_shipment.png") });
  assert.equal(await page.getByRole("button", { name: "Oznacz jako wysłane" }).count(), 0);

  await page.getByRole("button", { name: "Wróć do zamówień" }).click();
  await open_order(page, UNPAID);
  assert.match(await page.locator(".od-payment").innerText(), /Nieopłacone/);
  await page.getByRole("button", { name: "Oznacz jako wysłane" }).click();
  // The question and the failure come in the interface's own dialog, in Polish.
  const question = page.getByRole("dialog", { name: "Oznacz jako wysłane" });
  await question.getByText("Oznaczyć zamówienie jako wysłane w Allegro?").waitFor();
  assert.deepEqual(await question.getByRole("button").allInnerTexts(), ["×", "Anuluj", "Oznacz jako wysłane"]);
  await question.getByRole("button", { name: "Oznacz jako wysłane" }).click();
  const alert = page.getByRole("dialog", { name: "Uwaga" });
  await alert
    .getByText("Nie udało się oznaczyć jako wysłane: Nie udało się połączyć z marketplace. Sprawdź połączenie i spróbuj ponownie.")
    .waitFor();
  await page.screenshot({ path: join(SHOTS, "order_details_mark_sent_failed.png") });
  await alert.getByRole("button", { name: "Zamknij" }).last().click();
  await alert.waitFor({ state: "detached" });
  // No native script dialog was opened.
  assert.deepEqual(dialogs, []);
  assert.deepEqual(called.find((call) => call.command === "mark_order_sent").args, {
    login: "ceramika_demo",
    orderId: UNPAID,
    orderDbId: seeded[UNPAID],
  });
  await context.close();
});
