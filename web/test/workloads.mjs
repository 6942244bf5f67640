// Large pictures written opcode by opcode, for the benchmarks: a 32-bit
// pixel map and a picture of many vector opcodes.
import { PictureWriter } from './picture.mjs';

const { words, rect } = PictureWriter;

// PackBits over bytes: runs of 3 and more repeated, literals between.
export function packBits(row) {
  const out = [];
  let i = 0;
  const n = row.length;
  while (i < n) {
    let j = i;
    while (j + 1 < n && row[j + 1] === row[i] && j - i < 127) ++j;
    if (j - i >= 2) {
      out.push(257 - (j - i + 1), row[i]);
      i = j + 1;
      continue;
    }
    // A literal up to the next run of 3 (or 128 bytes).
    let k = i;
    while (k < n && k - i < 128 && !(k + 2 < n && row[k] === row[k + 1] && row[k] === row[k + 2])) ++k;
    out.push(k - i - 1);
    for (let m = i; m < k; ++m) out.push(row[m]);
    i = k;
  }
  return out;
}

// A 32-bit direct pixel map of width x height filling the frame
// (DirectBitsRect, its rows packed a component plane at a time): colour
// gradients with a texture, which PackBits packs partly.
export function directPicture(width, height) {
  const head = new PictureWriter(width, height).build();
  const parts = [head.subarray(0, head.length - 2)];
  const rowBytes = width * 4;
  const meta = [
    ...words(0x009a, 0, 0xff, 0x8000 | rowBytes), ...rect(0, 0, width, height),
    ...words(0, 4, 0, 0, 0x48, 0, 0x48, 0, 16, 32, 3, 8, 0, 0, 0, 0, 0, 0),
    ...rect(0, 0, width, height), ...rect(0, 0, width, height), ...words(0),
  ];
  parts.push(Uint8Array.from(meta));
  const row = new Uint8Array(3 * width);
  let size = 0;
  const rows = [];
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const texture = ((x >> 3) ^ (y >> 3)) & 1 ? 0 : ((x * 7 + y * 13) & 15);
      row[x] = (x * 239) / width + texture;
      row[width + x] = (y * 255) / height;
      row[2 * width + x] = ((x + y) * 127) / (width + height) + 2 * texture;
    }
    const packed = packBits(row);
    const r = new Uint8Array(2 + packed.length);
    r[0] = packed.length >> 8;
    r[1] = packed.length & 0xff;
    r.set(packed, 2);
    rows.push(r);
    size += r.length;
  }
  parts.push(...rows);
  if (size % 2) parts.push(Uint8Array.of(0));
  parts.push(Uint8Array.of(0x00, 0xff));
  return Buffer.concat(parts);
}

// `opcodes` drawing and state opcodes on a 1000 x 1000 frame, mixed:
// colours, rectangles, ovals, round rectangles, arcs, lines, pen sizes and
// polygons.
export function vectorPicture(opcodes) {
  const p = new PictureWriter(1000, 1000);
  for (let i = 0, n = 0; n < opcodes; ++i) {
    const t = (i * 13) % 900, l = (i * 7) % 900, kind = i % 8;
    p.op(0x001a, words((i * 37) & 0xffff, (i * 91) & 0xffff, (i * 13) & 0xffff));
    switch (kind) {
      case 0: p.op(0x0031, rect(l, t, l + 60, t + 50)); break;
      case 1: p.op(0x0051, rect(l, t, l + 70, t + 40)); break;
      case 2: p.op(0x0030, rect(l, t, l + 30, t + 30)); break;
      case 3: p.op(0x000b, words(12, 12)).op(0x0041, rect(l, t, l + 80, t + 45)); break;
      case 4: p.op(0x0061, [...rect(l, t, l + 60, t + 60), ...words(i % 360, 90)]); break;
      case 5: p.op(0x0007, words(1 + (i % 3), 1 + (i % 3))).op(0x0020, words(t, l, t + 70, l + 25)); break;
      case 6: p.op(0x0050, rect(l, t, l + 90, t + 20)); break;
      default: p.op(0x0071, [...words(10 + 4 * 3), ...rect(l, t, l + 50, t + 50), ...words(t, l, t + 50, l + 25, t + 10, l + 50)]);
    }
    n += kind === 3 || kind === 5 ? 3 : 2;
  }
  return p.build();
}
