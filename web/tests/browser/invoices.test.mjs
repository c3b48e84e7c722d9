// Invoices in Debian's Chromium against the loopback test host and the
// demo's stand-ins (kartonix-standins: the account server with its KSeF
// connections and submissions, Allegro with the demo's orders), the demo
// seller signed in: a seller profile; an invoice drafted from an order whose
// issue fails once after its draft was saved, then issued from the saved
// draft; its PDF (text, no QR code before the hash and the environment
// exist) and its FA(3) XML (valid against the schema); a correction; the
// profile's KSeF connection with a certificate made here; the invoice queued
// to KSeF, its status followed to ACCEPTED and its UPO archived; the PDF of
// the accepted invoice with its QR code; a correction of the accepted
// invoice issued, its XML naming the invoice by its KSeF number. The PDF is rendered to PNG in
// $KARTONIX_SHOTS for a look.
//   KARTONIX_BIN=<kartonix> node --test tests/browser/invoices.test.mjs
//   KARTONIX_STANDINS=<kartonix-standins> (default: beside KARTONIX_BIN's build folder)
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { launch_browser, standins_binary, start_host, start_standins, stop_process } from "./host.mjs";

const SHOTS = process.env.KARTONIX_SHOTS ?? "/tmp/kx-shots";
const SCHEMAS = resolve(dirname(fileURLToPath(import.meta.url)), "../../../resources/schemas/ksef");
const skip = existsSync(standins_binary()) ? false : `no stand-ins at ${standins_binary()} (build target kartonix-standins)`;
const NIP = "5260250274";
const KEY_PASSWORD = "haslo-klucza";

let standins;
let host;
let browser;
let folder;

before(async () => {
  if (skip) return;
  folder = mkdtempSync(join(tmpdir(), "kx-invoices-"));
  // The seller's KSeF certificate and its private key under the password,
  // made as `openssl req -newkey` makes them (the key in PKCS#8 under its
  // default triple-DES), which the host's file dialogs hand over in this
  // order: twice, for a first try with a wrong password.
  const certificate = join(folder, "ksef.crt");
  const key = join(folder, "ksef.key");
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "rsa:2048",
      "-keyout",
      key,
      "-passout",
      `pass:${KEY_PASSWORD}`,
      "-out",
      certificate,
      "-days",
      "2",
      "-subj",
      "/CN=Sprzedawca Testowy/C=PL",
    ],
    { stdio: "ignore" },
  );
  let env;
  ({ child: standins, env } = await start_standins());
  host = await start_host({
    data_dir: join(folder, "data"),
    env: {
      ...env,
      KARTONIX_TEST_FILE_CHOICES: `${certificate}:${key}:${certificate}:${key}`,
      XDG_CACHE_HOME: join(folder, "cache"),
      DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent",
    },
  });
  if (process.env.KARTONIX_KEEP) host.child.stderr.on("data", (chunk) => process.stderr.write(chunk));
  browser = await launch_browser();
  mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await browser?.close();
  await host?.stop();
  await stop_process(standins);
  if (folder && !process.env.KARTONIX_KEEP) rmSync(folder, { recursive: true, force: true });
});

// The invoice list as the page last received it.
function invoice_list_watch(page) {
  const state = { invoices: [] };
  page.on("response", async (response) => {
    if (!response.url().endsWith("/ipc/list_invoices") || !response.ok()) return;
    const reply = await response.json().catch(() => null);
    if (Array.isArray(reply)) state.invoices = reply;
  });
  return state;
}

async function download(page, click) {
  const [file] = await Promise.all([page.waitForEvent("download"), click()]);
  const path = join(folder, file.suggestedFilename());
  await file.saveAs(path);
  return { path, name: file.suggestedFilename() };
}

const pdf_text = (path) => execFileSync("pdftotext", ["-layout", path, "-"], { encoding: "utf8" });
// The pictures of a PDF (a transparency mask of one is not counted).
const pdf_images = (path) =>
  execFileSync("pdfimages", ["-list", path], { encoding: "utf8" })
    .trim()
    .split("\n")
    .slice(2)
    .filter((line) => line.trim().split(/\s+/)[2] === "image").length;

test("profile, invoice from an order, PDF, XML, correction, KSeF, UPO and a correction of the accepted invoice", { skip }, async () => {
  const context = await browser.newContext({ locale: "pl-PL", viewport: { width: 1440, height: 1000 }, acceptDownloads: true });
  const page = await context.newPage();
  const called = [];
  // The first issue of an invoice fails as a refused issue would, after its draft was saved.
  let fail_issue = true;
  await page.route("**/ipc/*", async (route) => {
    const command = decodeURIComponent(new URL(route.request().url()).pathname.slice(5));
    called.push({ command, args: route.request().postDataJSON() });
    if (command === "issue_invoice" && fail_issue) {
      fail_issue = false;
      return route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify("i18n:err_invoice_operation") });
    }
    return route.continue();
  });
  const list = invoice_list_watch(page);
  try {
    await flow(page, called, list);
  } catch (failure) {
    await page.screenshot({ path: join(SHOTS, "invoices_failure.png") });
    if (process.env.KARTONIX_KEEP) console.error(JSON.stringify(called.filter((call) => /ksef/.test(call.command))));
    throw failure;
  } finally {
    await context.close();
  }
});

async function flow(page, called, list) {
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  await page.locator(".auth-card").waitFor();
  await page.getByLabel("E-mail").fill("demo@kartonix.test");
  await page.getByLabel("Hasło").fill("demo1234");
  await page.getByRole("button", { name: "Zaloguj się", exact: true }).click();
  await page.locator("nav .nav-account").waitFor();
  await page.locator(".ord-sync").click();
  await page.locator(".sync-summary-good").waitFor({ timeout: 60000 });

  // The seller profile, from the invoices view's warning bar.
  await page.getByRole("button", { name: "Faktury", exact: true }).click();
  const view = page.locator("[data-view=invoices]");
  await view.getByText("Brak dokumentów").waitFor();
  assert.equal(await view.getByRole("button", { name: "Nowa faktura" }).isDisabled(), true);
  // The dialog fills its form once its lists arrive: type after that.
  const dialog_loaded = page.waitForResponse((response) => response.url().endsWith("/ipc/list_ksef_connections"));
  await view.getByRole("status").getByRole("button", { name: "Dodaj firmę" }).click();
  const settings = page.getByRole("dialog", { name: "Ustawienia faktur i KSeF" });
  await dialog_loaded;
  await settings.getByLabel("Seria numeracji").and(page.locator("[value=FV]")).waitFor();
  await settings.getByLabel("Nazwa konta").fill("Kubki Demo");
  await settings.getByLabel("Nazwa", { exact: true }).fill("Kubki i Spółka Sp. z o.o.");
  await settings.getByLabel("NIP").fill(`PL ${NIP.slice(0, 3)}-${NIP.slice(3, 6)}-${NIP.slice(6, 8)}-${NIP.slice(8)}`);
  await settings.getByLabel("Ulica i numer").fill("ul. Żeglarska 12");
  await settings.getByLabel("Kod pocztowy").fill("80-001");
  await settings.getByLabel("Miejscowość").fill("Gdańsk");
  await settings.getByLabel("Miejsce wystawienia").fill("Gdańsk");
  await settings.getByRole("button", { name: "Zapisz" }).click();
  await settings.getByRole("region", { name: "Połączenie z KSeF" }).waitFor();
  await settings.getByRole("button", { name: "Zamknij" }).click();
  await view.getByText("Kubki Demo · KSeF nieskonfigurowany").waitFor();

  // An invoice drafted from an order: its issue fails once after the draft was saved.
  await page.getByRole("button", { name: "Zamówienia", exact: true }).click();
  await page.locator("tr[data-order-id]").first().click();
  await page.locator(".od-history").waitFor();
  const card = page.locator(".od-invoice");
  await card.getByRole("button", { name: "Utwórz fakturę" }).click();
  const editor = page.getByRole("dialog", { name: "Sprawdź i wystaw fakturę" });
  await editor.getByRole("option", { name: /^Kubki Demo · / }).waitFor({ state: "attached" });
  const submit = editor.getByRole("button", { name: "Utwórz fakturę" });
  // The order's buyer may lack an address part: the editor waits for it.
  for (const [label, value] of [
    ["Ulica i numer", "ul. Długa 5"],
    ["Kod pocztowy", "00-001"],
    ["Miejscowość", "Warszawa"],
  ]) {
    const field = editor.locator("fieldset", { hasText: "Nabywca" }).getByLabel(label, { exact: true });
    if ((await field.inputValue()).trim() === "") await field.fill(value);
  }
  await submit.and(page.locator(":enabled")).waitFor();
  await submit.click();
  await editor.getByRole("alert").getByText("Nie udało się wykonać operacji na fakturze.").waitFor();
  await editor.getByRole("button", { name: "Anuluj" }).click();
  await card.getByText("Szkic bez numeru").waitFor();
  await card.getByRole("button", { name: "Wystaw zapisany szkic" }).click();
  await card.getByText(/^Wystawiono fakturę FV/).waitFor();
  assert.equal(called.filter((call) => call.command === "save_invoice").length, 1);
  const number = (await card.locator(".od-tag-accent").innerText()).trim();
  assert.match(number, /^FV/);

  // The invoice in the invoices view: its PDF and its FA(3) XML.
  await page.getByRole("button", { name: "Faktury", exact: true }).click();
  const exactly = new RegExp(`^${number.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&")}$`);
  const row = view.locator("tbody tr").filter({ has: page.locator(".inv-number", { hasText: exactly }) });
  await row.waitFor();
  const pdf = await download(page, () => row.getByRole("button", { name: "Pobierz PDF" }).click());
  assert.equal(pdf.name, `${number.replace(/[^A-Za-z0-9._-]+/g, "-")}.pdf`);
  assert.equal(readFileSync(pdf.path).subarray(0, 5).toString(), "%PDF-");
  const text = pdf_text(pdf.path);
  assert.match(text, /FAKTURA VAT/);
  assert.ok(text.includes(number), "the number in the PDF");
  assert.ok(text.includes("Kubki i Spółka Sp. z o.o."), "the seller with its diacritics");
  const stored = list.invoices.find((invoice) => invoice.invoiceNumber === number);
  // Amounts read "2 417,79 zł": grouped from four digits, a comma before the grosze.
  const [whole, cents] = stored.grossTotal.toFixed(2).split(".");
  const gross = `${whole.replace(/\B(?=(\d{3})+$)/g, " ")},${cents} ${stored.currency === "PLN" ? "zł" : stored.currency}`;
  assert.ok(text.replace(/\u00a0/g, " ").includes(gross), `the stored gross total ${gross}`);
  assert.equal(pdf_images(pdf.path), stored.fa3XmlHash && stored.ksefEnvironment ? 1 : 0);
  execFileSync("pdftoppm", ["-png", "-r", "90", "-f", "1", "-l", "1", pdf.path, join(SHOTS, "invoice_pdf")]);

  const xml = await download(page, () => row.getByRole("button", { name: "XML FA(3)" }).click());
  assert.equal(xml.name, `${number.replace(/[^A-Za-z0-9._-]+/g, "-")}.xml`);
  execFileSync("xmllint", ["--nonet", "--noout", "--schema", join(SCHEMAS, "fa3/schemat_FA(3)_v1-0E.xsd"), xml.path], {
    env: { ...process.env, XML_CATALOG_FILES: join(SCHEMAS, "catalog.xml") },
    stdio: "pipe",
  });

  // A correction: its draft opens in the editor, is saved and issued.
  await row.getByRole("button", { name: "Utwórz korektę" }).click();
  const correction = page.getByRole("dialog", { name: "Utwórz korektę" });
  await correction.getByLabel("Podaj przyczynę korekty").fill("Zwrot jednej sztuki");
  await correction.getByRole("button", { name: "Utwórz korektę" }).click();
  const correction_editor = page.getByRole("dialog", { name: "Edytuj fakturę" });
  await correction_editor.waitFor();
  assert.equal(await correction_editor.getByLabel("Rodzaj FA(3)").isDisabled(), true);
  await correction_editor.getByRole("button", { name: "Zapisz" }).and(page.locator(":enabled")).waitFor();
  await correction_editor.getByRole("button", { name: "Zapisz" }).click();
  await correction_editor.waitFor({ state: "detached" });
  const correction_row = view.locator("tbody tr", { hasText: "Faktura korygująca" });
  await correction_row.getByRole("button", { name: "Wystaw dokument" }).click();
  await correction_row.getByText("Wystawiona").waitFor();
  assert.equal(await correction_row.getByRole("button", { name: "Utwórz korektę" }).count(), 0);
  await page.screenshot({ path: join(SHOTS, "invoices_view.png") });

  // The profile's KSeF connection: the certificate and key through the host's dialogs, verified.
  await view.getByRole("button", { name: "Ustawienia faktur i KSeF" }).click();
  const ksef = settings.getByRole("region", { name: "Połączenie z KSeF" });
  // A wrong password: the reason, in the KSeF section beside its buttons.
  await ksef.getByLabel("Hasło klucza prywatnego").fill("inne-haslo");
  await ksef.getByRole("button", { name: "Połącz i zweryfikuj" }).click();
  const refused = ksef.getByRole("alert");
  await refused.getByText(/^Nie można otworzyć klucza prywatnego: hasło jest inne niż przy zapisie klucza/).waitFor({ timeout: 30000 });
  await page.screenshot({ path: join(SHOTS, "invoice_settings_ksef_refused.png") });
  const [refused_box, viewport] = [await refused.boundingBox(), page.viewportSize()];
  assert.ok(refused_box && refused_box.y >= 0 && refused_box.y + refused_box.height <= viewport.height, "the reason is in view");
  await ksef.getByLabel("Hasło klucza prywatnego").fill(KEY_PASSWORD);
  const verified = page.waitForResponse((response) => response.url().endsWith("/ipc/verify_ksef_certificate_connection"), {
    timeout: 30000,
  });
  await ksef.getByRole("button", { name: "Wybierz certyfikat i klucz" }).click();
  assert.equal((await verified).ok(), true);
  await ksef.getByText("Certyfikat i klucz są dostępne na tym komputerze").waitFor();
  assert.equal(await settings.locator(".inv-error").count(), 0);
  assert.deepEqual(called.find((call) => call.command === "save_ksef_connection").args.input, {
    localProfileId: called.find((call) => call.command === "save_ksef_connection").args.input.localProfileId,
    displayName: "Kubki Demo",
    nip: NIP,
    environment: "TEST",
  });
  await page.screenshot({ path: join(SHOTS, "invoice_settings.png") });
  await settings.getByRole("button", { name: "Zamknij" }).click();
  await view.getByText("Kubki Demo · KSeF zweryfikowany").waitFor();

  // Queued to KSeF, followed to ACCEPTED through the queue refresh, its UPO archived.
  await row.getByRole("button", { name: "Wyślij do KSeF" }).click();
  await row.getByText("W toku").waitFor();
  for (let attempt = 0; attempt < 5 && (await row.getByText("Przyjęta").count()) === 0; attempt += 1) {
    const refreshed = page.waitForResponse((response) => response.url().endsWith("/ipc/list_invoices"));
    await view.getByRole("button", { name: "Odśwież kolejkę KSeF" }).click();
    await refreshed;
    await view.getByRole("button", { name: "Odśwież kolejkę KSeF" }).and(page.locator(":enabled")).waitFor();
  }
  await row.getByText("Przyjęta").waitFor();
  const archived = page.waitForResponse((response) => response.url().endsWith("/ipc/archive_ksef_upo"));
  await row.getByRole("button", { name: "UPO" }).click();
  assert.equal((await archived).ok(), true);
  await view.getByRole("button", { name: "Odśwież kolejkę KSeF" }).and(page.locator(":enabled")).waitFor();
  assert.equal(await view.locator(".inv-error").count(), 0);

  // The accepted invoice's PDF carries the verification QR code and the KSeF number.
  const accepted = list.invoices.find((invoice) => invoice.invoiceNumber === number);
  assert.ok(accepted.fa3XmlHash && accepted.ksefEnvironment && accepted.ksefNumber);
  const final_pdf = await download(page, () => row.getByRole("button", { name: "Pobierz PDF" }).click());
  assert.equal(pdf_images(final_pdf.path), 1);
  assert.ok(
    pdf_text(final_pdf.path).replace(/\s+/g, "").includes(accepted.ksefNumber.replace(/\s+/g, "")),
    "the KSeF number under the QR code",
  );
  execFileSync("pdftoppm", ["-png", "-r", "90", "-f", "1", "-l", "1", final_pdf.path, join(SHOTS, "invoice_pdf_accepted")]);
  writeFileSync(join(SHOTS, "invoice_accepted.json"), JSON.stringify(accepted, null, 2));
  // KSeF's number, as the FA(3) schema writes one (TNumerKSeF): the seller's NIP, the day, the checksum.
  assert.match(accepted.ksefNumber, new RegExp(`^${NIP}-20\\d{6}-[0-9A-F]{6}-?[0-9A-F]{6}-[0-9A-F]{2}$`));

  // A correction of the accepted invoice: drafted, saved and issued, its
  // FA(3) XML naming the corrected invoice by that number.
  const drafted = page.waitForResponse((response) => response.url().endsWith("/ipc/create_invoice_correction"));
  await row.getByRole("button", { name: "Utwórz korektę" }).click();
  await correction.getByLabel("Podaj przyczynę korekty").fill("Rabat po przyjęciu faktury w KSeF");
  await correction.getByRole("button", { name: "Utwórz korektę" }).click();
  const draft_reply = await drafted;
  assert.equal(draft_reply.status(), 200, await draft_reply.text());
  const draft_id = String(await draft_reply.json());
  await correction_editor.waitFor();
  await correction_editor.getByRole("button", { name: "Zapisz" }).and(page.locator(":enabled")).waitFor();
  await correction_editor.getByRole("button", { name: "Zapisz" }).click();
  await correction_editor.waitFor({ state: "detached" });
  const accepted_correction = view.locator(`tbody tr[data-invoice-id="${draft_id}"]`);
  await accepted_correction.getByRole("button", { name: "Wystaw dokument" }).click();
  await accepted_correction.getByText("Wystawiona").waitFor();
  const issued_correction = list.invoices.find((invoice) => String(invoice.id) === draft_id);
  assert.match(issued_correction.invoiceNumber ?? "", /\S/);
  const correction_xml = await download(page, () => accepted_correction.getByRole("button", { name: "XML FA(3)" }).click());
  execFileSync("xmllint", ["--nonet", "--noout", "--schema", join(SCHEMAS, "fa3/schemat_FA(3)_v1-0E.xsd"), correction_xml.path], {
    env: { ...process.env, XML_CATALOG_FILES: join(SCHEMAS, "catalog.xml") },
    stdio: "pipe",
  });
  const correction_text = readFileSync(correction_xml.path, "utf8");
  assert.ok(
    correction_text.includes(`<NrKSeFFaKorygowanej>${accepted.ksefNumber}</NrKSeFFaKorygowanej>`),
    "the corrected invoice's KSeF number",
  );
  assert.ok(correction_text.includes(`<NrFaKorygowanej>${number}</NrFaKorygowanej>`), "the corrected invoice's number");
  await page.screenshot({ path: join(SHOTS, "invoices_accepted_correction.png") });
}
