// The returns view in Debian's Chromium against the loopback test host and
// the demo's stand-ins (kartonix-standins: the account server with the demo
// seller's two Allegro accounts, Allegro's customer returns and refunds, the
// demo Erli shop with two returned orders), nothing answered by the test:
// the demo seller signs in and connects the Erli shop with its key; with an
// empty register the view offers the import inline; one account is brought
// in alone from the import dialog (its allowance goes from 3 to 2), then the
// rest, each run ending in the summary banner; a case goes through the
// status steps by its buttons; an accepted Allegro case is refunded after
// the confirmation, shows what the backend stored, and a second request
// gets the same refund back; an Allegro case is
// rejected through the form (a blank reason blocks only the refund
// refusal), an Erli case by the confirmation alone; a manual case made
// beside the page is deleted. The checks run in order on one register.
// Saves screenshots to $KARTONIX_SHOTS (default /tmp/kx-shots).
//   KARTONIX_BIN=<build>/src/shell/kartonix node --test tests/browser/returns.test.mjs
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside KARTONIX_BIN's build folder)
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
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
  folder = mkdtempSync(join(tmpdir(), "kx-returns-"));
  ({ child: standins, env: standin_env } = await start_standins());
  host = await start_host({ data_dir: join(folder, "data"), env: standin_env });
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
  context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1000 } });
  page = await context.newPage();
  await sign_in_demo(page, host);
  await connect_demo_erli(page);
  await page.getByRole("button", { name: "Zwroty", exact: true }).click();
  await page.locator('[data-view="returns"] .ret-table-card[aria-busy="false"]').waitFor();
});

after(async () => {
  await context?.close();
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// A command sent to the test host beside the page, as the signed-in seller.
const backend = (command, args) => backend_caller(host, "returns-test")(command, args);

const stored = async (id) => (await backend("list_returns")).find((item) => item.id === id);
const row = (id) => page.locator(`.ret-row[data-return-id="${id}"]`);
const status_of = (id, status) => page.locator(`.ret-row[data-return-id="${id}"][data-status="${status}"]`);
const idle = () => page.locator('[data-action="import"]:not([disabled])').waitFor();

// The first stored case that passes `test`.
async function find_case(test_case, what) {
  const found = (await backend("list_returns")).find(test_case);
  assert.ok(found, `no ${what} among the cases`);
  return found;
}

test("an empty register offers the import inline, and an account is brought in alone with its allowance going down", async () => {
  const inline = page.locator('[data-state="first-run"]');
  await inline.getByText("Nie masz jeszcze pobranych zwrotów").waitFor();
  assert.equal(await inline.locator(".sync-import-row").count(), 3);

  await page.locator('[data-action="import"]').click();
  const dialog = page.locator('[data-dialog="import"]');
  await dialog.waitFor();
  const rows = dialog.locator(".sync-import-row");
  assert.equal(await rows.count(), 3);
  await dialog.getByRole("button", { name: "Pobierz wszystkie (3)" }).waitFor();
  await page.screenshot({ path: join(SHOTS, "returns-import-dialog-pl.png") });

  const first = rows.filter({ hasText: "Allegro" }).first();
  await first.getByText("Pozostało 3 z 3").waitFor();
  const synced = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/ipc/sync_marketplace_return_platform")) synced.push(request.postDataJSON());
  });
  await first.getByRole("button", { name: "Pobierz", exact: true }).click();
  const summary = page.locator(".commerce-page .sync-summary");
  await summary.getByText("Synchronizacja zakończona", { exact: true }).waitFor({ timeout: 60000 });
  await summary.getByText(/^Zapisano \d+ zwrot(y|ów)?, refundacje w toku: \d+\.$/).waitFor();
  await first.getByText("Pozostało 2 z 3").waitFor();
  assert.equal(synced.length, 1);
  assert.equal(synced[0].platform, "allegro");
  await idle();

  // The others: 2 left for the first, 3 for the rest, all offered.
  await dialog.getByRole("button", { name: "Pobierz wszystkie (3)" }).click();
  await summary.getByText("Synchronizacja zakończona", { exact: true }).waitFor({ timeout: 90000 });
  await idle();
  await first.getByText("Pozostało 1 z 3").waitFor();
  assert.deepEqual(
    synced.map((call) => call.platform),
    ["allegro", "allegro", "allegro", "erli"],
  );
  await dialog.getByRole("button", { name: "Zamknij", exact: true }).click();

  const all = await backend("list_returns");
  assert.equal(all.filter((item) => item.sourcePlatform === "allegro").length, 9);
  assert.equal(all.filter((item) => item.sourcePlatform === "erli").length, 2);
  await page.locator(".ret-row").nth(10).waitFor();
  assert.equal(await page.locator(".ret-row").count(), 11);
  await page.screenshot({ path: join(SHOTS, "returns-list-pl.png"), fullPage: true });
});

// The Allegro case taken through the steps, refunded next.
let accepted;

test("a case moves through its status steps by the row's buttons", async () => {
  const item = await find_case((entry) => entry.sourcePlatform === "allegro" && entry.status === "REQUESTED", "requested Allegro case");
  for (const [button, status] of [
    ["Zatwierdź zwrot", "AUTHORIZED"],
    ["Oznacz jako wysłany", "IN_TRANSIT"],
    ["Potwierdź odbiór", "RECEIVED"],
    ["Rozpocznij inspekcję", "INSPECTING"],
    ["Uznaj", "ACCEPTED"],
  ]) {
    await row(item.id).getByRole("button", { name: button, exact: true }).click();
    await status_of(item.id, status).waitFor();
    await idle();
  }
  accepted = await stored(item.id);
  assert.equal(accepted.status, "ACCEPTED");
});

test("an accepted Allegro case is refunded through the marketplace after the confirmation", async () => {
  const item = accepted;
  // No local step for an accepted Allegro case: only the marketplace refund.
  const actions = row(item.id).locator(".ret-action");
  assert.deepEqual(await actions.evaluateAll((buttons) => buttons.map((button) => button.dataset.action)), ["details", "refund"]);
  await row(item.id).getByRole("button", { name: "Potwierdź refundację", exact: true }).click();
  const confirm = page.locator('[data-dialog="confirm"][data-confirm="refund"]');
  await confirm.getByText(`Czy na pewno chcesz potwierdzić refundację dla sprawy ${item.externalOrderId}?`).waitFor();
  await confirm.locator(".ret-confirm-amount").getByText(/zł/).waitFor();
  const refunded = page.waitForResponse((response) => response.url().endsWith("/ipc/execute_return_refund"));
  await confirm.getByRole("button", { name: "Potwierdź", exact: true }).click();
  const first = await refunded;
  assert.equal(first.status(), 200);
  await idle();
  // The demo's Allegro takes the refund as NEW: the case keeps waiting for
  // the money with the refund's id stored, and shows so.
  const after_refund = await stored(item.id);
  assert.equal(after_refund.refundId, await first.json());
  await status_of(item.id, after_refund.status).waitFor();
  assert.deepEqual([after_refund.status, after_refund.refundStatus], ["ACCEPTED", "PENDING"]);

  // The seller is told it went through, the row shows it under way and
  // offers no second refund.
  await page
    .getByRole("status")
    .getByText(new RegExp(`^Allegro przyjęło zwrot .* \\(sprawa ${item.externalOrderId}\\)`))
    .waitFor();
  await row(item.id).getByText("Zwrot pieniędzy w toku").waitFor();
  assert.deepEqual(await actions.evaluateAll((buttons) => buttons.map((button) => button.dataset.action)), ["details"]);
  // Asked again all the same, the application hands back the same refund: no second one.
  assert.equal(await backend("execute_return_refund", { id: item.id }), after_refund.refundId);
});

test("an Allegro case is rejected through the form and an Erli case by the confirmation", async () => {
  const item = await find_case(
    (entry) => entry.sourcePlatform === "allegro" && entry.status === "RECEIVED" && (entry.reasonDetails ?? "") !== "",
    "received Allegro case with the buyer's description",
  );
  await row(item.id).getByRole("button", { name: "Rozpocznij inspekcję", exact: true }).click();
  await status_of(item.id, "INSPECTING").waitFor();
  await idle();
  await row(item.id).getByRole("button", { name: "Odrzuć", exact: true }).click();
  const confirm = page.locator('[data-dialog="confirm"][data-confirm="reject"]');
  await confirm.getByText(`Czy na pewno chcesz odrzucić sprawę ${item.externalOrderId}?`).waitFor();
  await confirm.getByRole("button", { name: "Potwierdź", exact: true }).click();
  const form = page.locator('[data-dialog="rejection"]');
  const code = form.getByLabel("Sposób rozstrzygnięcia");
  const reason = form.getByLabel("Opis zgłoszenia");
  const submit = form.getByRole("button", { name: "Odrzuć", exact: true });
  assert.equal(await code.inputValue(), "REFUND_REJECTED");
  assert.equal(await reason.inputValue(), item.reasonDetails);
  await reason.fill(" ");
  assert.equal(await submit.isDisabled(), true);
  await code.selectOption("ITEM_FIXED");
  assert.equal(await submit.isDisabled(), false);
  await code.selectOption("REFUND_REJECTED");
  await reason.fill("Towar nosi ślady używania");
  await page.screenshot({ path: join(SHOTS, "returns-rejection-form-pl.png") });
  const sent = page.waitForRequest((request) => request.url().endsWith("/ipc/reject_marketplace_return"));
  await submit.click();
  assert.deepEqual((await sent).postDataJSON(), { input: { id: item.id, code: "REFUND_REJECTED", reason: "Towar nosi ślady używania" } });
  await form.waitFor({ state: "detached" });
  await idle();
  assert.equal((await stored(item.id)).status, "REJECTED");
  await status_of(item.id, "REJECTED").waitFor();

  const erli = await find_case((entry) => entry.sourcePlatform === "erli" && entry.status === "RECEIVED", "received Erli case");
  await row(erli.id).getByRole("button", { name: "Rozpocznij inspekcję", exact: true }).click();
  await status_of(erli.id, "INSPECTING").waitFor();
  await idle();
  await row(erli.id).getByRole("button", { name: "Odrzuć", exact: true }).click();
  const transition = page.waitForRequest((request) => request.url().endsWith("/ipc/transition_return"));
  await page.locator('[data-dialog="confirm"][data-confirm="reject"]').getByRole("button", { name: "Potwierdź", exact: true }).click();
  assert.deepEqual((await transition).postDataJSON(), { id: erli.id, status: "REJECTED" });
  await status_of(erli.id, "REJECTED").waitFor();
  assert.equal(await page.locator('[data-dialog="rejection"]').count(), 0);
  await idle();
});

test("a manual case is deleted after the confirmation", async () => {
  // The reply is the new case id.
  const made_id = await backend("save_return", {
    input: {
      id: null,
      expectedRevision: null,
      orderDbId: null,
      externalOrderId: "RECZNE-1",
      customerName: "Maria Testowa",
      customerEmail: "maria@example.pl",
      returnType: "WITHDRAWAL",
      resolution: "REFUND",
      reasonCode: "OTHER",
      reasonDetails: null,
      requestedAt: new Date().toISOString().slice(0, 10),
      refundDueAt: null,
      refundAmount: 25,
      currency: "PLN",
      returnCarrier: null,
      trackingNumber: null,
      restockPolicy: "INSPECT",
      notes: null,
      items: [{ orderItemId: null, sku: "REC-1", name: "Miska", quantity: 1, itemCondition: "NEW", resolution: "REFUND" }],
    },
  });
  // The list is reloaded by the next action: a step of another case.
  const other = await find_case((entry) => entry.status === "REJECTED" && entry.sourcePlatform === "erli", "rejected Erli case");
  await row(other.id).getByRole("button", { name: "Zamknij sprawę", exact: true }).click();
  const close = page.locator('[data-dialog="confirm"][data-confirm="close"]');
  await close.getByText(`Czy na pewno chcesz zamknąć sprawę ${other.externalOrderId}?`).waitFor();
  await close.getByRole("button", { name: "Potwierdź", exact: true }).click();
  await status_of(other.id, "CLOSED").waitFor();
  await idle();

  await page.locator(".ret-search").fill("rec-1");
  await row(made_id).waitFor();
  assert.equal(await page.locator(".ret-row").count(), 1);
  await row(made_id).getByRole("button", { name: "Usuń zgłoszenie", exact: true }).click();
  const confirm = page.locator('[data-dialog="confirm"][data-confirm="delete"]');
  await confirm.getByText("Usunąć to ręczne zgłoszenie zwrotu?").waitFor();
  await confirm.getByRole("button", { name: "Potwierdź", exact: true }).click();
  await row(made_id).waitFor({ state: "detached" });
  await page.getByText("Brak zwrotów", { exact: true }).waitFor();
  assert.equal(await stored(made_id), undefined);
});
