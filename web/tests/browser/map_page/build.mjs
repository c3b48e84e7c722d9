// Builds the map's test page (index.html here) into `out_dir`, served under
// /map-test/ by the checks' own route on the test host's address, so that
// its calls reach the host as the application's would.
import react from "@vitejs/plugin-react";
import { readFile } from "node:fs/promises";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

export const MAP_PAGE_BASE = "/map-test/";
const root = fileURLToPath(new URL(".", import.meta.url));

export async function build_map_page(out_dir) {
  await build({
    root,
    base: MAP_PAGE_BASE,
    configFile: false,
    logLevel: "error",
    plugins: [react()],
    build: { outDir: out_dir, emptyOutDir: true, modulePreload: { polyfill: false } },
  });
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

// The page's address on the host at `base` (with or without its last "/").
export const map_page_url = (base) => new URL(`${MAP_PAGE_BASE}index.html`, base).href;

// Serves the built page on `base` (the host's address) in `context`.
export async function serve_map_page(context, base, out_dir) {
  await context.route(`${new URL(MAP_PAGE_BASE, base).href}**`, async (route) => {
    const path = new URL(route.request().url()).pathname.slice(MAP_PAGE_BASE.length) || "index.html";
    try {
      const body = await readFile(join(out_dir, path));
      await route.fulfill({ status: 200, contentType: TYPES[extname(path)] ?? "application/octet-stream", body });
    } catch {
      await route.fulfill({ status: 404, body: "" });
    }
  });
}
