// Shared by the browser checks: the loopback test host `kartonix serve` on a
// data folder of its own, and Debian's Chromium (no browser is downloaded).
import { spawn } from "node:child_process";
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
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run", ...extra_args],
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
