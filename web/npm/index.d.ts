// Declarations of the pictfilter package.

/** A rectangle in the picture's own units (see `resolution`). */
export interface PictRect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** An embedded bitmap, pixel pattern or QuickTime image of a picture. */
export interface PictEmbedded {
  index: number;
  class: 'bitmap' | 'pattern' | 'quicktime';
  /** Why the object could not be read; the other fields are then absent. */
  error?: string;
  width?: number;
  height?: number;
  bitsPerPixel?: number;
  /** Bitmaps and patterns: the kind of pixels (one-bit grey, palette, RGB). */
  kind?: string;
  /** Bitmaps and patterns: the rows the data holds. */
  rows?: number;
  /** QuickTime images: the codec's four-character type. */
  codec?: string;
  /** QuickTime images: the codec, size and depth in words. */
  summary?: string;
}

/** What a picture holds: the object `pictconv info --json` prints. */
export interface PictInfo {
  /** The name given to open(). */
  file: string;
  fileId: number;
  /** 1 or 2. */
  version: number;
  bytes: number;
  /** The frame, which is the page in pixels at scale 1. */
  frame: PictRect;
  /** The picture's units to the inch (72 unless a version 2 header says otherwise). */
  resolution: { x: number; y: number };
  /** The frame's size in points (1/72 inch). */
  points: { width: number; height: number };
  objects: number;
  textRuns: number;
  /** Reads the filter made past the end of the data (a picture cut short). */
  aborts: number;
  fonts: { table: { id: number; name: string }[]; used: string[] };
  embedded: PictEmbedded[];
  rowBytes: number;
  seconds: number;
  pictureSeconds: number;
}

export interface PictTraceOptions {
  /** Read with every drawing extension (`pictconv trace --extended`). */
  extended?: boolean;
  /** One JSON object a line (`--json`). */
  json?: boolean;
  /** Print each scan line in hex (the default), or its length only (`rows: false`, `--no-rows`). */
  rows?: boolean;
}

export interface PictDocument {
  /** What the picture holds. */
  info(): PictInfo;
  /**
   * The filter's host routine calls, one a line, exactly as `pictconv trace` prints them.
   * Throws an Error (its `output` the text printed) when the trace fails.
   */
  trace(options?: PictTraceOptions): string;
  /**
   * The picture as an SVG document, written by the render library's SVG writer as
   * `pictconv render -o picture.svg` writes it: text as searchable `<text>`, each image
   * one `<image>` of PNG data. `scale` (default 1) multiplies the page's size in points.
   * In Node the text is not measured, so each run is written whole from its start.
   * Throws an Error naming the reason when the picture cannot be drawn.
   */
  svg(options?: PictSvgOptions): string;
  /**
   * Browsers: plays the picture's drawing onto `context`, the page's top left at the
   * context's origin in its current transform, `scale` (default 1) device pixels to a
   * point of the picture. The page is `width` x `height` device pixels.
   */
  draw(context: CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D,
    options?: PictDrawOptions): Promise<PictDrawResult>;
  /** Lets go of the picture; the document's methods throw afterwards. */
  close(): void;
}

export interface PictSvgOptions {
  /** Page points per point of the picture; 1 unless given. */
  scale?: number;
  /** Read with every drawing extension, as pictconv render does (the default). */
  extended?: boolean;
}

export interface PictDrawOptions {
  /** Device pixels per point of the picture; 1 unless given. */
  scale?: number;
}

export interface PictDrawResult {
  /** The page's size in device pixels at the scale. */
  width: number;
  height: number;
  /** What could not be drawn (an image the browser cannot decode, ...). */
  warnings: string[];
  /** Why the page is not the whole picture (its data ends early), or empty. */
  partial: string;
}

export interface PictOpenOptions {
  /** The name messages and info() give the picture; "picture" unless given. */
  name?: string;
}

/** Reads a picture's bytes; rejects with an Error naming the reason when they are not a picture. */
export function open(bytes: Uint8Array | ArrayBuffer, options?: PictOpenOptions): Promise<PictDocument>;
