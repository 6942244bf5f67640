// A picture's bytes to a painted canvas: read through the module, its
// QuickTime images decoded by the browser, every call painted.
import { decodeBitmap, quickTimeDescription, readPicture } from './module.mjs';
import { FILE_QUICKTIME, Painter, SO } from './painter.mjs';

// The QuickTime codecs the browser decodes itself, by their types.
const BROWSER_CODECS = { jpeg: 'image/jpeg', 'png ': 'image/png', gif: 'image/gif', 'gif ': 'image/gif', WRLE: 'image/bmp' };

// A QuickTime BMP image holds the pixel rows of a device-independent bitmap
// without its headers: they are put in front, so that the browser's BMP
// decoder reads it. Direct pixels only (16, 24 or 32 bits); null otherwise.
function bmpHeaders(d, dataBytes) {
  if (![16, 24, 32].includes(d.depth) || d.width <= 0 || d.height <= 0) return null;
  const h = new DataView(new ArrayBuffer(54));
  h.setUint16(0, 0x4d42, true); // "BM"
  h.setUint32(2, 54 + dataBytes, true);
  h.setUint32(10, 54, true);
  h.setUint32(14, 40, true);
  h.setInt32(18, d.width, true);
  h.setInt32(22, d.height, true); // rows from the bottom up
  h.setUint16(26, 1, true);
  h.setUint16(28, d.depth, true);
  h.setUint32(34, dataBytes, true);
  return new Uint8Array(h.buffer);
}

// The transfer modes under which a QuickTime image keeps its alpha.
const alphaMode = (mode) => mode >= 0x100 && mode <= 0x103;

async function decodeQuickTime(m, bytes, start, length, makeCanvas) {
  const d = quickTimeDescription(m, start, length);
  if (d.error) return { error: d.error };
  const type = BROWSER_CODECS[d.codec];
  if (!type) return { error: `QuickTime image '${d.codec.trim()}': the browser has no decoder for this codec` };
  const from = start + d.dataOffset;
  const to = Math.min(bytes.length, start + length, from + (d.dataSize || length));
  const parts = [bytes.subarray(from, to)];
  if (d.codec === 'WRLE') {
    const headers = bmpHeaders(d, to - from);
    if (!headers) return { error: `QuickTime image 'WRLE' of ${d.depth} bits: the browser decodes only direct pixels` };
    parts.unshift(headers);
  }
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob(parts, { type }), { premultiplyAlpha: 'none' });
  } catch (error) {
    return { error: `QuickTime image '${d.codec.trim()}': the browser could not decode it` };
  }
  const c = makeCanvas(bitmap.width, bitmap.height);
  const g = c.getContext('2d');
  g.drawImage(bitmap, 0, 0);
  bitmap.close();
  if (!alphaMode(d.mode)) {
    // Outside the alpha modes the image is opaque.
    const pixels = g.getImageData(0, 0, c.width, c.height);
    for (let i = 3; i < pixels.data.length; i += 4) pixels.data[i] = 255;
    g.putImageData(pixels, 0, 0);
  }
  return { image: c };
}

function bitmapCanvas(m, object, makeCanvas) {
  const b = decodeBitmap(m, object.start, object.length);
  if (b.error) return b;
  const c = makeCanvas(b.width, b.height);
  c.getContext('2d').putImageData(new ImageData(b.rgba, b.width, b.height), 0, 0);
  return { image: c, cut: b.cut };
}

// Paints picture bytes. { ok: true, canvas, warnings, partial } or { ok:
// false, error }; `partial` says why the page is not the whole picture
// (its data ends early), or is empty.
export async function paintPicture(m, bytes, { scale = 1, makeCanvas }) {
  const read = readPicture(m, bytes);
  if (!read.ok) return { ok: false, error: read.message };
  // What the reading says of a picture that ends early is why the page is
  // partial; a bitmap cut short says more.
  let partial = read.message;
  let cutBitmap = '';
  // The browser's decoders answer later: every QuickTime image is decoded
  // before painting begins.
  const quickTime = new Map();
  let open = false;
  for (const e of read.events) {
    if (e.routine === SO.EMBED_BEGIN) open = true;
    if (e.routine === SO.EMBED_HEADER && open && e.bytes === 20 && e.record[0] === FILE_QUICKTIME) {
      const start = e.record[1] >>> 0, length = e.record[2] >>> 0;
      if (!quickTime.has(start)) quickTime.set(start, await decodeQuickTime(m, bytes, start, length, makeCanvas));
    }
  }
  const painter = new Painter({
    scale,
    makeCanvas,
    decodeEmbedded: (object) => {
      if (object.fileType === FILE_QUICKTIME) return quickTime.get(object.start) ?? { error: 'not decoded' };
      const b = bitmapCanvas(m, object, makeCanvas);
      if (b.cut && !cutBitmap) cutBitmap = b.cut;
      return b;
    },
  });
  for (const e of read.events) painter.onEvent(e);
  const done = painter.finish();
  if (!done.ok) return { ok: false, error: done.error };
  if (cutBitmap) partial = cutBitmap;
  return { ok: true, canvas: painter.canvas, warnings: painter.warnings, partial };
}
