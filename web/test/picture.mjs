// Builds small version 2 pictures opcode by opcode, for tests that need the
// drawing the corpus has little of: raster operations, patterns, clips,
// arcs, rounded rectangles, polygons, regions, pen sizes and text styles.

export class PictureWriter {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.bytes = [];
  }

  word(...values) {
    for (const v of values) this.bytes.push((v >> 8) & 0xff, v & 0xff);
    return this;
  }

  byte(...values) {
    this.bytes.push(...values.map((v) => v & 0xff));
    return this;
  }

  // One opcode and its data, padded to a whole word.
  op(code, data = []) {
    this.word(code);
    this.byte(...data);
    if (data.length % 2) this.byte(0);
    return this;
  }

  static words(...values) {
    return values.flatMap((v) => [(v >> 8) & 0xff, v & 0xff]);
  }

  static rect(left, top, right, bottom) {
    return PictureWriter.words(top, left, bottom, right);
  }

  foreColor(r, g, b) {
    return this.op(0x001a, PictureWriter.words(r * 257, g * 257, b * 257));
  }

  backColor(r, g, b) {
    return this.op(0x001b, PictureWriter.words(r * 257, g * 257, b * 257));
  }

  // The whole picture: a 512-byte header, the frame, the version 2 header
  // and the end opcode after the drawing.
  build() {
    const head = new PictureWriter(this.width, this.height);
    head.byte(...new Array(512).fill(0));
    head.word(0).byte(...PictureWriter.rect(0, 0, this.width, this.height));
    head.word(0x0011, 0x02ff);
    head.op(0x0c00, [
      ...PictureWriter.words(0xffff, 0xffff, 0, 0, 0, 0, this.width, 0, this.height, 0, 0, 0),
    ]);
    head.op(0x001e);
    head.op(0x0001, [...PictureWriter.words(10), ...PictureWriter.rect(0, 0, this.width, this.height)]);
    const all = [...head.bytes, ...this.bytes, 0x00, 0xff];
    return Uint8Array.from(all);
  }
}

const CHECKER = [0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55];
const STRIPES = [0xf0, 0xe1, 0xc3, 0x87, 0x0f, 0x1e, 0x3c, 0x78];
const { words, rect } = PictureWriter;

// A picture of every kind of drawing the painters share.
export function drawingPicture() {
  const p = new PictureWriter(320, 240);
  // Fills: solid, the checker and the diagonal stripes, in colour.
  p.foreColor(200, 40, 40).backColor(250, 250, 210);
  p.op(0x0031, rect(10, 10, 70, 50));
  p.op(0x000a, CHECKER).op(0x0034, rect(80, 10, 140, 50));
  p.foreColor(20, 60, 200);
  p.op(0x000a, STRIPES).op(0x0034, rect(150, 10, 210, 50));
  p.backColor(255, 255, 255).foreColor(0, 0, 0);
  // Frames with pens of several sizes.
  p.op(0x0007, words(1, 1)).op(0x0030, rect(220, 10, 300, 50));
  p.op(0x0007, words(4, 6)).op(0x0030, rect(225, 15, 295, 45));
  p.op(0x0007, words(1, 1));
  // Ovals, rounded rectangles, arcs and wedges.
  p.foreColor(30, 150, 60).op(0x0051, rect(10, 60, 70, 100));
  p.foreColor(0, 0, 0).op(0x0050, rect(10, 60, 70, 100));
  p.op(0x000b, words(16, 20)).foreColor(150, 60, 180).op(0x0041, rect(80, 60, 140, 100));
  p.foreColor(0, 0, 0).op(0x0040, rect(80, 60, 140, 100));
  p.foreColor(220, 140, 0).op(0x0061, [...rect(150, 60, 210, 110), ...words(45, 120)]);
  p.foreColor(0, 0, 0).op(0x0060, [...rect(150, 60, 210, 110), ...words(200, 90)]);
  // A polygon, filled and framed, and lines with a wide pen.
  const points = words(60, 220, 110, 260, 60, 300, 100, 230, 70, 290);
  const poly = [...words(10 + points.length), ...rect(220, 60, 300, 110), ...points];
  p.foreColor(40, 160, 200).op(0x0071, poly);
  p.foreColor(0, 0, 0).op(0x0070, poly);
  p.op(0x0007, words(3, 3)).op(0x0020, words(120, 10, 150, 90));
  p.op(0x0007, words(1, 1)).op(0x0020, words(150, 10, 120, 90));
  // A region painted: two rectangles' union as the inversion points say.
  const rows = words(120, 100, 130, 0x7fff, 140, 130, 160, 0x7fff, 160, 100, 160, 0x7fff, 0x7fff);
  const region = [...words(10 + rows.length), ...rect(100, 120, 160, 160), ...rows];
  p.foreColor(90, 90, 90).op(0x0081, region);
  // Raster operations: xor and or over what is there, and invert.
  p.foreColor(0, 0, 0).op(0x0031, rect(170, 120, 230, 160));
  p.op(0x0008, words(10)).foreColor(255, 255, 0).op(0x0031, rect(190, 130, 250, 170));
  p.op(0x0008, words(9)).foreColor(0, 0, 255).op(0x0031, rect(240, 120, 300, 150));
  p.op(0x0008, words(8)).op(0x0033, rect(260, 130, 310, 160));
  // A clip: only the part of a wide oval within the clip shows.
  p.op(0x0001, [...words(10), ...rect(10, 170, 90, 200)]);
  p.foreColor(200, 0, 100).op(0x0051, rect(0, 165, 160, 235));
  p.op(0x0001, [...words(10), ...rect(0, 0, 320, 240)]);
  // A colour pixel pattern, tiled over a rectangle: four colours in 4-bit
  // pixels, rows of 4 bytes.
  const table = [[255, 255, 255], [220, 30, 30], [30, 160, 30], [30, 30, 220]];
  const rowsOfPixels = [0x01230123, 0x12301230, 0x23012301, 0x30123012, 0x01230123, 0x12301230, 0x23012301, 0x30123012];
  p.op(0x0014, [
    ...words(1), ...CHECKER, // a full pixel map, and its one-bit stand-in
    ...words(0x8000 | 4), ...rect(0, 0, 8, 8), ...words(0, 0), ...words(0, 0), ...words(72, 0, 72, 0),
    ...words(0, 4, 1, 4), ...words(0, 0, 0, 0, 0, 0),
    ...words(0, 0, 0, table.length - 1), ...table.flatMap(([r, g, b], i) => words(i, r * 257, g * 257, b * 257)),
    ...rowsOfPixels.flatMap((v) => words(v >>> 16, v & 0xffff)),
  ]);
  p.op(0x0034, rect(200, 175, 300, 200));
  // Text in two styles.
  p.foreColor(0, 0, 0);
  p.op(0x0003, words(21)).op(0x000d, words(18)); // Helvetica
  p.op(0x0028, [...words(225, 100), 5, ...Buffer.from('Plain')]);
  p.op(0x0004, [1]).op(0x0029, [60, 6, ...Buffer.from(' bold')]);
  return p.build();
}

// A pattern of `count` of its 64 bits set, spread as an ordered dither.
function ditherPattern(count) {
  const order = [0, 32, 8, 40, 2, 34, 10, 42, 48, 16, 56, 24, 50, 18, 58, 26, 12, 44, 4, 36, 14, 46, 6, 38, 60, 28,
    52, 20, 62, 30, 54, 22, 3, 35, 11, 43, 1, 33, 9, 41, 51, 19, 59, 27, 49, 17, 57, 25, 15, 47, 7, 39, 13, 45, 5, 37,
    63, 31, 55, 23, 61, 29, 53, 21];
  const rows = new Array(8).fill(0);
  for (let i = 0; i < 64; ++i) if (order[i] < count) rows[i >> 3] |= 0x80 >> (i & 7);
  return rows;
}

// Outlines drawn with patterned pens in each pattern mode over coloured
// bands: frames of rectangles, ovals, rounded rectangles and polygons, and
// lines, with pens of several sizes.
export function patternOutlinesPicture() {
  const p = new PictureWriter(320, 200);
  const bands = [[40, 80, 200], [240, 200, 60], [30, 140, 90], [250, 250, 250]];
  bands.forEach(([r, g, b], i) => p.foreColor(r, g, b).op(0x0031, rect(0, i * 50, 320, i * 50 + 50)));
  p.foreColor(200, 20, 40).backColor(255, 255, 255);
  const modes = [8, 9, 10, 11, 12, 13, 14, 15];
  modes.forEach((mode, i) => {
    const x = 10 + (i % 4) * 78, y = 10 + Math.floor(i / 4) * 95;
    p.op(0x0009, i % 2 ? STRIPES : CHECKER).op(0x0007, words(2 + (i % 3) * 2, 2 + (i % 3) * 2));
    p.op(0x0008, words(mode));
    p.op(0x0030, rect(x, y, x + 66, y + 40));
    p.op(0x0050, rect(x + 6, y + 46, x + 60, y + 84));
    p.op(0x0020, words(y + 2, x + 2, y + 82, x + 64));
  });
  p.op(0x0008, words(9)).op(0x0009, ditherPattern(20)).op(0x0007, words(5, 5));
  p.op(0x000b, words(20, 20)).op(0x0040, rect(4, 4, 316, 196));
  const points = words(120, 140, 190, 160, 120, 180, 150, 170, 180, 130, 120, 140);
  p.op(0x0008, words(10)).op(0x0070, [...words(10 + points.length), ...rect(130, 120, 180, 190), ...points]);
  return p.build();
}

// Squares of a dithered gradient (8 of 64 bits more in each) painted and
// framed in the pattern modes over a page of two colours, as drawing
// programs made gradients on one-bit screens.
export function patternGradientPicture() {
  const p = new PictureWriter(300, 160);
  p.foreColor(0, 60, 200).op(0x0031, rect(0, 0, 300, 80));
  p.foreColor(250, 220, 0).op(0x0031, rect(0, 80, 300, 160));
  p.backColor(255, 255, 255);
  [9, 10, 11, 8].forEach((mode, row) => {
    p.op(0x0008, words(mode));
    for (let i = 0; i < 8; ++i) {
      const x = 10 + i * 35, y = 5 + row * 38;
      p.foreColor(220, 30, 30).op(0x0009, ditherPattern(8 * (i + 1))).op(0x0031, rect(x, y, x + 30, y + 30));
      p.foreColor(0, 0, 0).op(0x0009, ditherPattern(64 - 8 * i)).op(0x0007, words(3, 3));
      p.op(0x0030, rect(x, y, x + 30, y + 30)).op(0x0007, words(1, 1));
    }
  });
  return p.build();
}
