// The canvas player: plays the paint core's display list (as the module
// copies it out, render/browser/list_layout.h) onto a canvas 2D context. Every
// decision about what is drawn was taken by the core; this only says it in
// the canvas's terms, as the cairo player does in cairo's.
import * as L from './list-constants.mjs';
import { cssFamilies } from './text.mjs';

export const MAX_PAGE_SIDE = 32768;
export const MAX_PAGE_PIXELS = 100e6;

// The tables of the list the module read last, copied out of its memory (a
// later call may grow the memory and move them).
export function readList(m) {
  const doubles = [L.PW_TABLE_OPS, L.PW_TABLE_COMMANDS, L.PW_TABLE_CLIPS, L.PW_TABLE_RECTS, L.PW_TABLE_RUNS,
    L.PW_TABLE_GROUPS, L.PW_TABLE_PAGE];
  const table = (t) => {
    const at = m._pw_list_table(t), n = m._pw_list_count(t);
    if (t === L.PW_TABLE_CHARS) return m.HEAPU8.slice(at, at + n);
    if (doubles.includes(t)) return m.HEAPF64.slice(at / 8, at / 8 + n);
    return m.HEAPU32.slice(at / 4, at / 4 + n);
  };
  const page = table(L.PW_TABLE_PAGE);
  return {
    ops: table(L.PW_TABLE_OPS), commands: table(L.PW_TABLE_COMMANDS), paths: table(L.PW_TABLE_PATHS),
    paints: table(L.PW_TABLE_PAINTS), clips: table(L.PW_TABLE_CLIPS), rects: table(L.PW_TABLE_RECTS),
    runs: table(L.PW_TABLE_RUNS), pieces: table(L.PW_TABLE_PIECES), chars: table(L.PW_TABLE_CHARS),
    images: table(L.PW_TABLE_IMAGES), embeds: table(L.PW_TABLE_EMBEDS), groups: table(L.PW_TABLE_GROUPS),
    pixels: table(L.PW_TABLE_PIXELS),
    width: page[L.PW_PAGE_FRAME_RIGHT] - page[L.PW_PAGE_FRAME_LEFT],
    height: page[L.PW_PAGE_FRAME_BOTTOM] - page[L.PW_PAGE_FRAME_TOP],
    unitsPerInch: [page[L.PW_PAGE_UNITS_PER_INCH_X], page[L.PW_PAGE_UNITS_PER_INCH_Y]],
  };
}

// The page's size in device pixels at `scale`, or { error }.
export function pageSize(list, scale) {
  const width = Math.ceil(list.width * scale - 1e-9), height = Math.ceil(list.height * scale - 1e-9);
  if (!(list.width > 0) || !(list.height > 0) || width < 1 || height < 1) return { error: "the picture's frame is empty" };
  if (width > MAX_PAGE_SIDE || height > MAX_PAGE_SIDE || width * height > MAX_PAGE_PIXELS)
    return { error: `the page would be ${width} x ${height}, larger than the viewer paints (${MAX_PAGE_SIDE} on a side, ${MAX_PAGE_PIXELS / 1e6} M pixels)` };
  return { width, height };
}

const utf8 = new TextDecoder('utf-8');
// A streamed image's object, by its byte range in the picture.
const embedKey = (list, e) => `${list.embeds[e * L.PW_EMBED_FIELDS + L.PW_EMBED_START]}:${list.embeds[e * L.PW_EMBED_FIELDS + L.PW_EMBED_LENGTH]}`;
const hex = (rgb) => '#' + (rgb & 0xffffff).toString(16).padStart(6, '0');
// A blend's canvas operator is its name (Over is the canvas's source-over).
const OPERATORS = Object.fromEntries(Object.entries(L.Blend).map(([k, v]) => [v, v ? k.toLowerCase() : 'source-over']));

// The CSS font of a run: its face, the faces that stand for its font, its
// generic family.
export function cssFont(face, generic, name, style, size) {
  const families = [face && `"${face.replace(/["\\]/g, '')}"`, cssFamilies(name || face),
    generic === 'symbol' ? 'serif' : generic].filter(Boolean).join(', ');
  return `${style & L.kTextItalic ? 'italic ' : ''}${style & L.kTextBold ? 'bold ' : ''}${size}px ${families}`;
}

// Measures text as the player does, for the module's SVG writer (which
// places each piece of a run where the canvas puts it).
export function textMeasure(makeCanvas) {
  const g = makeCanvas(1, 1).getContext('2d');
  return (face, generic, name, style, size, text) => {
    g.font = cssFont(face, generic, name, style, size);
    return g.measureText(text).width;
  };
}

// Premultiplied 0xAARRGGBB pixels as a canvas; `inverted` paints each
// colour channel c as alpha - c.
function pixelCanvas(makeCanvas, pixels, width, height, inverted = false) {
  const c = makeCanvas(width, height), data = new ImageData(width, height), d = data.data;
  for (let i = 0, n = width * height; i < n; ++i) {
    const p = pixels[i], a = p >>> 24;
    if (!a) continue;
    let r = (p >>> 16) & 255, g = (p >>> 8) & 255, b = p & 255;
    if (inverted) (r = a - r), (g = a - g), (b = a - b);
    const k = 255 / a;
    d[4 * i] = Math.round(r * k), d[4 * i + 1] = Math.round(g * k), d[4 * i + 2] = Math.round(b * k), d[4 * i + 3] = a;
  }
  c.getContext('2d').putImageData(data, 0, 0);
  return c;
}

// Plays `list` onto a new canvas of the page at `scale` (device pixels per
// picture unit), or onto `context` (the page's top left at its origin, in
// its own transform). `images` holds the decoded streamed images (see
// decodeListImages); `makeCanvas(w, h)` makes the page and its layers.
// { canvas } or { error }.
export function playList(list, { scale = 1, images = new Map(), makeCanvas, context = null }) {
  const size = pageSize(list, scale);
  if (size.error) return size;
  const { width: W, height: H } = size;
  const sx = W / list.width, sy = H / list.height;
  const page = context ? context.canvas : makeCanvas(W, H);
  const { ops, commands, paths, paints, clips, rects, runs, pieces, chars } = list;
  const tiles = new Map(), imageCanvases = new Map(), solids = new Map();
  // Where drawing goes: the page, or a group's layer, with the clip in force.
  const main = { g: context ?? page.getContext('2d'), ox: 0, oy: 0, clip: 0 };
  main.g.save();
  main.base = main.g.getTransform();
  let to = main, group = null;
  main.g.imageSmoothingEnabled = false;
  main.g.lineJoin = 'miter';
  main.g.lineCap = 'butt';
  main.g.globalCompositeOperation = 'source-over';
  main.g.globalAlpha = 1;

  // The op's transform after the target's own (one call; none when it is
  // the one set last).
  const place = (t, dx, dy) => {
    if (t.dx === dx && t.dy === dy) return;
    const { a, b, c, d, e, f } = t.base, tx = dx * sx - t.ox, ty = dy * sy - t.oy;
    t.g.setTransform(a * sx, b * sx, c * sy, d * sy, a * tx + c * ty + e, b * tx + d * ty + f);
    t.dx = dx, t.dy = dy;
  };
  // Anything that sets the transform otherwise says so (and a restore of
  // the clip's state undoes the styles set since).
  const moved = (t) => (t.dx = NaN);
  const fillWith = (t, s) => t.fill === s || ((t.g.fillStyle = s), (t.fill = s));
  const setClip = (t, c) => {
    if (t.clip === c) return;
    if (t.clip) t.g.restore();
    t.clip = c;
    moved(t);
    t.fill = null;
    if (!c) return;
    const at = c * L.PW_CLIP_FIELDS, first = clips[at + L.PW_CLIP_FIRST], count = clips[at + L.PW_CLIP_COUNT];
    t.g.save();
    place(t, clips[at + L.PW_CLIP_DX], clips[at + L.PW_CLIP_DY]);
    t.g.beginPath();
    for (let r = first * L.PW_RECT_FIELDS, end = (first + count) * L.PW_RECT_FIELDS; r < end; r += L.PW_RECT_FIELDS)
      t.g.rect(rects[r], rects[r + 1], rects[r + 2] - rects[r], rects[r + 3] - rects[r + 1]);
    t.g.clip();
  };
  const imageCanvas = (index, inverted) => {
    const key = index * 2 + inverted;
    if (!imageCanvases.has(key)) {
      const at = index * L.PW_IMAGE_FIELDS, im = list.images;
      const w = im[at + L.PW_IMAGE_WIDTH], h = im[at + L.PW_IMAGE_HEIGHT];
      imageCanvases.set(key, im[at + L.PW_IMAGE_KIND] === L.ImageKind.Pixels
        ? pixelCanvas(makeCanvas, list.pixels.subarray(im[at + L.PW_IMAGE_PIXELS]), w, h, !!inverted)
        : images.get(embedKey(list, im[at + L.PW_IMAGE_EMBED])) ?? null);
    }
    return imageCanvases.get(key);
  };
  // A paint as a fill or stroke style, its pattern stretched back by `pen`.
  const style = (g, index, penW = 1, penH = 1) => {
    const at = index * L.PW_PAINT_FIELDS, kind = paints[at + L.PW_PAINT_KIND];
    if (kind === L.PaintKind.Solid) return solids.get(index) ?? solids.set(index, hex(paints[at + L.PW_PAINT_COLOR])).get(index);
    if (!tiles.has(index)) {
      let c = null;
      if (kind === L.PaintKind.Tile) {
        const px = new Uint32Array(64), on = paints[at + L.PW_PAINT_ON], off = paints[at + L.PW_PAINT_OFF];
        for (let y = 0; y < 8; ++y) {
          const row = (paints[at + (y < 4 ? L.PW_PAINT_BITS_LOW : L.PW_PAINT_BITS_HIGH)] >>> (8 * (y & 3))) & 255;
          for (let x = 0; x < 8; ++x) px[y * 8 + x] = row & (0x80 >> x) ? on : off;
        }
        c = pixelCanvas(makeCanvas, px, 8, 8);
      } else {
        c = imageCanvas(paints[at + L.PW_PAINT_IMAGE], paints[at + L.PW_PAINT_INVERTED] ? 1 : 0);
      }
      tiles.set(index, c && { canvas: c, pattern: g.createPattern(c, 'repeat') });
    }
    const tile = tiles.get(index);
    if (!tile) return 'transparent';
    if (penW === 1 && penH === 1) return tile.pattern;
    // A pen's own pattern, its stretch undone.
    const pattern = g.createPattern(tile.canvas, 'repeat');
    pattern.setTransform(new DOMMatrix([1 / penW, 0, 0, 1 / penH, 0, 0]));
    return pattern;
  };
  const path = (g, index) => {
    g.beginPath();
    const first = paths[index * L.PW_PATH_FIELDS], count = paths[index * L.PW_PATH_FIELDS + 1];
    let open = false;
    for (let c = first * L.PW_CMD_FIELDS, end = (first + count) * L.PW_CMD_FIELDS; c < end; c += L.PW_CMD_FIELDS) {
      const a = c + L.PW_CMD_A, verb = commands[c + L.PW_CMD_VERB], flags = commands[c + L.PW_CMD_FLAGS];
      switch (verb) {
        case L.PathVerb.NewSubPath: open = false; break;
        case L.PathVerb.MoveTo: g.moveTo(commands[a], commands[a + 1]); open = true; break;
        case L.PathVerb.LineTo:
          if (open) g.lineTo(commands[a], commands[a + 1]);
          else g.moveTo(commands[a], commands[a + 1]);
          open = true;
          break;
        case L.PathVerb.Close: g.closePath(); break;
        case L.PathVerb.Rect: g.rect(commands[a], commands[a + 1], commands[a + 2], commands[a + 3]); open = true; break;
        case L.PathVerb.Arc: {
          const cx = commands[a], cy = commands[a + 1], rx = commands[a + 2], ry = commands[a + 3];
          const a1 = commands[a + 4], a2 = commands[a + 5];
          if (!(rx >= 0 && ry >= 0)) break;
          if (flags & L.kArcFromCentre) g.moveTo(cx, cy);
          else if (!open) g.moveTo(cx + rx * Math.cos(a1), cy + ry * Math.sin(a1));
          g.ellipse(cx, cy, rx, ry, 0, a1, a2, !!(flags & L.kArcNegative));
          open = true;
          break;
        }
        default: break;
      }
    }
  };
  const text = (g, o) => {
    const r = ops[o + L.PW_OP_TEXT] * L.PW_RUN_FIELDS, run = runs.subarray(r, r + L.PW_RUN_FIELDS);
    const string = (f) => utf8.decode(chars.subarray(run[f], run[f] + run[f + 1]));
    const whole = chars.subarray(run[L.PW_RUN_TEXT], run[L.PW_RUN_TEXT] + run[L.PW_RUN_TEXT_LENGTH]);
    const st = run[L.PW_RUN_STYLE], size = run[L.PW_RUN_SIZE], x = run[L.PW_RUN_X], base = run[L.PW_RUN_BASELINE];
    g.font = cssFont(string(L.PW_RUN_FACE), string(L.PW_RUN_GENERIC), string(L.PW_RUN_FONT_NAME), st, size);
    const parts = [];
    let width = 0;
    for (let p = run[L.PW_RUN_FIRST_PIECE], n = p + run[L.PW_RUN_PIECE_COUNT]; p < n; ++p) {
      const off = pieces[p * L.PW_PIECE_FIELDS], s = utf8.decode(whole.subarray(off, off + pieces[p * L.PW_PIECE_FIELDS + 1]));
      parts.push([s, width]);
      width += g.measureText(s).width + run[L.PW_RUN_SPACE_EXTRA];
    }
    if (parts.length) width -= run[L.PW_RUN_SPACE_EXTRA];
    const maxWidth = run[L.PW_RUN_MAX_WIDTH];
    if (maxWidth > 0 && width > maxWidth) {
      moved(to);
      g.translate(x, 0);
      g.scale(maxWidth / width, 1);
      g.translate(-x, 0);
    }
    g.fillStyle = g.strokeStyle = to.fill = hex(run[L.PW_RUN_COLOR]);
    const outline = st & L.kTextOutline;
    if (st & L.kTextShadow && !outline) {
      const d = Math.max(1, size / 16);
      for (const [s, at] of parts) g.fillText(s, x + at + d, base + d);
    }
    g.lineWidth = Math.max(0.5, size / 24);
    for (const [s, at] of parts) outline ? g.strokeText(s, x + at, base) : g.fillText(s, x + at, base);
    if (st & L.kTextUnderline) g.fillRect(x, base + Math.max(1, size / 10), width, Math.max(1, size / 14));
  };
  const image = (t, o) => {
    const c = imageCanvas(ops[o + L.PW_OP_IMAGE], 0);
    if (!c) return;
    const dx = ops[o + L.PW_OP_DX], dy = ops[o + L.PW_OP_DY];
    // The placement's edges on whole device pixels.
    const l = Math.round((ops[o + L.PW_OP_LEFT] + dx) * sx) - t.ox, tp = Math.round((ops[o + L.PW_OP_TOP] + dy) * sy) - t.oy;
    const w = Math.round((ops[o + L.PW_OP_RIGHT] + dx) * sx) - t.ox - l, h = Math.round((ops[o + L.PW_OP_BOTTOM] + dy) * sy) - t.oy - tp;
    if (w <= 0 || h <= 0) return;
    t.g.setTransform(t.base);
    moved(t);
    // A reduced image averages the pixels under each device pixel.
    t.g.imageSmoothingEnabled = w < c.width || h < c.height;
    t.g.imageSmoothingQuality = 'high';
    t.g.drawImage(c, l, tp, w, h);
    t.g.imageSmoothingEnabled = false;
  };

  for (let o = 0, n = ops.length; o < n; o += L.PW_OP_FIELDS) {
    const kind = ops[o + L.PW_OP_KIND];
    if (kind === L.OpKind.Page) continue;
    if (kind === L.OpKind.GroupBegin) {
      if (group) continue;
      const gi = ops[o + L.PW_OP_GROUP] * L.PW_GROUP_FIELDS, box = list.groups.subarray(gi, gi + L.PW_GROUP_FIELDS);
      const dx = ops[o + L.PW_OP_DX], dy = ops[o + L.PW_OP_DY];
      const ox = Math.max(0, Math.floor((box[1] + dx) * sx)), oy = Math.max(0, Math.floor((box[2] + dy) * sy));
      const w = Math.min(W, Math.ceil((box[3] + dx) * sx)) - ox, h = Math.min(H, Math.ceil((box[4] + dy) * sy)) - oy;
      group = { blend: box[0], skip: w <= 0 || h <= 0 };
      if (group.skip) continue;
      group.layer = makeCanvas(w, h);
      to = { g: group.layer.getContext('2d'), ox, oy, clip: 0, base: new DOMMatrix() };
      to.g.imageSmoothingEnabled = false;
      to.g.lineJoin = 'miter';
      to.g.lineCap = 'butt';
      continue;
    }
    if (kind === L.OpKind.GroupEnd) {
      if (group && !group.skip) {
        setClip(main, 0);
        main.g.setTransform(main.base);
        moved(main);
        main.g.globalCompositeOperation = OPERATORS[group.blend] ?? 'source-over';
        main.g.drawImage(group.layer, to.ox, to.oy);
        main.g.globalCompositeOperation = 'source-over';
      }
      group = null;
      to = main;
      continue;
    }
    if (group?.skip) continue;
    setClip(to, ops[o + L.PW_OP_CLIP]);
    const g = to.g;
    // Each op sets all of the state it paints with (no save and restore,
    // which cost more than the painting of a small shape).
    place(to, ops[o + L.PW_OP_DX], ops[o + L.PW_OP_DY]);
    switch (kind) {
      case L.OpKind.PaintPage:
        fillWith(to, style(g, ops[o + L.PW_OP_PAINT]));
        g.fillRect(-ops[o + L.PW_OP_DX], -ops[o + L.PW_OP_DY], list.width, list.height);
        break;
      case L.OpKind.Fill:
        path(g, ops[o + L.PW_OP_PATH]);
        fillWith(to, style(g, ops[o + L.PW_OP_PAINT]));
        g.fill(ops[o + L.PW_OP_FILL_RULE] === L.FillRule.Winding ? 'nonzero' : 'evenodd');
        break;
      case L.OpKind.Stroke: {
        const pw = ops[o + L.PW_OP_PEN_WIDTH], ph = ops[o + L.PW_OP_PEN_HEIGHT];
        path(g, ops[o + L.PW_OP_PATH]);
        g.strokeStyle = style(g, ops[o + L.PW_OP_PAINT], pw, ph);
        if (pw !== 1 || ph !== 1) g.scale(pw, ph), moved(to);
        g.lineWidth = 1;
        g.stroke();
        break;
      }
      case L.OpKind.Text: text(g, o); break;
      case L.OpKind.Image: image(to, o); break;
      default: break;
    }
  }
  setClip(main, 0);
  main.g.restore();
  return { canvas: page };
}

// The transfer modes under which a QuickTime image keeps its alpha.
const alphaMode = (mode) => mode >= 0x100 && mode <= 0x103;

// Decodes every streamed image of the list the module read last: a map of
// image's object to canvas, and the warnings of those it could not decode.
export async function decodeListImages(m, list, bytes, makeCanvas) {
  const images = new Map(), warnings = [];
  const seen = new Set();
  for (let i = 0; i < list.images.length; i += L.PW_IMAGE_FIELDS) {
    if (list.images[i + L.PW_IMAGE_KIND] !== L.ImageKind.Streamed) continue;
    const e = list.images[i + L.PW_IMAGE_EMBED], index = list.embeds[e * L.PW_EMBED_FIELDS + L.PW_EMBED_INDEX];
    const key = embedKey(list, e);
    if (seen.has(key)) continue;
    seen.add(key);
    const status = m._pw_list_image(e);
    const a = m.HEAP32.slice(m._pw_list_answer() / 4, m._pw_list_answer() / 4 + 8);
    if (status === 1) {
      warnings.push(`embedded object ${index} not painted: ${m.UTF8ToString(m._pw_list_message())}`);
    } else if (status === 0) {
      const at = m._pw_list_pixels();
      const c = makeCanvas(a[0], a[1]);
      // Straight from the module's memory (putImageData copies it).
      c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(m.HEAPU8.buffer, at, a[0] * a[1] * 4), a[0], a[1]), 0, 0);
      images.set(key, c);
    } else {
      const codec = String.fromCharCode(a[3] & 255, (a[3] >> 8) & 255, (a[3] >> 16) & 255, a[3] >>> 24);
      const type = `image/${codec.trim() === 'jpeg' ? 'jpeg' : codec.trim()}`;
      try {
        const bitmap = await createImageBitmap(new Blob([bytes.subarray(a[4], a[4] + a[5])], { type }), { premultiplyAlpha: 'none' });
        const c = makeCanvas(bitmap.width, bitmap.height), g = c.getContext('2d');
        g.drawImage(bitmap, 0, 0);
        bitmap.close();
        if (!alphaMode(a[6])) {
          const px = g.getImageData(0, 0, c.width, c.height);
          for (let k = 3; k < px.data.length; k += 4) px.data[k] = 255;
          g.putImageData(px, 0, 0);
        }
        images.set(key, c);
      } catch {
        warnings.push(`embedded object ${index} not painted: QuickTime image '${codec.trim()}': the browser could not decode it`);
      }
    }
  }
  return { images, warnings };
}
