// The shipment form of the order details in Debian's Chromium against the
// loopback test host and the demo's stand-ins (shipping_demo.mjs), with
// nothing scripted in the page but one failed label: the demo seller signs
// in, synchronises the demo orders and ships them through Allegro and
// through ShipX, opens the saved labels and the Allegro protocol, cancels a
// shipment, and continues a shipment whose label failed after it was made.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/shipment_form.test.mjs
import { basename } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { until } from "./host.mjs";
import {
  next_opened_pdf,
  open_next_order,
  opened,
  ready,
  shot,
  signed_in_page,
  start_shipping_demo,
  stop_shipping_demo,
  synchronise,
} from "./shipping_demo.mjs";

before(start_shipping_demo);
after(stop_shipping_demo);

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
  // The smallest window the application allows.
  await shot(page, "shipment_form_allegro_1024.png", 1024);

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
  const stopped = form.locator(".sf-message-error", {
    hasText: "została utworzona w Allegro, ale nie udało się pobrać etykiety: Błąd pobierania etykiety: 503",
  });
  await stopped.waitFor({ timeout: 90000 });
  assert.equal(await form.getByRole("button", { name: "Nadaj bez druku" }).count(), 0);
  await shot(page, "shipment_form_label_failed.png");
  // The shipment is on the order already.
  await page.locator(".od-shipments-allegro tbody tr", { hasText: "Zarejestrowana" }).waitFor();

  // Leaving the order and coming back still offers the label, not a new shipment.
  // A made shipment moves the order among the shipped ones.
  await page.getByRole("button", { name: "Wróć do zamówień" }).click();
  // Rows are reused from page to page: the click waits until the shipped
  // bucket's page is the one on screen, so it cannot land on a row that is
  // just taking another order.
  const shipped_page = page.waitForResponse((response) => response.url().includes("/ipc/get_orders_page"));
  await page.locator(".ord-buckets [role=radio]", { hasText: "Wysłane" }).click();
  const shipped = await (await shipped_page).json();
  const shipped_ids = (shipped.value ?? shipped).orders.map((order) => order.id);
  assert.ok(shipped_ids.includes(id), "the shipped order is on the shipped bucket's first page");
  await page.waitForFunction(
    (ids) => JSON.stringify([...document.querySelectorAll(".ord-row")].map((row) => Number(row.dataset.orderId))) === JSON.stringify(ids),
    shipped_ids,
  );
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
  await shot(page, "shipment_form_courier_1024.png", 1024);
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
