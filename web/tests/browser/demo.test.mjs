// The demo's account-server roads, clicked through in Debian's Chromium
// against the loopback test host and the demo's stand-ins
// (kartonix-standins), with nothing scripted in the page: registration with
// its codes, sign-in and sign-out, Google sign-in through the stand-ins'
// account chooser, Allegro and InPost Merchant connected through their
// consent pages, a refused and an accepted Erli key, the ShipX token, an
// account's options, a purge, a disconnect and a support request.
//
// The application opens sign-in pages in "the system browser": here a
// stand-in `xdg-open` (first on PATH, with no desktop handlers in the XDG
// folders, so GIO hands over to it) writes each address to a file, and the
// check opens it in a new tab of the same browser.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/demo.test.mjs
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside KARTONIX_BIN's build folder)
//   KARTONIX_SHOTS=<folder> also saves screenshots of the stand-ins' pages.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, recording_viewer, start_host, start_standins, stop_process, until } from "./host.mjs";

let standins;
let host;
let browser;
let folder;
let viewer;
const shots = process.env.KARTONIX_SHOTS;

before(async () => {
  viewer = recording_viewer("kx-demo-");
  folder = viewer.folder;
  let env;
  ({ child: standins, env } = await start_standins());
  host = await start_host({
    data_dir: join(folder, "data"),
    env: {
      ...env,
      ...viewer.env,
    },
  });
  browser = await launch_browser();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const opened = () => viewer.opened();

// The next address the application hands to the system browser, opened in
// a new tab.
async function follow_browser(context, known) {
  await until(() => opened().length > known, "an address opened in the system browser");
  const tab = await context.newPage();
  await tab.goto(opened()[known]);
  return tab;
}

async function sign_out(page) {
  await page.getByRole("button", { name: "Moje konto" }).click();
  await page.getByRole("menuitem", { name: "Wyloguj" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Wyloguj" }).click();
  await page.locator(".auth-card").waitFor();
}

test("every account-server road of the demo answers as the server would", async () => {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1280, height: 820 } });
  const page = await context.newPage();
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  await page.locator(".auth-card").waitFor();

  // Sign-in with a password: a wrong one is refused, the demo's works.
  await page.getByLabel("E-mail").fill("demo@kartonix.test");
  await page.getByLabel("Hasło").fill("zle-haslo");
  await page.getByRole("button", { name: "Zaloguj się", exact: true }).click();
  await page.getByRole("alert").getByText("Nieprawidłowy e-mail lub hasło").waitFor();
  await page.getByLabel("Hasło").fill("demo1234");
  await page.getByRole("button", { name: "Zaloguj się", exact: true }).click();
  await page.locator("nav .nav-account").waitFor();
  await sign_out(page);

  // Google: the chooser lists the demo seller; choosing it comes back to
  // the application's loopback address, which signs in.
  await page.getByRole("button", { name: "Zaloguj się przez Google" }).click();
  const chooser = await follow_browser(context, 0);
  await chooser.getByRole("heading", { name: "Wybierz konto" }).waitFor();
  if (shots) await chooser.screenshot({ path: join(shots, "demo-google-chooser.png") });
  await chooser.getByRole("button", { name: /demo@kartonix\.test/ }).click();
  await chooser.getByText("Zalogowano przez Google").waitFor();
  await chooser.close();
  await page.locator("nav .nav-account").waitFor();

  await page.getByRole("button", { name: "Integracje", exact: true }).click();
  const rows = page.locator(".int-table tbody tr");
  await rows.filter({ hasText: "Kubki i Spółka" }).waitFor();
  await page.getByRole("button", { name: "+ Dodaj integrację" }).click();
  await page.getByRole("dialog", { name: "Dodaj integrację" }).locator(".int-tile", { hasText: "Allegro" }).click();
  // The add dialog: "Dodaj integrację" over the tiles, "Połącz integrację" over one.
  const connect = page.locator(".int-add-panel[role=dialog]");

  // Allegro through its consent page: the new account is listed and synchronised.
  await connect.getByRole("button", { name: "Połącz Allegro" }).click();
  const allegro = await follow_browser(context, 1);
  await allegro.getByRole("heading", { name: "Allegro: zgoda dla aplikacji Kartonix" }).waitFor();
  assert.equal(await allegro.getByLabel("Login konta Allegro").inputValue(), "sklep_demo_3");
  if (shots) await allegro.screenshot({ path: join(shots, "demo-allegro-consent.png") });
  await allegro.getByRole("button", { name: "Zezwól" }).click();
  await allegro.getByText("Konto „sklep_demo_3” jest połączone.").waitFor();
  if (shots) await allegro.screenshot({ path: join(shots, "demo-allegro-connected.png") });
  await allegro.close();
  await connect.getByText("✓ Połączono konto: sklep_demo_3.").waitFor({ timeout: 20000 });

  // The InPost merchant platform the same way.
  await connect.getByRole("button", { name: "← wszystkie integracje" }).click();
  await connect.locator(".int-tile", { hasText: "InPost Merchant" }).click();
  await connect.getByRole("button", { name: "Połącz InPost Merchant" }).click();
  const merchant = await follow_browser(context, 2);
  await merchant.getByLabel("Nazwa firmy").fill("Kubki Hurt");
  await merchant.getByRole("button", { name: "Zezwól" }).click();
  await merchant.getByText("Firma „Kubki Hurt” jest połączona.").waitFor();
  await merchant.close();
  await connect.getByText(/✓ Połączono konto InPost Merchant: Kubki Hurt/).waitFor({ timeout: 20000 });

  // Erli: a key the platform refuses is an error of the action; the demo key connects.
  await connect.getByRole("button", { name: "← wszystkie integracje" }).click();
  await connect.locator(".int-tile", { hasText: "Erli" }).click();
  await connect.getByPlaceholder("Klucz API Erli…").fill("zly-klucz");
  await connect.getByRole("button", { name: "Połącz Erli" }).click();
  // The seller reads that Erli refused the key, inside the dialog.
  await connect.getByText(/^Błąd: Erli odrzuciło ten klucz API\./).waitFor();
  assert.equal(await rows.filter({ hasText: "Sklep Erli Demo" }).count(), 0);
  await connect.getByPlaceholder("Klucz API Erli…").fill("demo-erli-key");
  await connect.getByRole("button", { name: "Połącz Erli" }).click();
  await connect.getByText(/✓ Połączono konto ERLI/).waitFor();

  // ShipX: the token's organisation names the account.
  await connect.getByRole("button", { name: "← wszystkie integracje" }).click();
  await connect.locator(".int-tile", { hasText: "InPost ShipX" }).click();
  await connect.getByPlaceholder("Token API ShipX…").fill("demo-shipx-token");
  await connect.getByRole("button", { name: "Połącz InPost ShipX" }).click();
  await connect.getByText("✓ Połączono ShipX — Ceramika Demo Sp. z o.o.").waitFor();
  await connect.getByRole("button", { name: "Zamknij" }).click();
  for (const name of ["sklep_demo_3", "Kubki Hurt", "Sklep Erli Demo", "Ceramika Demo Sp. z o.o."]) {
    await rows.filter({ hasText: name }).waitFor();
  }

  // The new Allegro account's options: collecting switched off, its
  // synchronised orders purged, then the account disconnected.
  await rows.filter({ hasText: "sklep_demo_3" }).getByRole("button", { name: "Ustawienia" }).click();
  const settings = page.getByRole("dialog", { name: "Ustawienia konta" });
  const collect = settings.getByRole("switch", { name: /Zbieraj zamówienia przy synchronizacji/ });
  await collect.click();
  await settings.locator(".as-switch-row input:not(:checked)").waitFor();
  const purge = settings.getByRole("button", { name: /^Usuń zamówienia \(\d+\)$/ });
  const synchronised = Number(/\((\d+)\)/.exec(await purge.innerText())[1]);
  assert.ok(synchronised > 0, "the new account's orders were synchronised");
  await purge.click();
  await settings.getByRole("button", { name: "Usuń", exact: true }).click();
  await settings.getByText(/^Usunięto \d+ rekord(y|ów)?\.$/).waitFor();
  await settings.getByRole("button", { name: "Usuń zamówienia (0)" }).waitFor();
  await settings.getByRole("button", { name: "Odłącz konto…" }).click();
  await settings.getByRole("button", { name: "Odłącz konto", exact: true }).click();
  const sure = page.getByRole("dialog", { name: "Potwierdź — odłącz" });
  await sure.getByRole("button", { name: "Odłącz konto", exact: true }).click();
  await settings.waitFor({ state: "detached" });
  await rows.filter({ hasText: "sklep_demo_3" }).waitFor({ state: "detached" });
  await rows.filter({ hasText: "Kubki Hurt" }).waitFor();

  // The Erli shop connected with the demo key holds the Erli stand-in's
  // orders. A run asked for while another goes on is dropped, so the
  // connection's own run may not have reached the shop: a run started now,
  // once none goes on, does, and its Erli reply is the moment they are stored.
  await page.getByRole("button", { name: "Zamówienia", exact: true }).click();
  const sync_button = page.locator(".ord-sync:enabled");
  await sync_button.waitFor({ timeout: 90000 });
  const erli_synchronised = page.waitForResponse((response) => response.url().includes("/ipc/sync_erli_orders"), { timeout: 90000 });
  await sync_button.click();
  await erli_synchronised;
  await page.getByRole("button", { name: "Integracje", exact: true }).click();
  await rows.filter({ hasText: "Sklep Erli Demo" }).getByRole("button", { name: "Ustawienia" }).click();
  const erli_settings = page.getByRole("dialog", { name: "Ustawienia konta" });
  await erli_settings.getByRole("button", { name: "Usuń zamówienia (45)" }).waitFor({ timeout: 20000 });
  await erli_settings.getByRole("button", { name: "Zamknij" }).click();
  await erli_settings.waitFor({ state: "detached" });

  // A support request is received.
  await page.getByRole("button", { name: "Pomoc i kontakt" }).click();
  const support = page.getByRole("dialog", { name: "Pomoc i kontakt" });
  await support.getByLabel("Temat").fill("Pytanie z wersji demonstracyjnej");
  await support.getByLabel("Treść").fill("Czy mogę podłączyć drugi sklep Erli?");
  await support.getByRole("button", { name: "Wyślij zgłoszenie" }).click();
  await support.getByText("Dziękujemy! Zgłoszenie zostało wysłane.").waitFor();
  await support.locator(".support-sent").getByRole("button", { name: "Zamknij" }).click();
  await sign_out(page);

  // Registration: a wrong e-mail code is refused with the server's message,
  // the demo's codes create the account and sign it in.
  await page.getByRole("tab", { name: "Rejestracja" }).click();
  await page.getByLabel("Imię").fill("Nina");
  await page.getByLabel("Nazwisko").fill("Nowa");
  await page.getByLabel("E-mail").fill("nina.nowa@example.pl");
  await page.getByLabel("Hasło").fill("dobre-haslo-123");
  await page.locator(".phone-input input[inputmode=tel]").fill("600 111 222");
  await page.getByRole("button", { name: "Utwórz konto" }).click();
  const confirm = page.getByRole("form", { name: "Potwierdź rejestrację" });
  await confirm.getByLabel("Kod z e-maila").fill("111111");
  await confirm.getByLabel("Kod z SMS").fill("654321");
  await confirm.getByRole("button", { name: "Potwierdź i utwórz konto" }).click();
  await confirm.getByRole("alert").getByText("Nieprawidłowy kod z e-maila.").waitFor();
  await confirm.getByLabel("Kod z e-maila").fill("123456");
  await confirm.getByRole("button", { name: "Potwierdź i utwórz konto" }).click();
  await page.locator("nav .nav-account").waitFor();
  assert.equal(await page.locator("nav .nav-account").innerText(), "NN");

  await context.close();
});
