// Renders the raster forms of the marks in web/public/logos from their SVG
// drawings (the interface asks for some marks as PNG only; their drawings
// stay here in marks/, since the embedded asset table holds exactly the
// files the interface names), and a preview sheet of every mark on dark and
// light ground. Run by hand after changing a mark:
//   node bench/web/render_marks.mjs [preview.png]
import { copyFileSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { start_browser } from "./harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const logos = join(here, "../../web/public/logos");
const drawings = join(here, "marks");
const RASTER = [
  [join(logos, "allegro.svg"), "allegro.png", 64],
  [join(drawings, "erli.svg"), "erli.png", 64],
  [join(drawings, "inpost.svg"), "inpost.png", 64],
  [join(logos, "logo.svg"), "logo150.png", 150],
];
// Marks that are another mark's very bytes (the merchant platform shows the
// InPost mark).
const COPIES = [["inpost.png", "inpost_merchant.png"]];

const browser = await start_browser();
try {
  const page = await browser.newPage({ deviceScaleFactor: 1 });
  for (const [source, target, size] of RASTER) {
    const svg = readFileSync(source, "utf8");
    await page.setContent(`<body style="margin:0;background:transparent"><img id="m" width="${size}" height="${size}" src="data:image/svg+xml;base64,${Buffer.from(svg).toString("base64")}"></body>`);
    await page.locator("#m").evaluate((image) => image.decode());
    writeFileSync(join(logos, target), await page.locator("#m").screenshot({ omitBackground: true }));
  }
  for (const [source, target] of COPIES) copyFileSync(join(logos, source), join(logos, target));
  const preview = process.argv[2];
  if (preview) {
    const marks = readdirSync(logos).filter((name) => /\.(svg|png)$/.test(name)).sort();
    const cell = (ground, size) =>
      marks.map((name) => `<figure style="margin:6px;text-align:center;font:11px sans-serif;color:${ground === "#161826" ? "#ccc" : "#333"}"><img src="data:image/${name.endsWith("svg") ? "svg+xml" : "png"};base64,${readFileSync(join(logos, name)).toString("base64")}" width="${size}" height="${size}"><figcaption>${name}</figcaption></figure>`).join("");
    await page.setViewportSize({ width: 1400, height: 640 });
    await page.setContent(["#161826", "#ffffff"].map((ground) => `<div style="display:flex;flex-wrap:wrap;background:${ground};padding:8px">${cell(ground, 42)}${cell(ground, 22)}</div>`).join(""));
    await page.screenshot({ path: preview, fullPage: true });
  }
} finally {
  await browser.close();
}
