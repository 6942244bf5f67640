// The canvas painter: each host routine call of a drawing section, painted
// on a canvas 2D context the way pictconv's painter paints it with cairo.
// Coordinates are QuickDraw's, 72 to the inch; the page is the frame of the
// drawing header.
import { characterText, cssFamilies } from './text.mjs';

export const SO = {
  TEXT_CHAR: 1, TEXT_SPECIAL: 2, BREAK: 5, ABORT: 20, TEXT_FONT: 31, FONT_TABLE_ENTRY: 35, DRAWING_HEADER: 37,
  DRAW_OBJECT: 38, DRAW_ATTR: 39, EMBED_HEADER: 44, EMBED_BEGIN: 49, EMBED_END: 50, EMBED_PLACE: 75,
  TEXT_CHAR_SET: 90, PATTERN_BITMAP: 91, TEXT_PROPERTY: 99, TEXT_ATTR: 141,
};
const ATTR = {
  PEN: 0x101, BRUSH: 0x102, ROP: 0x105, FORE: 0x106, BACK: 0x108, ORIGIN: 0x109, CLIP_MODE: 0x10a, PEN_PATTERN: 0x10b,
};
const OBJ = {
  ELLIPSE: 0x303, LINE: 0x305, POLY_BEGIN: 0x307, POLY_END: 0x308, RECT: 0x309, CLIP_BEGIN: 0x30a, CLIP_END: 0x30b,
  ROUND_RECT: 0x310, TEXT_ORIGIN: 0x312, POLY_POINTS: 0x313, ARC: 0x314, PIE: 0x316, MOVE_TO: 0x317, LINE_TO: 0x318,
  TEXT_BEGIN: 0x400, TEXT_END: 0x401,
};
const PEN_NONE = 5, PEN_INSIDE_FRAME = 6;
const BRUSH = { SOLID: 0, HOLLOW: 1, PATTERN: 3, PIXEL_PATTERN: 8 };
const ROP = { BLACK: 1, NOT_COPY_PEN: 4, NOT: 6, XOR_PEN: 7, MASK_PEN: 9, NOT_XOR_PEN: 10, NOP: 11, COPY_PEN: 13, WHITE: 16 };
// QuickDraw's pattern modes, 0x100 plus the mode: copy, or, xor, bic, then
// the same with the pattern inverted.
const PAT_COPY = 0x108, NOT_PAT_BIC = 0x10f;
const POLYLINE = 1, POLYGON = 2;
const EMBED_TAG_PATTERN = 0xa0150000;
export const FILE_QUICKTIME = 5016;

const MAX_POLY_POINTS = 1 << 22;
const FAR_AWAY = 1 << 20;
const MAX_PEN = 65535;
export const MAX_PAGE_SIDE = 32768;
export const MAX_PAGE_PIXELS = 100e6;

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
// Colours come as 0x00BBGGRR.
const css = (c) => `rgb(${c & 0xff},${(c >>> 8) & 0xff},${(c >>> 16) & 0xff})`;
const cross = (o, a, b) => (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);

function ellipsePath(g, l, t, r, b) {
  const rx = (r - l) / 2, ry = (b - t) / 2;
  if (rx <= 0 || ry <= 0) return;
  g.moveTo(l + 2 * rx, t + ry);
  g.ellipse(l + rx, t + ry, rx, ry, 0, 0, 2 * Math.PI);
  g.closePath();
}

// A rectangle with elliptical corners whose diameters are ow and oh.
function roundRectPath(g, l, t, r, b, ow, oh) {
  const rx = clamp(ow, 0, r - l) / 2, ry = clamp(oh, 0, b - t) / 2;
  if (rx <= 0 || ry <= 0) {
    g.rect(l, t, r - l, b - t);
    return;
  }
  g.moveTo(r - rx, t);
  g.ellipse(r - rx, t + ry, rx, ry, 0, -Math.PI / 2, 0);
  g.ellipse(r - rx, b - ry, rx, ry, 0, 0, Math.PI / 2);
  g.ellipse(l + rx, b - ry, rx, ry, 0, Math.PI / 2, Math.PI);
  g.ellipse(l + rx, t + ry, rx, ry, 0, Math.PI, 1.5 * Math.PI);
  g.closePath();
}

// The part of an ellipse from angle a1 counterclockwise to a2 (radians,
// counterclockwise from 3 o'clock with y growing downward).
function arcPath(g, l, t, r, b, a1, a2, pie) {
  const rx = (r - l) / 2, ry = (b - t) / 2;
  if (rx <= 0 || ry <= 0) return;
  const cx = l + rx, cy = t + ry;
  if (pie) g.moveTo(cx, cy);
  else g.moveTo(cx + rx * Math.cos(-a1), cy + ry * Math.sin(-a1));
  g.ellipse(cx, cy, rx, ry, 0, -a1, -a2, true);
  if (pie) g.closePath();
}

export class Painter {
  // makeCanvas(width, height): a canvas of that size (the page, and the
  // layer of the raster operations). decodeEmbedded(object): { image } (a
  // canvas image source) or { error } for an embedded object.
  constructor({ scale = 1, makeCanvas, decodeEmbedded }) {
    this.scale = scale > 0 ? scale : 1;
    this.makeCanvas = makeCanvas;
    this.decodeEmbedded = decodeEmbedded;
    this.canvas = null;
    this.ctx = null;
    this.failure = '';
    this.warnings = [];
    this.frameLeft = 0;
    this.frameTop = 0;
    this.originX = 0;
    this.originY = 0;
    this.pen = { style: 0, width: 1, height: 1, color: 0 };
    this.penPattern = { style: BRUSH.SOLID, color: 0, handle: 0 }; // what the pen paints with
    this.brush = { style: BRUSH.SOLID, color: 0xffffff, handle: 0 };
    this.rop = ROP.COPY_PEN;
    this.foreColor = 0;
    this.backColor = 0xffffff;
    this.penAt = { x: 0, y: 0 };
    this.inClip = false;
    this.clipRects = [];
    this.clipBounds = [0, 0, 0, 0];
    this.inPoly = false;
    this.polyKind = 0;
    this.polyPoints = [];
    this.inText = false;
    this.textX = 0;
    this.textTop = 0;
    this.style = { bold: false, italic: false, underline: false, outline: false, shadow: false };
    this.textHeight = 0;
    this.fontId = 0;
    this.charSet = 0;
    this.spaceExtra = 0;
    this.textChars = [];
    this.fontNames = new Map();
    this.patterns = new Map();
    this.embeds = new Map();
    this.embedOpen = 0;
    this.embedIsOpen = false;
    this.decoded = new Map();
    this.quickTimeShown = false;
    this.pendingRun = null;
    this.layer = null;
  }

  warn(message) {
    if (this.warnings.length < 20 && !this.warnings.includes(message)) this.warnings.push(message);
  }

  onEvent(e) {
    switch (e.routine) {
      case SO.DRAWING_HEADER: this.beginPage(e); return;
      case SO.FONT_TABLE_ENTRY:
        if (e.args.length) this.fontNames.set(e.args[0] >>> 0, e.text);
        return;
      case SO.PATTERN_BITMAP:
        if (e.bytes === 40) {
          const bytes = new Uint8Array(e.record.buffer, e.record.byteOffset, 40);
          // Each row holds the inverted pattern byte first; bit 7 is the left pixel.
          this.patterns.set(e.answer, Array.from({ length: 8 }, (_, y) => ~bytes[24 + 2 * y] & 0xff));
        }
        return;
      case SO.EMBED_BEGIN:
        if (e.args.length >= 2) {
          this.embedOpen = e.args[1] >>> 0;
          this.embedIsOpen = true;
          const o = this.embeds.get(this.embedOpen) ?? {};
          o.tag = e.args[0] >>> 0;
          o.index = this.embedOpen;
          this.embeds.set(this.embedOpen, o);
        }
        return;
      case SO.EMBED_HEADER:
        if (this.embedIsOpen && e.bytes === 20) {
          const o = this.embeds.get(this.embedOpen);
          [o.fileType, o.start, o.length, o.width, o.height] = e.record;
          o.start >>>= 0;
          o.length >>>= 0;
          // A new header for an index replaces what was decoded for it before.
          this.decoded.delete(this.embedOpen);
        }
        return;
      case SO.EMBED_END: this.embedIsOpen = false; return;
      default: break;
    }
    if (!this.ctx) return; // nothing is painted before the page
    if (this.pendingRun && !this.keepsPendingRun(e)) this.flushPendingRun();
    // Once a QuickTime image is shown, what follows it in the file is the
    // stand-in for readers without QuickTime: only further QuickTime
    // images are painted.
    if (this.quickTimeShown) {
      if (e.routine === SO.EMBED_PLACE && e.args.length >= 2) {
        const o = this.embeds.get(e.args[1] >>> 0);
        if (o && o.fileType === FILE_QUICKTIME) this.placeEmbedded(e);
      }
      return;
    }
    switch (e.routine) {
      case SO.DRAW_ATTR: this.drawAttr(e); break;
      case SO.DRAW_OBJECT: this.drawObject(e); break;
      case SO.EMBED_PLACE: this.placeEmbedded(e); break;
      case SO.TEXT_ATTR:
        if (e.args.length >= 3 && e.args[0] === 8) {
          const name = { 2: 'bold', 3: 'italic', 4: 'underline', 7: 'outline', 8: 'shadow' }[e.args[1]];
          if (name) this.style[name] = e.args[2] !== 0;
        } else if (e.args.length >= 2 && e.args[0] === 9) {
          this.textHeight = e.args[1];
        }
        break;
      case SO.TEXT_FONT:
        if (e.args.length) this.fontId = e.args[0] >>> 0;
        break;
      case SO.TEXT_CHAR_SET:
        if (e.args.length) this.charSet = e.args[0] >>> 0;
        break;
      case SO.TEXT_PROPERTY:
        if (e.args.length >= 3 && e.args[0] === 62) this.spaceExtra = e.args[2];
        break;
      case SO.TEXT_CHAR:
        if (this.inText && e.args.length && this.textChars.length < 65536) this.textChars.push(e.args[0] >>> 0);
        break;
      default: break;
    }
  }

  beginPage(e) {
    if (this.ctx || e.bytes < 48) return;
    const [, left, top, right, bottom] = e.record;
    const color = e.record[8], brushStyle = e.record[9], brushColor = e.record[10], brushHandle = e.record[11];
    this.frameLeft = left;
    this.frameTop = top;
    const width = (right - left) * this.scale, height = (bottom - top) * this.scale;
    if (!(width >= 1) || !(height >= 1)) {
      this.failure = `the picture's frame is empty (${left},${top} to ${right},${bottom})`;
      return;
    }
    if (width > MAX_PAGE_SIDE || height > MAX_PAGE_SIDE) {
      this.failure = `the page would be ${Math.trunc(width)} x ${Math.trunc(height)}, larger than ${MAX_PAGE_SIDE} on a side`;
      return;
    }
    const w = Math.ceil(width), h = Math.ceil(height);
    if (w * h > MAX_PAGE_PIXELS) {
      this.failure = `a page of ${w} x ${h} pixels is too large; use a smaller scale`;
      return;
    }
    this.canvas = this.makeCanvas(w, h);
    this.ctx = this.canvas.getContext('2d');
    this.ctx.imageSmoothingEnabled = false;
    this.g = this.ctx;
    // The clip lives in a saved state of its own, so that it can be lifted.
    this.ctx.save();
    this.setUserSpace();
    this.g.fillStyle = css(color);
    this.fillPage();
    const background = { style: brushStyle, color: brushColor >>> 0, handle: brushHandle };
    if (this.setBrushSource(background, false)) this.fillPage();
  }

  fillPage() {
    const s = this.scale;
    this.g.fillRect(this.frameLeft - this.originX, this.frameTop - this.originY, this.canvas.width / s, this.canvas.height / s);
  }

  setUserSpace(g = this.ctx) {
    const s = this.scale;
    g.setTransform(s, 0, 0, s, s * (this.originX - this.frameLeft), s * (this.originY - this.frameTop));
  }

  liftClip() {
    this.ctx.restore();
    this.ctx.save();
    this.ctx.imageSmoothingEnabled = false;
    this.setUserSpace();
  }

  drawAttr(e) {
    const r = e.record, n = e.bytes >> 2;
    switch (e.code) {
      case ATTR.PEN:
        if (n >= 4) this.pen = { style: r[0], width: clamp(r[1], 0, MAX_PEN), height: clamp(r[2], 0, MAX_PEN), color: r[3] >>> 0 };
        break;
      case ATTR.BRUSH:
        if (n >= 3) this.brush = { style: r[0], color: r[1] >>> 0, handle: r[2] };
        break;
      case ATTR.PEN_PATTERN:
        if (n >= 3) this.penPattern = { style: r[0], color: r[1] >>> 0, handle: r[2] };
        break;
      case ATTR.ROP:
        if (n >= 1) this.rop = r[0];
        break;
      case ATTR.FORE:
        if (n >= 1) this.foreColor = r[0] >>> 0;
        break;
      case ATTR.BACK:
        if (n >= 1) this.backColor = r[0] >>> 0;
        break;
      case ATTR.ORIGIN:
        // The fifth and sixth values take picture coordinates to the frame's.
        if (n >= 6) {
          this.originX = clamp(r[4], -FAR_AWAY, FAR_AWAY);
          this.originY = clamp(r[5], -FAR_AWAY, FAR_AWAY);
          this.setUserSpace();
        }
        break;
      case ATTR.CLIP_MODE:
        if (n >= 1 && r[0] === 0) this.liftClip();
        break;
      default: break;
    }
  }

  drawObject(e) {
    const r = e.record, n = e.bytes >> 2;
    const rect = () => [r[0], r[1], r[2], r[3]];
    // Inside a clip, objects shape the clip instead of being drawn.
    if (this.inClip && e.code !== OBJ.CLIP_END && e.code !== OBJ.CLIP_BEGIN) {
      if (e.code === OBJ.RECT && n >= 4) this.clipRects.push(rect());
      return;
    }
    switch (e.code) {
      case OBJ.RECT: if (n >= 4) this.rectangle(rect()); break;
      case OBJ.ELLIPSE: if (n >= 4) this.ellipse(rect()); break;
      case OBJ.ROUND_RECT: if (n >= 6) this.roundRect(rect(), r[4], r[5]); break;
      case OBJ.ARC:
      case OBJ.PIE: if (n >= 6) this.arcOrPie(rect(), r[4], r[5], e.code === OBJ.PIE); break;
      case OBJ.LINE:
        if (n >= 4) {
          this.paintPenSegments([{ x: r[0], y: r[1] }, { x: r[2], y: r[3] }], false);
          this.penAt = { x: r[2], y: r[3] };
        }
        break;
      case OBJ.MOVE_TO: if (n >= 2) this.penAt = { x: r[0], y: r[1] }; break;
      case OBJ.LINE_TO:
        if (n >= 2) {
          const to = { x: r[0], y: r[1] };
          this.paintPenSegments([this.penAt, to], false);
          this.penAt = to;
        }
        break;
      case OBJ.POLY_BEGIN:
        this.inPoly = true;
        this.polyKind = n >= 1 ? r[0] : POLYGON;
        this.polyPoints = [];
        break;
      case OBJ.POLY_POINTS:
        if (this.inPoly)
          for (let i = 0; i + 1 < n && this.polyPoints.length < MAX_POLY_POINTS; i += 2) this.polyPoints.push({ x: r[i], y: r[i + 1] });
        break;
      case OBJ.POLY_END: this.polyEnd(); break;
      case OBJ.CLIP_BEGIN:
        this.inClip = true;
        this.clipRects = [];
        this.clipBounds = n >= 5 ? [r[1], r[2], r[3], r[4]] : [0, 0, 0, 0];
        break;
      case OBJ.CLIP_END: this.clip(); break;
      case OBJ.TEXT_ORIGIN:
        if (n >= 2) {
          this.textX = r[0];
          this.textTop = r[1];
        }
        break;
      case OBJ.TEXT_BEGIN:
        this.inText = true;
        this.textChars = [];
        break;
      case OBJ.TEXT_END:
        if (this.inText) this.endTextRun();
        this.inText = false;
        this.textChars = [];
        break;
      default: break;
    }
  }

  // --- raster operations and sources ---

  // The raster operation's composite operation; null for the one that
  // leaves the destination alone.
  ink(pixelSource = false) {
    const mode = this.patternMode();
    if (mode >= 0) {
      // One-bit patterns are painted as tiles whose bits that leave the
      // page are transparent; pixel patterns combine their pixels with it.
      switch (mode & 3) {
        case 1: return pixelSource ? 'multiply' : 'source-over';
        case 2: return 'difference';
        case 3: return pixelSource ? 'lighten' : 'source-over';
        default: return 'source-over';
      }
    }
    switch (this.rop) {
      case ROP.XOR_PEN:
      case ROP.NOT_XOR_PEN:
      case ROP.NOT: return 'difference';
      case ROP.MASK_PEN:
      case 3: return 'multiply';
      case 12:
      case 15: return 'lighten';
      case ROP.NOP: return null;
      default: return 'source-over';
    }
  }

  inkColor(color) {
    switch (this.rop) {
      case ROP.WHITE:
      case ROP.NOT: return 0xffffff;
      case ROP.BLACK: return 0;
      case ROP.NOT_COPY_PEN:
      case ROP.NOT_XOR_PEN:
      case 3:
      case 12: return ~color & 0xffffff;
      default: return color & 0xffffff;
    }
  }

  // Operations other than copying paint the object on a layer first (brush
  // and pen as the object shows them), then combine the layer with the page
  // once, so that the pen's pixels are not combined twice.
  beginInk(op) {
    if (op === 'source-over') return;
    if (!this.layer) {
      this.layer = this.makeCanvas(this.canvas.width, this.canvas.height);
      this.layerCtx = this.layer.getContext('2d');
      this.layerCtx.imageSmoothingEnabled = false;
    }
    this.g = this.layerCtx;
    this.setUserSpace(this.g);
  }

  endInk(op) {
    if (op === 'source-over') return;
    const c = this.ctx, l = this.layerCtx;
    c.save();
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.globalCompositeOperation = op;
    c.drawImage(this.layer, 0, 0);
    c.restore();
    l.setTransform(1, 0, 0, 1, 0, 0);
    l.clearRect(0, 0, this.layer.width, this.layer.height);
    this.g = c;
  }

  // The pattern mode in force, 0..7, or -1 for a raster operation.
  patternMode() {
    return this.rop >= PAT_COPY && this.rop <= NOT_PAT_BIC ? this.rop - PAT_COPY : -1;
  }

  // Whether the pen paints a pattern of its own rather than its colour.
  penPatterned() {
    // The pattern is the standing pen's (of the picture's pen size); the
    // pens a verb sends of its own, such as the solid edge of a fill, paint
    // their colour.
    if (this.pen.style !== PEN_INSIDE_FRAME) return false;
    if (this.penPattern.style === BRUSH.PIXEL_PATTERN) return true;
    const rows = this.penPattern.style === BRUSH.PATTERN ? this.patterns.get(this.penPattern.handle) : null;
    return !!rows && rows.some((row) => row !== 0xff);
  }

  // The pen as the fill and stroke style; false when it paints nothing.
  setPenSource() {
    const g = this.g;
    let ok = true;
    if (this.penPatterned()) ok = this.setBrushSource(this.penPattern, true);
    else if (this.patternMode() > 0) ok = this.setModeSource({ style: BRUSH.SOLID, color: this.pen.color, handle: 0 });
    else g.fillStyle = css(this.inkColor(this.pen.color));
    g.strokeStyle = g.fillStyle;
    return ok;
  }

  // QuickDraw's pattern modes, as the renderer paints them: where the
  // pattern's bit (inverted for the notPat forms) is 1, copy and or paint the
  // foreground colour, xor inverts the page and bic paints the background
  // colour; where it is 0, copy paints the background colour and the others
  // leave the page. A pixel pattern is combined with the page as colour
  // QuickDraw combined direct pixels (or: the darker, bic: the lighter of
  // page and inverted pattern, xor: the difference from the inverted
  // pattern).
  setModeSource(brush) {
    const mode = this.patternMode(), inverted = (mode & 4) !== 0, kind = mode & 3;
    const g = this.g;
    if (brush.style === BRUSH.HOLLOW) return false;
    if (brush.style === BRUSH.PIXEL_PATTERN) {
      const image = this.embeddedImage(brush.handle >>> 0);
      if (image) {
        const invert = kind <= 1 ? inverted : !inverted;
        let source = image;
        if (invert) {
          source = this.makeCanvas(image.width, image.height);
          const s = source.getContext('2d');
          s.drawImage(image, 0, 0);
          s.globalCompositeOperation = 'difference';
          s.fillStyle = 'rgb(255,255,255)';
          s.fillRect(0, 0, image.width, image.height);
          s.globalCompositeOperation = 'destination-in';
          s.drawImage(image, 0, 0);
        }
        g.fillStyle = g.createPattern(source, 'repeat');
        return true;
      }
    }
    const known = brush.style === BRUSH.PATTERN ? this.patterns.get(brush.handle) : null;
    const rows = (known ?? new Array(8).fill(0xff)).map((row) => (inverted ? ~row & 0xff : row));
    const none = -1; // transparent: the page stays
    const on = [brush.color, brush.color, 0xffffff, this.backColor][kind];
    const off = kind === 0 ? this.backColor : none;
    const anyOn = rows.some((row) => row !== 0), anyOff = rows.some((row) => row !== 0xff);
    if (!anyOn && off === none) return false;
    if (!(anyOn && anyOff)) {
      g.fillStyle = css(anyOn ? on : off);
      return true;
    }
    const tile = this.makeCanvas(8, 8);
    const t = tile.getContext('2d');
    const pixels = t.createImageData(8, 8);
    for (let y = 0; y < 8; ++y)
      for (let x = 0; x < 8; ++x) {
        const c = rows[y] & (0x80 >> x) ? on : off, at = (y * 8 + x) * 4;
        if (c !== none) pixels.data.set([c & 0xff, (c >>> 8) & 0xff, (c >>> 16) & 0xff, 255], at);
      }
    t.putImageData(pixels, 0, 0);
    g.fillStyle = g.createPattern(tile, 'repeat');
    return true;
  }

  // The brush as the fill style; false when it paints nothing.
  setBrushSource(brush, applyRop) {
    if (applyRop && this.patternMode() > 0) return this.setModeSource(brush);
    const ink = (c) => (applyRop ? this.inkColor(c) : c & 0xffffff);
    const g = this.g;
    switch (brush.style) {
      case BRUSH.HOLLOW: return false;
      case BRUSH.PATTERN: {
        const rows = this.patterns.get(brush.handle);
        if (!rows) break; // an unknown handle paints solid
        const tile = this.makeCanvas(8, 8);
        const t = tile.getContext('2d');
        const pixels = t.createImageData(8, 8);
        const fg = ink(brush.color), bg = ink(this.backColor);
        for (let y = 0; y < 8; ++y)
          for (let x = 0; x < 8; ++x) {
            const c = rows[y] & (0x80 >> x) ? fg : bg, at = (y * 8 + x) * 4;
            pixels.data.set([c & 0xff, (c >>> 8) & 0xff, (c >>> 16) & 0xff, 255], at);
          }
        t.putImageData(pixels, 0, 0);
        g.fillStyle = g.createPattern(tile, 'repeat');
        return true;
      }
      case BRUSH.PIXEL_PATTERN: {
        const image = this.embeddedImage(brush.handle >>> 0);
        if (!image) break; // not decodable: the brush colour stands in
        if (applyRop && this.rop !== ROP.COPY_PEN && this.rop !== PAT_COPY) break;
        g.fillStyle = g.createPattern(image, 'repeat');
        return true;
      }
      default: break;
    }
    g.fillStyle = css(ink(brush.color));
    return true;
  }

  embeddedImage(index) {
    if (this.decoded.has(index)) return this.decoded.get(index);
    let image = null;
    const object = this.embeds.get(index);
    if (!object || object.start === undefined) {
      this.warn(`embedded object ${index} was never announced`);
    } else {
      const got = this.decodeEmbedded(object);
      if (got.error) this.warn(`embedded object ${index} not painted: ${got.error}`);
      else image = got.image;
    }
    this.decoded.set(index, image);
    return image;
  }

  // --- shapes ---

  paintShape(fill, frame, closed) {
    const penPixels = this.penPatterned() && this.penPattern.style === BRUSH.PIXEL_PATTERN;
    const op = this.ink((closed && this.brush.style === BRUSH.PIXEL_PATTERN) || penPixels);
    if (!op) return;
    this.beginInk(op);
    const g = this.g;
    if (closed && this.setBrushSource(this.brush, true)) {
      g.beginPath();
      fill(g);
      g.fill('evenodd');
    }
    if (this.pen.style !== PEN_NONE && this.setPenSource()) {
      const w = Math.max(1, this.pen.width), h = Math.max(1, this.pen.height);
      g.beginPath();
      if (frame(g, w / 2, h / 2)) {
        // The pen is w by h: stroke a path of width 1 in a space stretched
        // by the pen's size. A pattern keeps to the picture's coordinates.
        g.save();
        if (typeof g.strokeStyle === 'object' && g.strokeStyle?.setTransform)
          g.strokeStyle.setTransform(new DOMMatrix([1 / w, 0, 0, 1 / h, 0, 0]));
        g.scale(w, h);
        g.lineWidth = 1;
        g.lineJoin = 'miter';
        g.lineCap = 'butt';
        g.stroke();
        g.restore();
      } else {
        // The pen is as large as the shape: the whole shape takes its colour.
        g.beginPath();
        fill(g);
        g.fill('nonzero');
      }
    }
    g.beginPath();
    this.endInk(op);
  }

  static box([a, b, c, d]) {
    return [Math.min(a, c), Math.min(b, d), Math.max(a, c), Math.max(b, d)];
  }

  rectangle(r) {
    const [l, t, rr, b] = Painter.box(r);
    this.paintShape(
      (g) => g.rect(l, t, rr - l, b - t),
      (g, ix, iy) => {
        if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
        g.rect(l + ix, t + iy, rr - l - 2 * ix, b - t - 2 * iy);
        return true;
      },
      true);
  }

  roundRect(r, ovalWidth, ovalHeight) {
    const [l, t, rr, b] = Painter.box(r);
    const ow = Math.abs(ovalWidth), oh = Math.abs(ovalHeight);
    this.paintShape(
      (g) => roundRectPath(g, l, t, rr, b, ow, oh),
      (g, ix, iy) => {
        if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
        roundRectPath(g, l + ix, t + iy, rr - ix, b - iy, ow - 2 * ix, oh - 2 * iy);
        return true;
      },
      true);
  }

  ellipse(r) {
    const [l, t, rr, b] = Painter.box(r);
    this.paintShape(
      (g) => ellipsePath(g, l, t, rr, b),
      (g, ix, iy) => {
        if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
        ellipsePath(g, l + ix, t + iy, rr - ix, b - iy);
        return true;
      },
      true);
  }

  arcOrPie(r, firstAngle, secondAngle, pie) {
    const [l, t, rr, b] = Painter.box(r);
    const a1 = (firstAngle / 10) * Math.PI / 180;
    let a2 = (secondAngle / 10) * Math.PI / 180;
    // Equal angles mean the whole ellipse.
    const whole = (firstAngle - secondAngle) % 3600 === 0;
    if (whole) a2 = a1 + 2 * Math.PI;
    this.paintShape(
      (g) => (whole ? ellipsePath(g, l, t, rr, b) : arcPath(g, l, t, rr, b, a1, a2, true)),
      (g, ix, iy) => {
        if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
        if (whole) ellipsePath(g, l + ix, t + iy, rr - ix, b - iy);
        else arcPath(g, l + ix, t + iy, rr - ix, b - iy, a1, a2, pie);
        return true;
      },
      pie);
  }

  // The convex hull of the pen's rectangle at both ends (monotone chain).
  addSegmentHull(g, a, b, w, h) {
    const p = [
      { x: a.x, y: a.y }, { x: a.x + w, y: a.y }, { x: a.x, y: a.y + h }, { x: a.x + w, y: a.y + h },
      { x: b.x, y: b.y }, { x: b.x + w, y: b.y }, { x: b.x, y: b.y + h }, { x: b.x + w, y: b.y + h },
    ].sort((u, v) => u.x - v.x || u.y - v.y);
    const hull = [];
    for (let i = 0; i < 8; ++i) {
      while (hull.length >= 2 && cross(hull[hull.length - 2], hull[hull.length - 1], p[i]) <= 0) hull.pop();
      hull.push(p[i]);
    }
    for (let i = 6, lower = hull.length + 1; i >= 0; --i) {
      while (hull.length >= lower && cross(hull[hull.length - 2], hull[hull.length - 1], p[i]) <= 0) hull.pop();
      hull.push(p[i]);
    }
    g.moveTo(hull[0].x, hull[0].y);
    for (let i = 1; i < hull.length - 1; ++i) g.lineTo(hull[i].x, hull[i].y);
    g.closePath();
  }

  // The pen dragged along each segment, QuickDraw fashion: the pen's
  // rectangle hangs below and to the right of the point.
  paintPenSegments(points, closed) {
    if (this.pen.style === PEN_NONE || points.length === 0) return;
    const op = this.ink(this.penPatterned() && this.penPattern.style === BRUSH.PIXEL_PATTERN);
    if (!op) return;
    const w = Math.max(1, this.pen.width), h = Math.max(1, this.pen.height);
    this.beginInk(op);
    const g = this.g;
    if (!this.setPenSource()) {
      this.endInk(op);
      return;
    }
    g.beginPath();
    if (points.length === 1) this.addSegmentHull(g, points[0], points[0], w, h);
    for (let i = 0; i + 1 < points.length; ++i) this.addSegmentHull(g, points[i], points[i + 1], w, h);
    if (closed && points.length > 2) this.addSegmentHull(g, points[points.length - 1], points[0], w, h);
    g.fill('nonzero');
    this.endInk(op);
  }

  polyEnd() {
    if (!this.inPoly) return;
    this.inPoly = false;
    const points = this.polyPoints;
    this.polyPoints = [];
    if (points.length === 0) return;
    if (this.polyKind === POLYLINE) {
      this.paintPenSegments(points, false);
      return;
    }
    const op = this.ink(this.brush.style === BRUSH.PIXEL_PATTERN);
    if (!op) return;
    this.beginInk(op);
    const g = this.g;
    if (this.setBrushSource(this.brush, true)) {
      g.beginPath();
      g.moveTo(points[0].x, points[0].y);
      for (let i = 1; i < points.length; ++i) g.lineTo(points[i].x, points[i].y);
      g.closePath();
      g.fill('evenodd');
    }
    g.beginPath();
    this.endInk(op);
    this.paintPenSegments(points, true);
  }

  // --- clip, bitmaps and text ---

  clip() {
    this.inClip = false;
    this.liftClip();
    const g = this.ctx;
    if (this.clipRects.length === 0) this.clipRects.push(this.clipBounds);
    g.beginPath();
    for (const r of this.clipRects) {
      const [l, t, rr, b] = Painter.box(r);
      g.rect(l, t, rr - l, b - t);
    }
    g.clip('nonzero');
    g.beginPath();
    this.clipRects = [];
  }

  placeEmbedded(e) {
    if (e.args.length < 2 || e.bytes !== 16) return;
    const index = e.args[1] >>> 0;
    const [left, top, width, height] = e.record;
    if (width <= 0 || height <= 0) return;
    const image = this.embeddedImage(index);
    if (!image) return;
    const g = this.ctx;
    g.save();
    g.beginPath();
    g.rect(left, top, width, height);
    g.clip();
    g.imageSmoothingEnabled = false;
    g.drawImage(image, left, top, width, height);
    g.restore();
    const object = this.embeds.get(index);
    if (object && object.fileType === FILE_QUICKTIME) this.quickTimeShown = true;
    // A bitmap is placed once as a rule: let its pixels go. Patterns stay.
    if (object && object.tag !== EMBED_TAG_PATTERN) this.decoded.delete(index);
  }

  // Events that leave a run waiting for the next: those of text runs and
  // the attributes that do not change what the run paints.
  keepsPendingRun(e) {
    switch (e.routine) {
      case SO.TEXT_ATTR:
      case SO.TEXT_FONT:
      case SO.TEXT_CHAR_SET:
      case SO.TEXT_PROPERTY:
      case SO.TEXT_CHAR:
      case SO.TEXT_SPECIAL:
      case SO.BREAK:
      case SO.ABORT: return true;
      case SO.DRAW_OBJECT: return e.code === OBJ.TEXT_ORIGIN || e.code === OBJ.TEXT_BEGIN || e.code === OBJ.TEXT_END;
      case SO.DRAW_ATTR:
        return e.code === ATTR.PEN || e.code === ATTR.BRUSH || e.code === ATTR.ROP || e.code === ATTR.FORE || e.code === ATTR.BACK ||
          e.code === ATTR.PEN_PATTERN;
      default: return false;
    }
  }

  flushPendingRun() {
    const run = this.pendingRun;
    this.pendingRun = null;
    if (run) this.paintRun(run, 0);
  }

  // A run is painted once the next event shows whether the next run begins
  // on the same line: a run wider than the space up to it is condensed to
  // fit, as the Macintosh's own faces fitted it.
  endTextRun() {
    const text = this.textChars.map((ch) => characterText(ch, ch > 0xff ? this.charSet : 0)).join('');
    if (!text) return;
    const run = {
      text,
      family: cssFamilies(this.fontNames.get(this.fontId) ?? ''),
      size: this.textHeight > 0 ? this.textHeight : 12,
      x: this.textX,
      baseline: this.textTop + (this.textHeight > 0 ? this.textHeight : 0),
      ...this.style,
      color: this.foreColor,
      spaceExtra: this.spaceExtra,
    };
    if (this.pendingRun) {
      const p = this.pendingRun;
      const sameLine = p.baseline === run.baseline && run.x > p.x;
      this.paintRun(p, sameLine ? run.x - p.x : 0);
    }
    this.pendingRun = run;
  }

  paintRun(run, maxWidth) {
    const g = this.ctx;
    g.save();
    g.font = `${run.italic ? 'italic ' : ''}${run.bold ? 'bold ' : ''}${run.size}px ${run.family}`;
    // The run's words one by one, so that every space gets the space extra.
    const pieces = [];
    let width = 0;
    for (let from = 0; from <= run.text.length; ) {
      const space = run.text.indexOf(' ', from);
      const piece = space < 0 ? run.text.slice(from) : run.text.slice(from, space + 1);
      pieces.push(piece);
      if (piece) width += g.measureText(piece).width;
      if (space < 0) break;
      width += run.spaceExtra;
      from = space + 1;
    }
    if (maxWidth > 0 && width > maxWidth) {
      g.translate(run.x, 0);
      g.scale(maxWidth / width, 1);
      g.translate(-run.x, 0);
    }
    g.fillStyle = g.strokeStyle = css(run.color);
    let x = run.x;
    const offset = Math.max(1, run.size / 16);
    pieces.forEach((piece, i) => {
      if (piece) {
        if (run.outline) {
          g.lineWidth = Math.max(0.5, run.size / 24);
          g.strokeText(piece, x, run.baseline);
        } else {
          if (run.shadow) g.fillText(piece, x + offset, run.baseline + offset);
          g.fillText(piece, x, run.baseline);
        }
        x += g.measureText(piece).width;
      }
      if (i + 1 < pieces.length) x += run.spaceExtra;
    });
    if (run.underline) {
      const thickness = Math.max(1, run.size / 14);
      g.fillRect(run.x, run.baseline + Math.max(1, run.size / 10), x - run.x, thickness);
    }
    g.restore();
  }

  // Ends the drawing. { ok: true } or { ok: false, error }.
  finish() {
    if (this.ctx) this.flushPendingRun();
    if (!this.ctx) return { ok: false, error: this.failure || 'the filter sent no drawing' };
    this.ctx.restore();
    return { ok: true };
  }
}
