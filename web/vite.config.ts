// The interface is built into ../dist (the embedding step of the native
// build passes its own --outDir). The page must hold no inline script: the
// content-security policy allows scripts from the application's own assets only.
//
// Besides the page, its one module script and its style sheet, the build
// emits three chunks that the page never loads by itself: the PDF document
// builder, its Roboto fonts and the QR-code generator of invoice documents.
// They are loaded on first use (shared/invoices/pdf.ts) with import() of the
// modules in shared/invoices/lazy/, which are also the build inputs: the
// input and the import() are one module, so each chunk is that module
// itself, with its default export and no facade beside it. The helpers that every CommonJS package shares are kept in the main
// chunk, which the page has loaded before any lazy chunk, so that no fourth
// chunk appears.
//
// `npm run dev` serves the interface on http://127.0.0.1:1420/, the address a
// development build of the window loads (README: "Developing the interface").
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const page = fileURLToPath(new URL("./index.html", import.meta.url));

const lazy = (name: string) => fileURLToPath(new URL(`./shared/invoices/lazy/${name}.ts`, import.meta.url));
const LAZY_CHUNKS = {
  pdfmake: lazy("pdfmake"),
  vfs_fonts: lazy("vfs_fonts"),
  qrcode: lazy("qrcode"),
} as const;

export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsDir: "assets",
    modulePreload: { polyfill: false },
    // The fonts chunk carries four Roboto faces in Base64 (about 850 kB).
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      input: { index: page, ...LAZY_CHUNKS },
      // A lazy chunk keeps its module's exports for the import() above.
      preserveEntrySignatures: "exports-only",
      output: {
        manualChunks(id) {
          if (id === page || id.includes("commonjsHelpers")) return "index";
          return undefined;
        },
      },
    },
  },
  server: { port: 1420, strictPort: true, host: "127.0.0.1" },
  test: {
    environment: "node",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "tests/**"],
    restoreMocks: true,
    setupFiles: ["./vitest.setup.ts"],
    // A bound for a test that hangs, not a measure of speed (see vitest.setup.ts).
    testTimeout: 30_000,
  },
});
