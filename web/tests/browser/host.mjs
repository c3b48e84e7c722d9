// Shared by the browser checks: the loopback test host `kartonix serve` on a
// data folder of its own, and Debian's Chromium (no browser is downloaded).
import { spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

// Ends a child process and waits for it (nothing when it has ended).
export async function stop_process(child) {
  if (child && child.exitCode === null) {
    const ended = new Promise((resolve) => child.on("exit", resolve));
    child.kill("SIGTERM");
    await ended;
  }
}

// Starts the host (`binary`, by default $KARTONIX_BIN) on the data folder
// `data_dir`, its environment extended by `env`, and resolves once it
// prints "listening <base> key <key>".
export async function start_host({ data_dir, env = {}, binary = process.env.KARTONIX_BIN }) {
  const child = spawn(binary, ["serve", "--listen", "127.0.0.1:0"], {
    env: { ...process.env, ...env, KARTONIX_DATA_DIR: data_dir },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const line = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`no listening line; stderr: ${errors}`)), 15000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const end = out.indexOf("\n");
      if (end >= 0) {
        clearTimeout(timer);
        resolve(out.slice(0, end));
      }
    });
    child.on("exit", (code) => reject(new Error(`kartonix serve ended (${code}): ${errors}`)));
  });
  const match = /^listening (\S+) key (\S+)$/.exec(line);
  if (!match) throw new Error(`listening line: ${line}`);
  return { child, line, base: match[1], key: match[2], stop: () => stop_process(child) };
}

// Chromium with `extra_args` after the common switches.
export function launch_browser(extra_args = []) {
  return chromium.launch({
    executablePath: process.env.KARTONIX_CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      ...extra_args,
    ],
  });
}

// Waits in real time, up to 15 s, until `condition()` holds; `what` names it
// in the failure.
export async function until(condition, what) {
  for (let i = 0; i < 300; i += 1) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The demo's stand-ins program: $KARTONIX_STANDINS, else beside the build
// folder of $KARTONIX_BIN.
export function standins_binary() {
  return process.env.KARTONIX_STANDINS ?? resolve(dirname(process.env.KARTONIX_BIN ?? ""), "../../tests/fakes/demo/kartonix-standins");
}

// The demo seller's warehouse and return cases written into `data_dir` as
// scripts/demo writes them before the application starts (the seeders
// beside the stand-ins program), `env` being the stand-ins' assignments.
export function seed_demo_folder(data_dir, env) {
  mkdirSync(data_dir, { recursive: true });
  for (const seeder of ["kartonix-demo-warehouse", "kartonix-demo-returns"]) {
    const program = join(dirname(standins_binary()), seeder);
    const run = spawnSync(program, [data_dir, "demo-seller-1"], { encoding: "utf8", env: { ...process.env, ...env } });
    assert.equal(run.status, 0, `${seeder}: ${run.stderr}`);
  }
}

// The seeder of sample registers (<build>/bench/web/kx-web-seed, or
// KARTONIX_SEED_BIN), and why a check that needs it is skipped (false when
// it is there).
export const seeder = process.env.KARTONIX_SEED_BIN ?? join(dirname(process.env.KARTONIX_BIN ?? ""), "../../bench/web/kx-web-seed");
export const no_seeder = existsSync(seeder) ? false : `no seeder at ${seeder} (build target kx_web_seed)`;

// A new data folder (under the temporary one, named from `prefix`) holding
// the seeder's sample register.
export function seeded_sample(prefix) {
  const data_dir = mkdtempSync(join(tmpdir(), prefix));
  const seeded = spawnSync(seeder, ["sample", data_dir], { encoding: "utf8" });
  assert.equal(seeded.status, 0, seeded.stderr);
  return data_dir;
}

// A folder of its own (under the temporary one, named from `prefix`) with a
// stand-in system viewer: an `xdg-open` first on PATH, and no desktop
// handlers in the XDG folders, so GIO hands over to it; it writes each
// address it is given to a file. `env` is for the host; `opened()` gives the
// addresses so far.
export function recording_viewer(prefix) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  const bin = join(folder, "bin");
  const xdg = join(folder, "xdg");
  mkdirSync(bin);
  mkdirSync(xdg);
  const opened_file = join(folder, "opened.txt");
  writeFileSync(opened_file, "");
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened_file}'\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  return {
    folder,
    env: {
      PATH: `${bin}:${process.env.PATH}`,
      XDG_DATA_HOME: xdg,
      XDG_DATA_DIRS: xdg,
      XDG_CONFIG_HOME: xdg,
      XDG_CONFIG_DIRS: xdg,
    },
    opened: () =>
      readFileSync(opened_file, "utf8")
        .split("\n")
        .filter((line) => line !== ""),
  };
}

// Starts the stand-ins and resolves with the child and the KARTONIX_*
// assignments they print before "READY".
export function start_standins(binary = standins_binary()) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing; build the target kartonix-standins`);
  const child = spawn(binary, [], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve_env, reject) => {
    let out = "";
    const env = {};
    const timer = setTimeout(() => reject(new Error("the stand-ins printed no READY")), 15000);
    child.stdout.on("data", (chunk) => {
      out += chunk;
      let end;
      while ((end = out.indexOf("\n")) >= 0) {
        const line = out.slice(0, end);
        out = out.slice(end + 1);
        const match = /^(KARTONIX_[A-Z0-9_]+)=(.*)$/.exec(line);
        if (match) env[match[1]] = match[2];
        if (line === "READY") {
          clearTimeout(timer);
          resolve_env({ child, env });
        }
      }
    });
    child.on("exit", (code) => reject(new Error(`kartonix-standins ended (${code})`)));
  });
}

// A command sent to the test host beside the page, as the signed-in seller:
// `backend_caller(host, name)` gives (command, args) => the parsed reply,
// failing the check on any status but 200.
export function backend_caller(host, page_name) {
  return async (command, args = {}) => {
    const response = await fetch(`${host.base}ipc/${command}`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Kartonix-Key": host.key, "X-Kartonix-Page": page_name },
      body: JSON.stringify(args),
    });
    const text = await response.text();
    assert.equal(response.status, 200, `${command}: ${text}`);
    return JSON.parse(text);
  };
}

// Opens the host's page and signs in as the demo seller of the stand-ins.
// Done once the host has taken the seller as its current user: the frame
// shows the account before that reply, and a command sent beside the page
// meanwhile finds no register open ("err_server_no_session").
export async function sign_in_demo(page, host) {
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  await page.getByLabel("E-mail").fill("demo@kartonix.test");
  await page.getByLabel("Hasło").fill("demo1234");
  const owner_set = page.waitForResponse((response) => response.url().endsWith("/ipc/set_current_user"), { timeout: 60000 });
  await page.getByRole("button", { name: "Zaloguj się", exact: true }).click();
  await page.locator("nav .nav-account").waitFor();
  await owner_set;
}

// Connects a stand-in account on the integrations page: `tile` is the
// platform's tile, `placeholder` its key field, `secret` the demo key,
// `button` the connect button and `done` the text that tells it worked.
async function connect_integration(page, { tile, placeholder, secret, button, done }) {
  await page.getByRole("button", { name: "Integracje", exact: true }).click();
  await page.getByRole("button", { name: "+ Dodaj integrację" }).click();
  await page.getByRole("dialog", { name: "Dodaj integrację" }).locator(".int-tile", { hasText: tile }).click();
  const connect = page.locator(".int-add-panel[role=dialog]");
  await connect.getByPlaceholder(placeholder).fill(secret);
  await connect.getByRole("button", { name: button }).click();
  await connect.getByText(done).waitFor();
  await connect.getByRole("button", { name: "Zamknij" }).click();
}

export const connect_demo_erli = (page) =>
  connect_integration(page, {
    tile: "Erli",
    placeholder: "Klucz API Erli…",
    secret: "demo-erli-key",
    button: "Połącz Erli",
    done: /✓ Połączono konto ERLI/,
  });

export const connect_demo_shipx = (page) =>
  connect_integration(page, {
    tile: "InPost ShipX",
    placeholder: "Token API ShipX…",
    secret: "demo-shipx-token",
    button: "Połącz InPost ShipX",
    done: "✓ Połączono ShipX — Ceramika Demo Sp. z o.o.",
  });

// `n` and its counted word in the Polish form for it: `one` for 1, `few`
// when the last digit is 2 to 4 and the last two are not 12 to 14, `many`
// otherwise ("52 zamówienia", "55 zamówień").
export function polish_count(n, one, few, many) {
  const last = n % 10;
  const last_two = n % 100;
  const word = n === 1 ? one : last >= 2 && last <= 4 && !(last_two >= 12 && last_two <= 14) ? few : many;
  return `${n} ${word}`;
}
