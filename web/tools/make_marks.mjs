// Draws the raster marks of public/logos (PNG) without an image library:
// flat shapes written as RGBA rows, deflated with zlib. Run by hand:
//   node tools/make_marks.mjs
import { writeFileSync, copyFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "ascii");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

function png(size, paint) {
  const rows = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    rows[y * (size * 4 + 1)] = 0;
    for (let x = 0; x < size; x++) {
      const [r, g, b, a] = paint(x / size, y / size);
      rows.set([r, g, b, a], y * (size * 4 + 1) + 1 + x * 4);
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const hex = (text) => [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));
const clear = [0, 0, 0, 0];

// A rounded square of one colour with a disc of another in the middle.
const badge = (outer, inner) => (x, y) => {
  const dx = Math.max(Math.abs(x - 0.5) - 0.28, 0),
    dy = Math.max(Math.abs(y - 0.5) - 0.28, 0);
  if (Math.hypot(dx, dy) > 0.22) return clear;
  return Math.hypot(x - 0.5, y - 0.5) < 0.2 ? [...hex(inner), 255] : [...hex(outer), 255];
};

// The product mark: the isometric cube of logo.svg.
const cube = (x, y) => {
  const dx = x - 0.5,
    ax = Math.abs(dx);
  const top = 0.1 + ax * 0.57,
    bottom = 0.9 - ax * 0.57;
  if (ax > 0.35 || y < top || y > bottom) return clear;
  if (y < 0.5 - ax * 0.57) return [0xf2, 0x55, 0x4b, 255];
  return dx < 0 ? [0xd3, 0x2f, 0x2f, 255] : [0xa8, 0x1e, 0x1e, 255];
};

writeFileSync("public/logos/logo150.png", png(150, cube));
writeFileSync("public/logos/allegro.png", png(64, badge("#ff5a00", "#ffffff")));
writeFileSync("public/logos/erli.png", png(64, badge("#1e1e50", "#ff3d6e")));
writeFileSync("public/logos/inpost.png", png(64, badge("#ffcd00", "#3c3c3c")));
copyFileSync("public/logos/inpost.png", "public/logos/inpost_merchant.png");
