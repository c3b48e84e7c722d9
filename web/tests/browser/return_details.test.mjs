// The return details and the case editor, in Debian's Chromium against the
// loopback test host and the demo's stand-ins (the demo seller's two Allegro
// accounts, their orders, customer returns and Allegro's refund claims).
// The orders and then the returns are brought in through the backend, so
// that each imported case finds its order. Checked: the details of a
// received Allegro case beside its order (the order's lines, the facts and
// the timeline); the editor of that case (a refund deadline from the
// resolution, a fractional quantity refused, the save stored with the next
// revision, and the line whose identifier the edit gave marked as returned);
// and the commission claim of an accepted Allegro case, then the check of
// the claim's status. Saves Polish screenshots to $KARTONIX_SHOTS (default
// /tmp/kx-shots).
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/return_details.test.mjs
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { backend_caller, launch_browser, sign_in_demo, start_host, start_standins, stop_process } from "./host.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";

let standins;
let host;
let browser;
let folder;
let context;
let page;

// A command sent to the test host beside the page, as the signed-in seller.
const backend = (command, args) => backend_caller(host, "return-details-test")(command, args);

const cases = () => backend("list_returns");
const answered = (command) => page.waitForResponse((response) => response.url().endsWith(`/ipc/${command}`), { timeout: 60000 });

// A received and an accepted Allegro case, each with its order in the
// register.
let received;
let received_order;
let accepted;

before(async () => {
  folder = mkdtempSync(join(tmpdir(), "kx-return-details-"));
  let standin_env;
  ({ child: standins, env: standin_env } = await start_standins());
  host = await start_host({ data_dir: join(folder, "data"), env: standin_env });
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
  context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1000 } });
  page = await context.newPage();
  await sign_in_demo(page, host);

  await backend("sync_allegro_orders", { account: null });
  const summary = await backend("sync_marketplace_return_platform", { platform: "allegro", account: null });
  assert.ok(summary.saved > 0, JSON.stringify(summary));
  const list = await cases();
  received = list.find((item) => item.sourcePlatform === "allegro" && item.status === "RECEIVED" && item.orderDbId);
  accepted = list.find((item) => item.sourcePlatform === "allegro" && item.status === "ACCEPTED" && item.orderDbId);
  assert.ok(received && accepted, "the imported cases found their orders");
  received_order = await backend("get_order_details", { orderId: received.orderDbId });
  // The demo's returns name offers of their own; the claim needs the
  // returned line to be one of the order's lines, as Allegro's are.
  const accepted_order = await backend("get_order_details", { orderId: accepted.orderDbId });
  const { id, revision, createdAt, updatedAt, items, ...fields } = accepted;
  await backend("save_return", {
    input: {
      ...fields,
      id,
      expectedRevision: revision,
      items: items.map((line, index) => ({
        orderItemId: index === 0 ? accepted_order.items[0].externalOfferId : line.orderItemId,
        sku: line.sku ?? null,
        name: line.name,
        quantity: line.quantity,
        itemCondition: line.itemCondition,
        resolution: line.resolution,
      })),
    },
  });

  await page.getByRole("button", { name: "Zwroty", exact: true }).click();
  await page.getByPlaceholder("Szukaj po RMA, zamówieniu, kliencie lub SKU").waitFor();
});

after(async () => {
  await context?.close();
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// Narrows the list to the case's order and presses the row's button `name`.
async function open_from_row(item, name) {
  await page.getByPlaceholder("Szukaj po RMA, zamówieniu, kliencie lub SKU").fill(item.externalOrderId);
  const button = page.getByRole("table").getByRole("button", { name, exact: true });
  await button.first().waitFor();
  assert.equal(await button.count(), 1, `one row for ${item.externalOrderId}`);
  await button.click();
}

test("the details show a received case beside its order", async () => {
  const order_opened = answered("get_order_details");
  await open_from_row(received, "Szczegóły zwrotu");
  const dialog = page.getByRole("dialog", { name: "Szczegóły zwrotu" });
  await order_opened;
  await dialog.getByRole("heading", { name: "Pozycje zamówienia" }).waitFor();
  await dialog.getByRole("heading", { name: `#${received_order.externalOrderId}` }).waitFor();
  const lines = dialog.locator(".rd-line");
  assert.equal(await lines.count(), received_order.items.length);
  for (const [index, line] of received_order.items.entries()) {
    assert.match(await lines.nth(index).innerText(), new RegExp(`SKU: ${line.externalOfferId} / Ilość: ${line.quantity}`));
  }
  const timeline = dialog.locator(".rd-timeline");
  const titles = await timeline.locator(".rd-event-title").allInnerTexts();
  // The order's steps first, then the case's; the return parcel of a case
  // no longer in transit has no time of its own.
  assert.equal(titles[0], "Zamówienie utworzone");
  const reported = titles.indexOf("Zwrot zgłoszony");
  assert.ok(reported > 0, titles.join(" | "));
  assert.equal(titles[reported + 1], "Przesyłka zwrotna nadana", titles.join(" | "));
  const parcel = timeline.locator(".rd-event").nth(reported + 1);
  assert.equal(await parcel.locator(".rd-event-time").innerText(), "-");
  assert.equal(
    await parcel.locator(".rd-event-detail").innerText(),
    [received.returnCarrier, received.trackingNumber].filter(Boolean).join(" / "),
  );
  await dialog.getByText("Do zapłaty").waitFor();
  await dialog.getByRole("button", { name: "Złóż wniosek o zwrot prowizji" }).and(page.locator(":disabled")).waitFor();
  await page.screenshot({ path: join(SHOTS, "return-details.png") });
  await timeline.scrollIntoViewIfNeeded();
  await page.screenshot({ path: join(SHOTS, "return-details-timeline.png") });
  // The footer's edit button hands the case over to the editor.
  await dialog.getByRole("button", { name: "Edytuj", exact: true }).click();
  await page.getByRole("dialog", { name: "Edytuj zgłoszenie" }).waitFor();
  await dialog.waitFor({ state: "detached" });
  await page.getByRole("dialog", { name: "Edytuj zgłoszenie" }).getByRole("button", { name: "Anuluj" }).click();
});

test("the editor saves a received case and the edited line is marked as returned", async () => {
  await open_from_row(received, "Edytuj");
  const editor = page.getByRole("dialog", { name: "Edytuj zgłoszenie" });
  await editor.waitFor();
  const marked = received_order.items.at(-1);
  await editor.getByLabel("Rozstrzygnięcie").selectOption("REPLACEMENT");
  assert.equal(await editor.getByLabel("Termin refundacji").count(), 0);
  await editor.getByLabel("Rozstrzygnięcie").selectOption("PARTIAL_REFUND");
  const requested = new Date(`${received.requestedAt.slice(0, 10)}T00:00:00Z`);
  requested.setUTCDate(requested.getUTCDate() + 14);
  assert.equal(await editor.getByLabel("Termin refundacji").inputValue(), requested.toISOString().slice(0, 10));
  await editor.getByLabel("Numer przesyłki zwrotnej").fill("RD-620001");
  await editor.getByLabel("Notatki wewnętrzne").fill("Opakowanie bez folii");
  await editor.getByLabel("SKU", { exact: true }).first().fill(marked.externalOfferId);
  const save = editor.getByRole("button", { name: "Zapisz" });
  await editor.getByLabel("Ilość").first().fill("1.5");
  assert.equal(await save.isDisabled(), true);
  await editor.getByLabel("Ilość").first().fill("1");
  await page.screenshot({ path: join(SHOTS, "return-editor.png") });
  const saved = answered("save_return");
  await save.click();
  assert.equal((await saved).status(), 200);
  await editor.waitFor({ state: "detached" });
  const stored = (await cases()).find((item) => item.id === received.id);
  assert.equal(stored.revision, received.revision + 1);
  assert.equal(stored.resolution, "PARTIAL_REFUND");
  assert.equal(stored.trackingNumber, "RD-620001");
  assert.equal(stored.notes, "Opakowanie bez folii");
  assert.equal(stored.items[0].sku, marked.externalOfferId);

  await open_from_row(received, "Szczegóły zwrotu");
  const dialog = page.getByRole("dialog", { name: "Szczegóły zwrotu" });
  const line = dialog.locator(".rd-line").nth(received_order.items.length - 1);
  await line.and(page.locator("[data-returned=true]")).waitFor();
  assert.match(await line.innerText(), /Zwrot: \d+ \/ \S+/);
  assert.match(await dialog.locator(".rd-panel", { hasText: "Klient i logistyka" }).innerText(), /RD-620001/);
  await dialog.getByRole("button", { name: "Zamknij", exact: true }).last().click();
  await dialog.waitFor({ state: "detached" });
});

test("the commission of an accepted Allegro case is claimed, then its status checked", async () => {
  await open_from_row(accepted, "Szczegóły zwrotu");
  const dialog = page.getByRole("dialog", { name: "Szczegóły zwrotu" });
  const panel = dialog.locator(".rd-panel", { hasText: "Rabat transakcyjny" });
  await panel.getByText("Po zwrocie towaru możesz odzyskać prowizję od sprzedaży.", { exact: false }).waitFor();
  const claimed = answered("claim_return_commission");
  await panel.getByRole("button", { name: "Złóż wniosek o zwrot prowizji" }).click();
  assert.equal((await claimed).status(), 200);
  // Shown in the dialog, over the view's own bar that it covers.
  await page
    .getByRole("dialog", { name: "Szczegóły zwrotu" })
    .getByRole("status")
    .getByText("Wniosek o rabat transakcyjny został złożony.")
    .waitFor();
  // The reloaded case carries its claim: its status and the check instead of the claim.
  await panel.getByText("Status wniosku", { exact: true }).waitFor();
  assert.match(await panel.innerText(), /Status wniosku\s*W toku/);
  const stored = (await cases()).find((item) => item.id === accepted.id);
  assert.ok(stored.commissionClaimIds, "the claim's id is stored on the case");
  await page.screenshot({ path: join(SHOTS, "return-details-commission.png") });
  const refreshed = answered("refresh_return_commission");
  await panel.getByRole("button", { name: "Sprawdź status wniosku" }).click();
  assert.equal((await refreshed).status(), 200);
  await panel.getByRole("button", { name: "Sprawdź status wniosku" }).and(page.locator(":enabled")).waitFor();
  assert.match(await panel.innerText(), /Status wniosku\s*W toku/);
});
