// The pictfilter package: QuickDraw pictures (PICT) read in JavaScript, in
// browsers and in Node, by the filter compiled to WebAssembly.
//
//   import { open } from 'pictfilter';
//   const doc = await open(bytes);
//   doc.info();   // what the picture holds, as `pictconv info --json`
//   doc.trace();  // its host routine calls, as `pictconv trace`
//   doc.close();
import { holdPicture, loadModule, pictureInfo, releasePicture, runCommand } from './module.mjs';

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

class PictDocument {
  #m;
  #bytes;
  #name;
  #info;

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

  close() {
    this.#bytes = null;
    this.#info = null;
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
