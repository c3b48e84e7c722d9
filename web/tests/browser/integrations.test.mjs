// The integrations page and the account settings dialog in Debian's Chromium
// against the loopback test host, with the account-server commands answered
// by the test: the list of accounts, the Allegro connect flow, and the
// dialog's edge cases.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/integrations.test.mjs
//   KARTONIX_SHOTS=<folder> also saves screenshots of the page and the dialog.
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
  data_dir = mkdtempSync(join(tmpdir(), "kx-integrations-"));
  host = await start_host({ data_dir });
  ({ base, key } = host);
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (data_dir) rmSync(data_dir, { recursive: true, force: true });
});

const ACCOUNTS = [
  {
    id: "i-1",
    platform: "allegro",
    accountKey: "ceramika_demo",
    accountName: "Ceramika Demo",
    status: null,
    errorAction: null,
    errorMessage: null,
    collectOrders: true,
  },
  {
    id: "i-2",
    platform: "erli",
    accountKey: "kubki",
    accountName: "Kubki i Spółka",
    status: "ERROR",
    errorAction: "RECONNECT_REQUIRED",
    errorMessage: null,
    collectOrders: true,
  },
  {
    id: "i-3",
    platform: "inpost",
    accountKey: "shipx",
    accountName: "InPost ShipX",
    status: "ERROR",
    errorAction: "RETRY",
    errorMessage: "x",
    collectOrders: true,
  },
];

// The signed-in layout with scripted replies; `server` adds or replaces them.
async function integrations_page(server) {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  const calls = [];
  const replies = {
    server_is_logged_in: true,
    server_account_identity: { userId: "u-1", email: "anna.nowak@example.pl" },
    set_current_user: null,
    sync_account_tokens: null,
    get_integrations: ACCOUNTS,
    get_allegro_accounts: { accounts: [] },
    get_orders_ready_to_ship: { orders: [] },
    get_inpost_integration: { connected: false },
    run_retention_if_due: { orders: 0 },
    get_current_user: { email: "anna.nowak@example.pl" },
    list_printers: [],
    ...server,
  };
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    const args = route.request().postDataJSON();
    calls.push({ command, args });
    const answer = replies[command];
    if (answer === undefined) return route.continue();
    const reply = typeof answer === "function" ? answer(args) : answer;
    if (reply && reply.fail) return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify(reply.fail) });
    return route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(reply) });
  });
  await page.clock.install();
  await page.goto(`${base}#key=${encodeURIComponent(key)}`);
  await page.locator("nav .nav-account").waitFor();
  await page.getByRole("button", { name: "Integracje", exact: true }).click();
  await page.locator(".commerce-title", { hasText: "Integracje" }).waitFor();
  return { context, page, calls, called: (name) => calls.filter((call) => call.command === name) };
}

const shots = process.env.KARTONIX_SHOTS;

test("the page lists the accounts with their platforms and the reconnect warning", async () => {
  const { context, page } = await integrations_page({});
  const rows = page.locator(".int-table tbody tr");
  await rows.nth(2).waitFor();
  assert.deepEqual(await rows.locator("td:nth-child(2)").allInnerTexts(), ["Allegro", "Erli", "InPost ShipX"]);
  assert.match(await rows.nth(1).innerText(), /Wymagane ponowne polaczenie/);
  // ERROR without the reconnect action carries no warning.
  assert.equal(await rows.nth(2).locator(".int-warning").count(), 0);
  assert.equal(await rows.nth(0).locator(".int-warning").count(), 0);
  if (shots) {
    await page.screenshot({ path: join(shots, "integrations-page.png") });
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
    await page.locator(".int-table tbody tr").nth(0).getByRole("button", { name: "Ustawienia" }).click();
    await page.getByRole("dialog", { name: "Ustawienia konta" }).getByRole("button", { name: "Odłącz konto…" }).waitFor();
    await page.screenshot({ path: join(shots, "account-settings-light.png") });
  }
  await context.close();
});

test("connecting Allegro waits for the new account, synchronises it and the sign-out page opens through open_url", async () => {
  let listed = ACCOUNTS;
  const { context, page, called } = await integrations_page({
    get_integrations: () => listed,
    start_allegro_auth: "opened",
    refresh_integrations: () => listed,
    sync_allegro_orders: { accountsSynced: 1, totalFetched: 0, totalSaved: 0, failedPlatforms: [] },
    sync_erli_orders: { fetched: 0, saved: 0 },
    open_url: null,
  });
  await page.getByRole("button", { name: "+ Dodaj integrację" }).click();
  const dialog = page.getByRole("dialog", { name: "Dodaj integrację" });
  await dialog.locator(".int-tile").nth(3).waitFor();
  if (shots) await page.screenshot({ path: join(shots, "integrations-add-dialog.png") });
  await dialog.getByPlaceholder("Szukaj integracji…").fill("zamówienia");
  assert.deepEqual(await dialog.locator(".int-tile-label").allInnerTexts(), ["Allegro", "Erli", "InPost Merchant"]);
  await dialog.locator(".int-tile", { hasText: "Allegro" }).click();
  const connect = page.getByRole("dialog", { name: "Połącz integrację" });
  await connect.getByRole("button", { name: "Połącz Allegro" }).click();
  await connect.getByText("Dokończ logowanie w przeglądarce Allegro…").waitFor();
  assert.deepEqual(
    called("start_allegro_auth").map((call) => call.args),
    [{ lang: "pl" }],
  );
  assert.equal(await connect.getByRole("button", { name: "Autoryzacja…" }).isDisabled(), true);
  await connect.getByText("pozostało 3:00").waitFor();
  // The first poll finds nothing new; the account appears before the second.
  await page.clock.runFor(3000);
  await connect.getByText("pozostało 2:57").waitFor();
  listed = [
    ...ACCOUNTS,
    { id: "i-9", platform: "allegro", accountKey: "nowe", accountName: "Nowy Sklep", status: null, collectOrders: true },
  ];
  await page.clock.runFor(3000);
  await connect.getByText("✓ Połączono konto: Nowy Sklep.").waitFor();
  await until(() => called("sync_allegro_orders").some((call) => call.args.account === "nowe"), "the new account's synchronisation");
  assert.equal(called("refresh_integrations").length, 2);
  await page.locator(".int-table tbody tr", { hasText: "Nowy Sklep" }).waitFor();
  if (shots) await page.screenshot({ path: join(shots, "integrations-connect-allegro.png") });

  await connect.getByRole("button", { name: "Wyloguj z Allegro w przeglądarce" }).click();
  await until(() => called("open_url").length === 1, "open_url");
  assert.match(called("open_url")[0].args.url, /^https:\/\/allegro\.pl\//);

  // The finished flow's message belongs to its dialog: it ends when the dialog closes.
  await page.locator(".int-flow-msg", { hasText: "✓ Połączono konto: Nowy Sklep." }).waitFor();
  await connect.getByRole("button", { name: "Zamknij" }).click();
  await page.locator(".int-flow-msg").waitFor({ state: "detached" });
  await context.close();
});

test("the account dialog: 0 orders, a failing collect switch, disconnect always deletes the orders", async () => {
  const { context, page, called } = await integrations_page({
    get_account_options: { collectOrders: true, orders: 0, offers: 4, returns: 1, products: 9 },
    set_account_collect_orders: { fail: "i18n:err_backend_database" },
    disconnect_integration: null,
  });
  await page.locator(".int-table tbody tr", { hasText: "Ceramika Demo" }).getByRole("button", { name: "Ustawienia" }).click();
  const dialog = page.getByRole("dialog", { name: "Ustawienia konta" });
  await dialog.getByRole("button", { name: "Usuń zamówienia (0)" }).waitFor();
  assert.deepEqual(
    called("get_account_options").map((call) => call.args),
    [{ integrationId: "i-1" }],
  );
  assert.equal(await dialog.getByRole("button", { name: "Usuń zamówienia (0)" }).isDisabled(), true);
  assert.equal(await dialog.getByRole("button", { name: "Usuń produkty magazynu (9)" }).isDisabled(), false);
  assert.equal(await dialog.getByRole("button", { name: "Usuń WSZYSTKIE dane tego konta" }).isDisabled(), false);

  const collect = dialog.getByRole("switch", { name: /Zbieraj zamówienia przy synchronizacji/ });
  assert.equal(await collect.isChecked(), true);
  await collect.click();
  await dialog.locator(".as-note-danger").waitFor();
  assert.equal(await collect.isChecked(), true);
  assert.deepEqual(
    called("set_account_collect_orders").map((call) => call.args),
    [{ integrationId: "i-1", enabled: false }],
  );

  await dialog.getByRole("button", { name: "Usuń WSZYSTKIE dane tego konta" }).click();
  await dialog.getByText("Serio wszystko: zamówienia, oferty, zwroty i magazyn").waitFor();
  await dialog.getByRole("button", { name: "Anuluj" }).click();
  await dialog.getByRole("button", { name: "Odłącz konto…" }).click();
  await dialog.getByText("Usuń także magazyn (9)").waitFor();
  if (shots) await page.screenshot({ path: join(shots, "account-settings-dialog.png") });
  await dialog.getByRole("button", { name: "Odłącz konto", exact: true }).click();
  const confirm = page.getByRole("dialog", { name: "Potwierdź — odłącz" });
  await confirm.getByText("Czy na pewno chcesz odłączyć konto Ceramika Demo?").waitFor();
  if (shots) await page.screenshot({ path: join(shots, "account-disconnect-confirm.png") });
  await confirm.getByRole("button", { name: "Odłącz konto", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(
    called("disconnect_integration").map((call) => call.args),
    [{ integrationId: "i-1", purgeOrders: true, purgeStock: false }],
  );
  await context.close();
});

test("a failed action shows where it was, with what was typed; an outage covers the window and the retry returns to it", async () => {
  let support_failure = "i18n:err_server_generic";
  const { context, page, called } = await integrations_page({
    // The page's clock stands still here: no other failure may take the bridge's 3 s gap.
    get_orders_page: { orders: [], total: 0, page: 1, statusCounts: {}, carrierBuckets: [], channels: [] },
    set_erli_token: { fail: "i18n:err_server_generic" },
    submit_support_request: () => ({ fail: support_failure }),
  });
  const down = page.getByRole("region", { name: "Usługi chwilowo niedostępne" });

  // A refused Erli key: the error in the dialog, the dialog and the key kept, no outage screen.
  await page.getByRole("button", { name: "+ Dodaj integrację" }).click();
  await page.getByRole("dialog", { name: "Dodaj integrację" }).locator(".int-tile", { hasText: "Erli" }).click();
  const connect = page.getByRole("dialog", { name: "Połącz integrację" });
  await connect.getByPlaceholder("Klucz API Erli…").fill("zly-klucz");
  await connect.getByRole("button", { name: "Połącz Erli" }).click();
  await connect.getByText("Błąd: Błąd serwera. Spróbuj ponownie za chwilę.").waitFor();
  assert.equal(await connect.getByPlaceholder("Klucz API Erli…").inputValue(), "zly-klucz");
  assert.equal(await down.count(), 0);
  if (shots) await page.screenshot({ path: join(shots, "integrations-refused-key.png") });
  // The message ends with its dialog and does not come back with the next one.
  await connect.getByRole("button", { name: "Zamknij" }).click();
  assert.equal(await page.getByText("Błąd serwera").count(), 0);
  await page.getByRole("button", { name: "+ Dodaj integrację" }).click();
  await page.getByRole("dialog", { name: "Dodaj integrację" }).locator(".int-tile", { hasText: "Erli" }).click();
  await connect.getByRole("button", { name: "Połącz Erli" }).waitFor();
  assert.equal(await connect.getByText("Błąd serwera").count(), 0);
  await connect.getByRole("button", { name: "Zamknij" }).click();

  // A support request: a generic answer stays in the dialog with the text typed.
  await page.getByRole("button", { name: "Pomoc i kontakt" }).click();
  const support = page.getByRole("dialog", { name: "Pomoc i kontakt" });
  await support.locator("textarea").fill("Nie widzę zamówień z Erli.");
  await support.locator("button[type=submit]").click();
  await support.getByRole("alert").getByText("Błąd serwera. Spróbuj ponownie za chwilę.").waitFor();
  assert.equal(await down.count(), 0);

  // An outage covers the window; the retry returns to the same dialog with its text.
  support_failure = "i18n:err_server_unavailable";
  await support.locator("button[type=submit]").click();
  await down.waitFor();
  if (shots) await page.screenshot({ path: join(shots, "services-unavailable.png") });
  const checks = called("server_account_identity").length;
  await down.getByRole("button", { name: "Spróbuj ponownie" }).click();
  await down.waitFor({ state: "detached" });
  assert.equal(called("server_account_identity").length, checks + 1);
  assert.equal(await support.locator("textarea").inputValue(), "Nie widzę zamówień z Erli.");
  assert.equal(called("submit_support_request").length, 2);
  await context.close();
});

test("messages read in the language of the moment and end with the session", async () => {
  let stored_session = true;
  const { context, page } = await integrations_page({
    server_is_logged_in: () => stored_session,
    check_update: {
      currentVersion: "1.2.6",
      latestVersion: "1.2.6",
      minimumRequiredVersion: "1.0.0",
      downloadUrl: null,
      updateAvailable: false,
      updateRequired: false,
    },
    // The page's clock stands still: the flow waits for the new account for good.
    start_allegro_auth: "opened",
    server_logout: () => ((stored_session = false), null),
    server_login: () => ((stored_session = true), null),
    get_recent_login_emails: [],
    remember_login_email: null,
  });

  // The settings view's outcome follows the language switch.
  await page.getByRole("button", { name: "Moje konto" }).click();
  await page.getByRole("menuitem", { name: "Ustawienia" }).click();
  await page.getByRole("button", { name: "Sprawdź aktualizacje" }).click();
  await page.getByText("Sprawdzono aktualizacje.").waitFor();
  await page.getByRole("radio", { name: /English/ }).click();
  await page.getByText("Checked for updates.").waitFor();
  assert.equal(await page.getByText("Sprawdzono aktualizacje.").count(), 0);
  await page.getByRole("radio", { name: /Polski/ }).click();

  // A running flow's message stays on the page after its dialog closed...
  await page.getByRole("button", { name: "Integracje", exact: true }).click();
  await page.getByRole("button", { name: "+ Dodaj integrację" }).click();
  await page.getByRole("dialog", { name: "Dodaj integrację" }).locator(".int-tile", { hasText: "Allegro" }).click();
  const connect = page.getByRole("dialog", { name: "Połącz integrację" });
  await connect.getByRole("button", { name: "Połącz Allegro" }).click();
  await connect.getByText("Dokończ logowanie w przeglądarce Allegro…").waitFor();
  await connect.getByRole("button", { name: "Zamknij" }).click();
  await page.locator(".int-flow-msg", { hasText: "Dokończ logowanie w przeglądarce Allegro…" }).waitFor();

  // ...but not across logout and sign-in.
  await page.getByRole("button", { name: "Moje konto" }).click();
  await page.getByRole("menuitem", { name: "Wyloguj" }).click();
  await page.getByRole("dialog", { name: "Wylogować się?" }).getByRole("button", { name: "Wyloguj" }).click();
  const sign_in = page.getByRole("form", { name: "Logowanie" });
  await sign_in.locator("input[type=email]").fill("anna.nowak@example.pl");
  await sign_in.locator("input[type=password]").fill("haslo-haslo");
  await sign_in.locator("button[type=submit]").click();
  await page.locator("nav .nav-account").waitFor();
  await page.getByRole("button", { name: "Integracje", exact: true }).click();
  await page.locator(".commerce-title", { hasText: "Integracje" }).waitFor();
  await page.locator(".int-table tbody tr").nth(2).waitFor();
  assert.equal(await page.locator(".int-flow-msg").count(), 0);
  await page.getByRole("button", { name: "+ Dodaj integrację" }).click();
  await page.getByRole("dialog", { name: "Dodaj integrację" }).locator(".int-tile", { hasText: "Allegro" }).click();
  assert.equal(await connect.getByRole("button", { name: "Połącz Allegro" }).isDisabled(), false);
  assert.equal(await connect.getByText("Dokończ logowanie").count(), 0);
  await context.close();
});
