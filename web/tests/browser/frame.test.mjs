// The frame in Debian's Chromium against the loopback test host, with the
// account-server commands answered by the test (the page's bridge requests
// are routed): sign-in, the main layout, the view across a reload, logout,
// and the unavailable screen at start.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, start_host, until } from "./host.mjs";

let host;
let base = "";
let key = "";
let browser;
let data_dir;

before(async () => {
  data_dir = mkdtempSync(join(tmpdir(), "kx-frame-"));
  host = await start_host({ data_dir });
  ({ base, key } = host);
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (data_dir) rmSync(data_dir, { recursive: true, force: true });
});

// A scripted account server behind the page's command requests.
async function scripted_page(server) {
  const context = await browser.newContext({ locale: "pl-PL" });
  const page = await context.newPage();
  const called = [];
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    called.push(command);
    const answer = server[command];
    // Local commands go to the test host itself.
    if (answer === undefined) return route.continue();
    const reply = typeof answer === "function" ? answer(route.request().postDataJSON()) : answer;
    if (reply && reply.fail) return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(reply.fail) });
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(reply) });
  });
  await page.clock.install();
  await page.goto(`${base}#key=${encodeURIComponent(key)}`);
  return { context, page, called };
}

test("sign in, keep the view across a reload, log out clearing its keys", async () => {
  let signed = false;
  const { context, page, called } = await scripted_page({
    server_is_logged_in: () => signed,
    server_login: (args) => {
      assert.deepEqual(args, { email: "jan.kowalski@example.pl", password: "sekret-123" });
      signed = true;
      return { ok: true };
    },
    server_account_identity: { userId: "u-1", email: "jan.kowalski@example.pl" },
    get_recent_login_emails: [],
    get_integrations: [],
    get_allegro_accounts: { accounts: [] },
    get_current_user: { email: "jan.kowalski@example.pl" },
    server_logout: () => ((signed = false), null),
    set_current_user: null,
    sync_account_tokens: null,
    get_orders_ready_to_ship: { orders: [] },
    get_inpost_integration: { connected: false },
    run_retention_if_due: { orders: 0 },
    remember_login_email: null,
  });
  await page.locator(".auth-card").waitFor();
  await page.getByLabel("E-mail").fill("  Jan.Kowalski@example.pl ");
  await page.getByLabel("Hasło").fill("sekret-123");
  await page.getByRole("button", { name: "Zaloguj się", exact: true }).click();
  await page.locator("nav .nav-account").waitFor();
  assert.equal(await page.locator("nav .nav-account").innerText(), "JK");
  assert.equal(await page.locator('nav [aria-current="page"]').innerText(), "Zamówienia");
  // The frame stores the user, its tokens and arms the retention run once the
  // layout shows, so these calls may still be on their way.
  for (const command of ["set_current_user", "sync_account_tokens", "run_retention_if_due"]) {
    await until(() => called.includes(command), command);
  }

  await page.getByRole("button", { name: "Moje konto" }).click();
  assert.equal(await page.locator(".account-menu-name").innerText(), "Jan Kowalski");
  await page.getByRole("menuitem", { name: "Ustawienia" }).click();
  await page.locator(".commerce-title", { hasText: "Ustawienia" }).waitFor();
  await page.evaluate(() => {
    localStorage.setItem("orderSyncProgress", "{}");
    localStorage.setItem("returnSyncProgress", "{}");
  });
  await page.reload();
  await page.locator(".commerce-title", { hasText: "Ustawienia" }).waitFor();
  assert.equal(await page.locator('nav [aria-current="page"]').count(), 0);

  await page.getByRole("button", { name: "Moje konto" }).click();
  await page.getByRole("menuitem", { name: "Wyloguj" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("Czy na pewno chcesz wylogować się z konta jan.kowalski@example.pl?").waitFor();
  await dialog.getByRole("button", { name: "Wyloguj" }).click();
  await page.locator(".auth-card").waitFor();
  assert.equal(await page.locator(".auth-notice").count(), 0);
  const kept = await page.evaluate(() => ["userEmail", "orderSyncProgress", "returnSyncProgress"].map((k) => localStorage.getItem(k)));
  assert.deepEqual(kept, [null, null, "{}"]);
  await context.close();
});

test("an account server down at start shows the unavailable screen; retry reaches the layout", async () => {
  let down = true;
  const { context, page } = await scripted_page({
    server_is_logged_in: true,
    server_account_identity: () => (down ? { fail: "i18n:err_server_unavailable" } : { userId: "u-1" }),
    get_integrations: [],
    set_current_user: null,
    sync_account_tokens: null,
    get_allegro_accounts: { accounts: [] },
    get_orders_ready_to_ship: { orders: [] },
    get_inpost_integration: { connected: false },
    run_retention_if_due: { orders: 0 },
  });
  await page.getByText("Usługi chwilowo niedostępne").waitFor();
  down = false;
  await page.getByRole("button", { name: "Spróbuj ponownie" }).click();
  await page.locator("nav .nav-account").waitFor();
  await context.close();
});

// The replies a signed-in layout needs besides the session.
const LAYOUT = {
  set_current_user: null,
  sync_account_tokens: null,
  get_integrations: [],
  get_allegro_accounts: { accounts: [] },
  get_orders_ready_to_ship: { orders: [] },
  get_inpost_integration: { connected: false },
  run_retention_if_due: { orders: 0 },
  get_current_user: { email: "anna.nowak@example.pl" },
};

test("registration asks for both codes and ends in the layout", async () => {
  let signed = false;
  const { context, page } = await scripted_page({
    ...LAYOUT,
    server_is_logged_in: () => signed,
    server_account_identity: { userId: "u-2", email: "anna.nowak@example.pl" },
    get_recent_login_emails: [],
    remember_login_email: null,
    server_register: (args) => {
      assert.equal(args.email, "anna.nowak@example.pl");
      assert.equal(args.name, "Anna");
      assert.equal(args.surname, "Nowak");
      assert.equal(args.companyName, null);
      assert.match(args.phone, /^\+48 ?600 ?100 ?200$/);
      return { registrationToken: "reg-1" };
    },
    server_confirm_registration: (args) => {
      assert.deepEqual(args, { registrationToken: "reg-1", emailCode: "123456", phoneCode: "654321", email: "anna.nowak@example.pl" });
      signed = true;
      return null;
    },
  });
  await page.locator(".auth-card").waitFor();
  await page.getByRole("button", { name: "Zarejestruj się" }).click();
  await page.getByLabel("Imię").fill("Anna");
  await page.getByLabel("Nazwisko").fill("Nowak");
  await page.getByLabel("E-mail").fill("anna.nowak@example.pl");
  await page.getByLabel("Hasło").fill("dluzsze-haslo-1");
  await page.locator(".phone-input input").fill("600100200");
  await page.getByRole("button", { name: "Utwórz konto" }).click();
  await page.getByRole("heading", { name: "Potwierdź rejestrację" }).waitFor();
  const confirm = page.getByRole("button", { name: "Potwierdź i utwórz konto" });
  await page.getByLabel("Kod z e-maila").fill("123456");
  await page.getByLabel("Kod z SMS").fill("654321");
  await confirm.click();
  await page.locator("nav .nav-account").waitFor();
  assert.equal(await page.locator("nav .nav-account").innerText(), "AN");
  await context.close();
});

test("a session that ends on the server shows the expired notice at the 15-minute re-check", async () => {
  let session = true;
  let expired = false;
  const { context, page } = await scripted_page({
    ...LAYOUT,
    server_is_logged_in: () => session,
    // The client drops the stored session once the server refuses it.
    server_account_identity: () => {
      if (!expired) return { userId: "u-1", email: "anna.nowak@example.pl" };
      session = false;
      return { fail: "i18n:err_server_no_session" };
    },
    get_recent_login_emails: [],
    // Answered here: the host has no user (set_current_user is answered
    // above), and its refusal of the list would start a session check of
    // its own before the 15-minute one.
    get_orders_page: { orders: [], total: 0, page: 1 },
  });
  await page.locator("nav .nav-account").waitFor();
  expired = true;
  await page.clock.runFor(14 * 60_000);
  assert.equal(await page.locator(".auth-card").count(), 0);
  await page.clock.runFor(60_000 + 1000);
  await page.getByText("Sesja wygasła — zaloguj się ponownie.").waitFor();
  await context.close();
});

test("the developer log panel shows the backend's own entries", async () => {
  const { context, page } = await scripted_page({
    ...LAYOUT,
    server_is_logged_in: true,
    server_account_identity: { userId: "u-1", email: "anna.nowak@example.pl" },
  });
  await page.locator("nav .nav-account").waitFor();
  // What the backend itself has logged so far, asked of the host directly.
  const backend = await page.evaluate(async (channel_key) => {
    const reply = await fetch("/ipc/get_dev_logs", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Kartonix-Key": channel_key },
      body: "{}",
    });
    return reply.json();
  }, key);
  assert.ok(Array.isArray(backend) && backend.length > 0, "the host logged nothing");
  await page.keyboard.press("Control+Alt+L");
  const panel = page.getByRole("complementary", { name: "Development terminal" });
  await panel.waitFor();
  await panel.locator(".devlog-line").first().waitFor();
  const lines = await panel.locator(".devlog-line").allInnerTexts();
  const wanted = `[${backend[0].target}] ${backend[0].message}`;
  assert.ok(
    lines.some((line) => line.includes(wanted)),
    `${wanted} not in\n${lines.join("\n")}`,
  );
  await page.keyboard.press("Control+Alt+L");
  await panel.waitFor({ state: "detached" });
  await context.close();
});

test("the signed-in frame in both themes", async () => {
  const { context, page } = await scripted_page({
    ...LAYOUT,
    server_is_logged_in: true,
    server_account_identity: { userId: "u-1", email: "anna.nowak@example.pl" },
  });
  await page.setViewportSize({ width: 1280, height: 820 });
  await page.locator("nav .nav-account").waitFor();
  const shots = process.env.KARTONIX_SHOTS;
  for (const theme of ["light", "dark"]) {
    await page.evaluate((value) => document.documentElement.setAttribute("data-theme", value), theme);
    assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), theme);
    // Nothing of the navigation overlaps: its items sit side by side.
    const boxes = await page.locator("nav .nav-item").evaluateAll((items) => items.map((item) => item.getBoundingClientRect().toJSON()));
    for (let i = 1; i < boxes.length; i += 1) assert.ok(boxes[i].left >= boxes[i - 1].right - 0.5, `nav items ${i - 1} and ${i} overlap`);
    if (shots) await page.screenshot({ path: join(shots, `frame-${theme}.png`) });
  }
  await context.close();
});

test("a view that throws on a malformed reply shows its boundary card, and the frame stays usable", async () => {
  const { context, page } = await scripted_page({
    ...LAYOUT,
    server_is_logged_in: true,
    server_account_identity: { userId: "u-1", email: "anna.nowak@example.pl" },
    // A login that is not a text cannot be drawn by the orders table.
    get_orders_page: {
      orders: [{ id: 1, marketplace: "allegro", buyerLogin: { broken: true }, items: [] }],
      total: 1,
      page: 1,
      statusCounts: {},
    },
    report_frontend_error: null,
  });
  await page.locator("nav .nav-account").waitFor();
  const card = page.locator(".frame-view .boundary-card");
  await card.waitFor();
  assert.equal(await card.locator("h2").innerText(), "Ten widok się zatrzymał");
  assert.ok(await card.getByRole("button", { name: "Spróbuj ponownie" }).isVisible());
  // The navigation outside the broken view still works.
  await page.getByRole("button", { name: "Integracje" }).click();
  await page.locator(".frame-view .boundary-card").waitFor({ state: "detached" });
  await context.close();
});
