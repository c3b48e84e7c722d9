// The shipment form for the other marketplaces' orders, against the demo's
// stand-ins (shipping_demo.mjs): an InPost merchant order shipped through
// the merchant platform, an Erli parcel and an Erli order marked shipped
// with another carrier, each connected and synchronised first.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/shipment_form_marketplaces.test.mjs
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { until } from "./host.mjs";
import {
  next_opened_pdf,
  open_next_order,
  opened,
  ready,
  shot,
  show_marketplace,
  signed_in_page,
  start_shipping_demo,
  stop_shipping_demo,
} from "./shipping_demo.mjs";

before(start_shipping_demo);
after(stop_shipping_demo);

// The demo's merchant platform ships an order of any connected company and
// serves its label.
test("an InPost merchant order shipped through the merchant platform, its label opened", async () => {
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
});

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
  const done = form.locator(".sf-message-ok", { hasText: /^Nadano w Erli\. / });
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
  const next = await open_next_order(page, id);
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
