// Shared by the scripts of this folder: starts `kartonix serve` on a data
// folder, opens Debian's Chromium, and gives pages signed in as the folder's
// owner (the account-server commands are answered here; every order command
// reaches the test host and its real database). Product pictures of the
// sample register (https://img.kartonix.test/p/<n>.svg) are drawn here.
import { launch_browser, start_host as start_test_host } from "../../web/tests/browser/host.mjs";

// The browser checks' host start-up.
export function start_host(binary, data_dir) {
  return start_test_host({ binary, data_dir });
}

// Outside hosts resolve nowhere, so pictures of generated registers fail at
// once instead of waiting for a name lookup.
export function start_browser() {
  return launch_browser(["--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"]);
}

const PALETTE = ["#2a9d8f", "#e9c46a", "#f4a261", "#e76f51", "#264653", "#8ab17d", "#b5838d", "#6d597a", "#457b9d", "#c9ada7", "#588157", "#bc6c25", "#7f5539", "#adb5bd", "#9c6644", "#3d5a80"];

// A simple drawing of a piece of tableware in the product's colour.
export function product_svg(index) {
  const colour = PALETTE[index % PALETTE.length];
  const shapes = [
    `<rect x="22" y="26" width="40" height="46" rx="6" fill="${colour}"/><path d="M62 36h6a9 9 0 0 1 0 18h-6" fill="none" stroke="${colour}" stroke-width="6"/>`,
    `<ellipse cx="50" cy="56" rx="36" ry="14" fill="${colour}"/><ellipse cx="50" cy="52" rx="26" ry="8" fill="#fff" opacity=".35"/>`,
    `<path d="M16 44h68a34 26 0 0 1-68 0z" fill="${colour}"/>`,
    `<path d="M34 30h32l6 40a6 6 0 0 1-6 6H34a6 6 0 0 1-6-6z" fill="${colour}"/><rect x="40" y="20" width="20" height="10" rx="3" fill="${colour}" opacity=".8"/>`,
  ];
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100"><rect width="100" height="100" fill="#f3efe8"/>${shapes[index % shapes.length]}</svg>`;
}

// Installed in every page the scripts time: `kx_after_frame(callback)` calls
// back after the next frame has been drawn. A requestAnimationFrame callback
// runs before the frame's style, layout and paint; a message posted from it
// is handled after them, so a clock stopped there includes the drawing.
export function install_after_frame(context) {
  return context.addInitScript(() => {
    window.kx_after_frame = (callback) =>
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => callback();
        channel.port2.postMessage(0);
      });
  });
}

export async function signed_in_page(browser, host, { owner, email = "jan.kowalski@example.pl", locale = "pl-PL", storage = {}, viewport = { width: 1440, height: 900 }, pictures = false } = {}) {
  const context = await browser.newContext({ locale, viewport });
  await install_after_frame(context);
  await context.addInitScript((entries) => {
    if (sessionStorage.getItem("kx-seeded")) return;
    sessionStorage.setItem("kx-seeded", "1");
    for (const [name, value] of Object.entries(entries)) localStorage.setItem(name, value);
  }, storage);
  const page = await context.newPage();
  const session = {
    server_is_logged_in: true,
    server_account_identity: { userId: owner, email },
    sync_account_tokens: null,
    get_integrations: [],
    get_current_user: { email },
    get_allegro_accounts: { accounts: [] },
    get_inpost_integration: { connected: false },
    list_printers: [],
    run_retention_if_due: { orders: 0 },
  };
  // The account-server commands are answered inside the page, by a wrapper
  // of fetch installed before the interface starts; nothing is routed
  // through the driver, so the order commands' timings carry no cost of
  // request interception. Only the sample register's pictures are routed,
  // and only when asked for (screenshots).
  await context.addInitScript((answers) => {
    const real = window.fetch.bind(window);
    window.fetch = (input, init) => {
      const url = typeof input === "string" ? input : input.url;
      const match = /\/ipc\/([^/?#]+)$/.exec(new URL(url, location.href).pathname);
      const command = match && decodeURIComponent(match[1]);
      if (command && Object.prototype.hasOwnProperty.call(answers, command))
        return Promise.resolve(new Response(JSON.stringify(answers[command]), { status: 200, headers: { "Content-Type": "application/json" } }));
      return real(input, init);
    };
  }, session);
  if (pictures)
    await page.route("https://img.kartonix.test/**", (route) => {
      const index = Number(/(\d+)\.svg$/.exec(route.request().url())?.[1] ?? 0);
      return route.fulfill({ status: 200, contentType: "image/svg+xml", body: product_svg(index) });
    });
  await page.goto(`${host.base}#key=${encodeURIComponent(host.key)}`);
  return { context, page };
}
