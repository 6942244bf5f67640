// The pictfilter package: QuickDraw pictures (PICT) read in JavaScript, in
// browsers and in Node, by the filter compiled to WebAssembly.
//
//   import { open } from 'pictfilter';
//   const doc = await open(bytes);
//   doc.info();   // what the picture holds, as `pictconv info --json`
//   doc.trace();  // its host routine calls, as `pictconv trace`
//   doc.svg({ scale });              // SVG text, from the render library's SVG writer
//   doc.draw(context, { scale });    // browsers: the display list played onto a 2D context
//   doc.close();
import { holdPicture, loadModule, pictureInfo, pictureSvg, releasePicture, runCommand } from './module.mjs';
import { readPictureList } from './view.mjs';
import { pageSize, playList, textMeasure } from './player.mjs';

let loading = null;
const module = () => (loading ??= loadModule(new URL('./', import.meta.url)));

// The name the module's file system gives the picture a trace reads.
const TRACE_PATH = '/picture';

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('open() takes the picture as a Uint8Array or an ArrayBuffer');
}

// A canvas of the browser (or of a worker), for the player's layers and
// images; null where there is none (Node).
function makeCanvas(width, height) {
  if (typeof OffscreenCanvas !== 'undefined') return new OffscreenCanvas(width, height);
  if (typeof document !== 'undefined') return Object.assign(document.createElement('canvas'), { width, height });
  return null;
}
const haveCanvas = () => makeCanvas(1, 1) !== null;

class PictDocument {
  #m;
  #bytes;
  #name;
  #info;
  #list = null;

  constructor(m, bytes, name, info) {
    this.#m = m;
    this.#bytes = bytes;
    this.#name = name;
    this.#info = info;
  }

  #live() {
    if (!this.#bytes) throw new Error(`${this.#name}: the document is closed`);
  }

  info() {
    this.#live();
    return structuredClone(this.#info);
  }

  trace({ extended = false, json = false, rows = true } = {}) {
    this.#live();
    const args = ['trace', TRACE_PATH];
    if (extended) args.push('--extended');
    if (json) args.push('--json');
    if (!rows) args.push('--no-rows');
    const lines = [];
    const { status, err } = runCommand(this.#m, args, { [TRACE_PATH]: this.#bytes }, (line) => lines.push(line, '\n'));
    const text = lines.join('');
    if (status !== 0) {
      const reason = err.map((l) => l.replace(`pictconv trace: ${TRACE_PATH}: `, '')).join('; ');
      throw Object.assign(new Error(`${this.#name}: ${reason || `the trace failed (status ${status})`}`), { output: text });
    }
    return text;
  }

  svg({ scale = 1, extended = true } = {}) {
    this.#live();
    if (!(scale > 0)) throw new RangeError(`${this.#name}: the scale must be a number above 0`);
    const m = this.#m;
    const r = pictureSvg(m, this.#bytes, {
      scale,
      extensions: extended ? m._pw_all_extensions() : 0,
      measure: haveCanvas() ? textMeasure(makeCanvas) : null,
    });
    if (r.error) throw new Error(`${this.#name}: ${r.error}`);
    return r.text;
  }

  async draw(context, { scale = 1 } = {}) {
    this.#live();
    if (!context || typeof context.fillRect !== 'function')
      throw new TypeError(`${this.#name}: draw() takes a canvas 2D context`);
    if (!(scale > 0)) throw new RangeError(`${this.#name}: the scale must be a number above 0`);
    if (!this.#list) {
      const read = await readPictureList(this.#m, this.#bytes, { makeCanvas });
      if (!read.ok) throw new Error(`${this.#name}: ${read.error}`);
      this.#list = read;
    }
    const played = playList(this.#list.list, { scale, images: this.#list.images, makeCanvas, context });
    if (played.error) throw new Error(`${this.#name}: ${played.error}`);
    const { width, height } = pageSize(this.#list.list, scale);
    return { width, height, warnings: [...this.#list.warnings], partial: this.#list.partial };
  }

  close() {
    this.#bytes = null;
    this.#info = null;
    this.#list = null;
  }
}

export async function open(bytes, { name = 'picture' } = {}) {
  const data = asBytes(bytes);
  const m = await module();
  // The bytes are copied: the caller may reuse its buffer.
  const own = data.slice();
  holdPicture(m, own);
  const result = pictureInfo(m, name, true);
  releasePicture(m);
  // The report's message names the picture already.
  if (result.error) throw new Error(result.error);
  return new PictDocument(m, own, name, JSON.parse(result.text));
}
