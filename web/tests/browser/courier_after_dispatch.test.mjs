// An order shipped from its details is no longer offered by the courier
// view, in Debian's Chromium against the loopback test host and the demo's
// stand-ins (shipping_demo.mjs), with nothing scripted in the page: the demo
// seller synchronises, connects the ShipX contract, ships an Allegro order
// to be sent with InPost through ShipX, and goes to the courier view of the
// order's account. The planner lists the account's orders without a
// shipment from the frame's ready-to-ship list and creates the selected
// carrier's Allegro shipments by itself: the shipped order is neither listed
// nor sent for a second shipment. Once in a wide window, once in the
// smallest one the application allows.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/courier_after_dispatch.test.mjs
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { connect_demo_shipx, until } from "./host.mjs";
import { ready, shot, signed_in_page, start_shipping_demo, stop_shipping_demo, synchronise } from "./shipping_demo.mjs";

before(start_shipping_demo);
after(stop_shipping_demo);

// Whether ShipX is connected yet (by the first case).
let connected = false;

// Opens a view from the navigation bar, or from its "Więcej" menu where
// the window is too narrow for the whole bar.
async function open_view(page, label) {
  // The bar has laid its items out for the window's width.
  await page.waitForFunction(() => {
    const items = document.querySelector(".nav-main")?.getBoundingClientRect();
    const right = document.querySelector(".nav-right")?.getBoundingClientRect();
    return items !== undefined && right !== undefined && items.right <= right.left + 0.5;
  });
  const item = page.locator("nav .nav-items").getByRole("button", { name: label, exact: true });
  const more = page.locator("nav").getByRole("button", { name: "Więcej", exact: true });
  if (await item.count()) return item.click();
  await more.click();
  await page.getByRole("menu").getByRole("menuitem", { name: label, exact: true }).click();
}

// The orders pages as they arrive, each with its query.
function orders_pages(page) {
  const replies = [];
  page.on("response", async (response) => {
    if (!response.url().endsWith("/ipc/get_orders_page") || !response.ok()) return;
    const reply = await response.json().catch(() => null);
    if (reply) replies.push({ query: response.request().postDataJSON().query, orders: (reply.value ?? reply).orders ?? [] });
  });
  return replies;
}

// The orders to be shipped of the demo's Allegro account number `account`:
// the channel filter as the orders view stores it, then the view opened
// again; answers the channel's value.
async function show_allegro_orders(page, facets, account) {
  const accounts = () => [...new Set(facets.filter((facet) => facet.marketplace === "allegro").map((facet) => facet.accountName))];
  await until(() => accounts().length > account, "the Allegro accounts among the order channels");
  const channel = `allegro::${accounts()[account]}`;
  await page.evaluate((value) => {
    localStorage.setItem("orderChannelFilter", JSON.stringify([value]));
    localStorage.setItem("orderStatusFilter", "do_wyslania");
  }, channel);
  await open_view(page, "Wysyłka");
  await open_view(page, "Zamówienia");
  return channel;
}

// Each case ships with an account of its own: the planner of the first
// has created the Allegro shipments of all its InPost orders.
for (const [width, height, account] of [
  [1360, 900, 0],
  [1024, 680, 1],
]) {
  test(`at ${width} x ${height}: an order shipped through ShipX is not offered for pickup again`, async () => {
    const { context, page, calls, facets } = await signed_in_page();
    const pages = orders_pages(page);
    await synchronise(page);
    if (!connected) {
      await connect_demo_shipx(page);
      connected = true;
    }
    await page.setViewportSize({ width, height });

    // An Allegro order to be sent with InPost, without a shipment yet.
    const channel = await show_allegro_orders(page, facets, account);
    await until(() => pages.some((reply) => reply.query.channels?.includes(channel)), "the account's orders");
    const order = pages
      .findLast((reply) => reply.query.channels?.includes(channel))
      .orders.find((row) => row.carrier === "inpost" && (row.shipments ?? []).length === 0);
    assert.ok(order, "an order to ship with InPost on the account's first page");
    await page.locator(`tr[data-order-id="${order.id}"]`).click();
    await page.locator(`.od[data-order-id="${order.id}"] .od-history`).waitFor();

    // Shipped from its details with the seller's own ShipX contract.
    const form = page.locator("section.sf");
    await form.getByRole("tab", { name: /^InPost Kurier/ }).click();
    await ready(form);
    await form.getByRole("button", { name: "Nadaj bez druku" }).click();
    await form.locator(".sf-message-ok", { hasText: /^Nadano \(/ }).waitFor({ timeout: 90000 });
    assert.equal(calls("create_inpost_shipment").at(-1).args.request.orderDbId, order.id);

    // The courier view of the order's account, on the InPost parcels.
    await open_view(page, "Zamów kuriera");
    await page.locator(`.cp-source-tile[data-source='allegro:${order.accountName}']`).click();
    await page.locator(".cp-carrier[data-carrier='INPOST']").click();
    // The planner is done with the carrier: whatever it created by itself
    // has been made and read back, and its slots are there to book.
    await page.locator(".cp-carrier[data-carrier='INPOST'][aria-pressed=true]").waitFor();
    await page
      .locator(".cp-order:enabled")
      .waitFor({ timeout: 90000 })
      .catch(async (failure) => {
        await shot(page, `courier_after_dispatch_${width}_failed.png`);
        throw failure;
      });

    assert.equal(await page.locator(`[data-row-id="order:${order.id}"]`).count(), 0, "the shipped order is not offered");
    for (const creation of calls("create_shipments_for_orders")) {
      assert.ok(!creation.args.orders.some((entry) => entry.orderDbId === order.id), "the shipped order gets no second shipment");
    }
    // The planner's order button stays within the window.
    const button = await page.locator(".cp-order").boundingBox();
    assert.ok(button.x + button.width <= width, `the order button ends at ${button.x + button.width}`);
    await shot(page, `courier_after_dispatch_${width}.png`);
    await context.close();
  });
}
