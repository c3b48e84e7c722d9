// Return labels, in Debian's Chromium against the loopback test host and the
// demo's stand-ins (kartonix-standins: the account server with the demo
// seller and the ShipX stand-in behind the demo token), with a stand-in
// system viewer that records what the application opens. The demo seller
// signs in and connects ShipX; a manual complaint on one of the seller's
// synchronised orders is put into the register through the application; from its list row the seller issues a label to
// the remembered return address (a double press orders one shipment), the
// row then offers the mail to the buyer, and sending it hands the mail
// program the exact mailto and shows the label's folder. Saves screenshots
// to $KARTONIX_SHOTS (default /tmp/kx-shots).
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/return_labels.test.mjs
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside KARTONIX_BIN's build folder)
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import {
  backend_caller,
  connect_demo_shipx,
  launch_browser,
  recording_viewer,
  sign_in_demo,
  start_host,
  start_standins,
  stop_process,
  until,
} from "./host.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";

let standins;
let host;
let browser;
let folder;
let viewer;
let context;
let page;
let case_id;

// A command sent to the test host beside the page, as the signed-in seller.
const backend = (command, args) => backend_caller(host, "return-labels-test")(command, args);

const stored_case = async () => (await backend("list_returns")).find((item) => item.id === case_id);

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "kx-return-labels-"));
  viewer = recording_viewer("kx-return-labels-viewer-");
  let env;
  ({ child: standins, env } = await start_standins());
  // No session bus: revealing a file falls back to opening its folder,
  // which the recording viewer sees.
  host = await start_host({
    data_dir: join(folder, "data"),
    env: { ...env, ...viewer.env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(folder, "no-bus")}` },
  });
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
  context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1000 } });
  page = await context.newPage();
  await sign_in_demo(page, host);
  await connect_demo_shipx(page);
  // A manual complaint tied to a synchronised order (the buyer's address,
  // the label's sender, comes from it) but without its number: the mail
  // names the case "#" + id.
  await backend("sync_allegro_orders", { account: null });
  const [order] = (await backend("get_orders_page", { query: { page: 1, pageSize: 1 } })).orders;
  case_id = await backend("save_return", {
    input: {
      id: null,
      expectedRevision: null,
      orderDbId: order.id,
      externalOrderId: null,
      customerName: "Jan Kowalski",
      customerEmail: "jan.kowalski@example.pl",
      returnType: "COMPLAINT",
      resolution: "REFUND",
      reasonCode: "DAMAGED",
      reasonDetails: "Pęknięte ucho kubka",
      requestedAt: "2026-12-10",
      refundDueAt: null,
      refundAmount: 49.9,
      currency: "PLN",
      returnCarrier: null,
      trackingNumber: null,
      restockPolicy: "INSPECT",
      notes: null,
      items: [{ orderItemId: null, sku: "KUB-1", name: "Kubek ceramiczny", quantity: 1, itemCondition: "DAMAGED", resolution: "REFUND" }],
    },
  });
  await page.getByRole("button", { name: "Zwroty", exact: true }).click();
});

after(async () => {
  await context?.close();
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder) rmSync(folder, { recursive: true, force: true });
  if (viewer) rmSync(viewer.folder, { recursive: true, force: true });
});

const row = () => page.locator(`.ret-row[data-return-id="${case_id}"]`);

test("a label issued from the list row reaches the case, once", async () => {
  await row().getByRole("button", { name: "Wystaw etykietę na mój koszt" }).click();
  const dialog = page.getByRole("dialog", { name: "Etykieta zwrotna dla kupującego" });
  const submit = dialog.getByRole("button", { name: "Wystaw etykietę na mój koszt" });
  assert.equal(await submit.isDisabled(), true);
  await dialog.getByLabel("Firma").fill("Ceramika Demo Sp. z o.o.");
  await dialog.getByLabel("Osoba kontaktowa").fill("Anna Nowak");
  await dialog.getByLabel("Ulica i numer", { exact: true }).fill("Ceglana 12");
  await dialog.getByLabel("Miasto", { exact: true }).fill("Kraków");
  assert.equal(await submit.isDisabled(), true, "a street without a post code is not enough");
  await dialog.getByLabel("Kod pocztowy", { exact: true }).fill("31-000");
  await dialog.getByLabel("Telefon", { exact: true }).fill("600700800");
  await dialog.getByLabel("Waga (kg)").fill("2");
  assert.equal(await dialog.getByPlaceholder("np. KRA01A").inputValue(), "");
  await dialog.screenshot({ path: join(SHOTS, "return-label-dialog-pl.png") });
  // Below the field's minimum: no browser check stops it, 1 kg is sent.
  await dialog.getByLabel("Waga (kg)").fill("0");
  const created = page.waitForResponse((response) => response.url().endsWith("/ipc/create_return_label"), { timeout: 90000 });
  await submit.dblclick();
  const response = await created;
  assert.equal(response.request().postDataJSON().request.weightKg, 1);
  const reply = await response.json();
  const success = page.locator('[data-bar="success"]');
  await success.waitFor({ timeout: 90000 });
  assert.match(reply.trackingNumber, /^\d+$/);
  assert.equal(await success.innerText(), `Etykieta zwrotna gotowa — numer ${reply.trackingNumber}. Wyślij ją kupującemu.`);
  await dialog.waitFor({ state: "detached" });
  await row().getByRole("button", { name: "Wyślij kupującemu" }).waitFor();
  await page.screenshot({ path: join(SHOTS, "return-label-created-pl.png") });

  const stored = await stored_case();
  assert.equal(stored.returnLabelTracking, reply.trackingNumber);
  assert.equal(stored.returnLabelPath, reply.labelPath);
  assert.equal(readFileSync(stored.returnLabelPath).subarray(0, 5).toString(), "%PDF-");
  // One shipment ordered for the double press: one label file.
  assert.deepEqual(
    readdirSync(dirname(stored.returnLabelPath)).filter((name) => name.startsWith("zwrot_")),
    [basename(stored.returnLabelPath)],
  );
  const remembered = await page.evaluate(() => JSON.parse(localStorage.getItem("returnLabelAddress")));
  assert.deepEqual(remembered, {
    countryCode: "PL",
    companyName: "Ceramika Demo Sp. z o.o.",
    name: "Anna Nowak",
    street: "Ceglana 12",
    city: "Kraków",
    postCode: "31-000",
    phone: "600700800",
  });
});

test("sending the label hands the mail program the mailto and shows the label's folder", async () => {
  const stored = await stored_case();
  const before_count = viewer.opened().length;
  await row().getByRole("button", { name: "Wyślij kupującemu" }).click();
  await page.locator('[data-bar="success"]', { hasText: "Otworzyliśmy wiadomość — załącz plik PDF przed wysłaniem." }).waitFor();
  await until(() => viewer.opened().length >= before_count + 2, "the mail and the folder opened");
  const [mailto, shown] = viewer.opened().slice(before_count);
  const body = [
    "Dzień dobry,",
    "",
    `w załączniku przesyłamy opłaconą etykietę zwrotną do zamówienia #${case_id}.`,
    `Numer nadania: ${stored.returnLabelTracking}`,
    "",
    "Co zrobić:",
    "1. Wydrukuj etykietę i naklej ją na paczkę.",
    "2. Nadaj paczkę w paczkomacie lub punkcie InPost.",
    "",
    "Po otrzymaniu i sprawdzeniu towaru zwrócimy pieniądze.",
    "",
    "Pozdrawiamy",
  ].join("\n");
  assert.equal(
    mailto,
    `mailto:jan.kowalski%40example.pl?subject=Etykieta%20zwrotna%20do%20zam%C3%B3wienia%20%23${case_id}&body=${encodeURIComponent(body)}`,
  );
  assert.match(mailto, /&body=Dzie%C5%84%20dobry%2C%0A%0Aw%20za%C5%82%C4%85czniku/);
  assert.equal(shown, dirname(stored.returnLabelPath));
});

test("a case entered by hand asks for the buyer's address and says, beside the button, what is wrong with it", async () => {
  const manual_id = await backend("save_return", {
    input: {
      id: null,
      expectedRevision: null,
      orderDbId: null,
      externalOrderId: null,
      customerName: "Ewa Zielińska",
      customerEmail: "ewa.zielinska@example.pl",
      returnType: "WITHDRAWAL",
      resolution: "REFUND",
      reasonCode: "CHANGED_MIND",
      reasonDetails: null,
      requestedAt: "2026-12-11",
      refundDueAt: null,
      refundAmount: 24.5,
      currency: "PLN",
      returnCarrier: null,
      trackingNumber: null,
      restockPolicy: "INSPECT",
      notes: null,
      items: [{ orderItemId: null, sku: "KUB-1", name: "Kubek ceramiczny", quantity: 1, itemCondition: "NEW", resolution: "REFUND" }],
    },
  });
  await page.reload();
  await page.getByRole("button", { name: "Zwroty", exact: true }).click();
  const manual_row = page.locator(`.ret-row[data-return-id="${manual_id}"]`);
  await manual_row.getByRole("button", { name: "Wystaw etykietę na mój koszt" }).click();
  const dialog = page.getByRole("dialog", { name: "Etykieta zwrotna dla kupującego" });
  const submit = dialog.getByRole("button", { name: "Wystaw etykietę na mój koszt" });
  await dialog.getByText(/nie znamy adresu kupującego/).waitFor();
  assert.equal(await dialog.getByLabel("Imię i nazwisko kupującego").inputValue(), "Ewa Zielińska");
  assert.equal(await submit.isDisabled(), true, "the remembered return address alone is not enough");
  await dialog.getByLabel("Ulica i numer kupującego").fill("Długa");
  await dialog.getByLabel("Miasto kupującego").fill("Kraków");
  await dialog.getByLabel("Kod pocztowy kupującego").fill("30-001");
  await submit.click();
  const alert = dialog.getByRole("alert");
  await alert.waitFor({ timeout: 90000 });
  assert.match(await alert.innerText(), /^Brakuje adresu kupującego \(nadawcy\) albo jego ulica nie ma numeru budynku\./);
  // Where the seller is looking: in the window, just above the buttons.
  const [box, button] = [await alert.boundingBox(), await submit.boundingBox()];
  const viewport = page.viewportSize();
  assert.ok(box && button && box.y >= 0 && box.y + box.height <= viewport.height, "the reason is in view");
  assert.ok(button.y > box.y && button.y - (box.y + box.height) < 120, "the reason stands beside the button");
  // Nothing covers it (the dialog's sticky foot once did).
  const on_top = await alert.evaluate((element) => {
    const rect = element.getBoundingClientRect();
    return element.contains(document.elementFromPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
  });
  assert.ok(on_top, "the reason is not covered");
  await dialog.screenshot({ path: join(SHOTS, "return-label-buyer-address-pl.png") });
  await dialog.getByLabel("Ulica i numer kupującego").fill("Długa 12/3");
  const created = page.waitForResponse((response) => response.url().endsWith("/ipc/create_return_label"), { timeout: 90000 });
  await submit.click();
  const response = await created;
  assert.deepEqual(response.request().postDataJSON().request.sender, {
    name: "Ewa Zielińska",
    email: "ewa.zielinska@example.pl",
    street: "Długa 12/3",
    city: "Kraków",
    postCode: "30-001",
  });
  await dialog.waitFor({ state: "detached", timeout: 90000 });
  assert.ok((await backend("list_returns")).find((item) => item.id === manual_id).returnLabelTracking);
});
