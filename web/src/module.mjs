// The WebAssembly module and what the page and trace.mjs ask of it: run a
// pictconv command over a file, read a picture into its host routine calls,
// decode an embedded bitmap, read a QuickTime image's description.

const inNode = typeof process !== 'undefined' && !!process.versions?.node;

// Loads the module built into dist/. In Node the wasm file is read here and
// handed over, so that the loader neither fetches nor looks for CommonJS.
export async function loadModule(distUrl = new URL('../dist/', import.meta.url)) {
  const { default: create } = await import(new URL('pictweb.mjs', distUrl).href);
  const options = { print: (line) => sink.out.push(line), printErr: (line) => sink.err.push(line) };
  const sink = { out: [], err: [] };
  if (inNode) {
    const { readFile } = await import('node:fs/promises');
    const { createRequire } = await import('node:module');
    const { fileURLToPath } = await import('node:url');
    globalThis.require ??= createRequire(import.meta.url);
    globalThis.__dirname ??= fileURLToPath(distUrl);
    options.wasmBinary = await readFile(new URL('pictweb.wasm', distUrl));
  }
  const m = await create(options);
  m.sink = sink;
  return m;
}

function withBytes(m, bytes, fn) {
  const at = m._malloc(Math.max(1, bytes.length));
  m.HEAPU8.set(bytes, at);
  try {
    return fn(at);
  } finally {
    m._free(at);
  }
}

// Runs `pictconv trace ARGS...` with `files` (path → bytes)
// placed in the module's file system first. Lines printed to standard
// output and error come back with the exit status; `onLine` sees each
// output line as it comes instead.
export function runCommand(m, args, files = {}, onLine = null) {
  for (const [path, bytes] of Object.entries(files)) {
    const slash = path.lastIndexOf('/');
    if (slash > 0) m.FS.mkdirTree(path.slice(0, slash));
    m.FS.writeFile(path, bytes);
  }
  m.sink.out = onLine ? { push: onLine } : [];
  m.sink.err = [];
  const pointers = args.map((a) => {
    const n = m.lengthBytesUTF8(a) + 1;
    const p = m._malloc(n);
    m.stringToUTF8(a, p, n);
    return p;
  });
  const argv = m._malloc(4 * pointers.length);
  pointers.forEach((p, i) => m.HEAP32.set([p], argv / 4 + i));
  let status;
  try {
    status = m._pw_command(pointers.length, argv);
  } finally {
    pointers.forEach((p) => m._free(p));
    m._free(argv);
    for (const path of Object.keys(files)) m.FS.unlink(path);
  }
  return { status, out: onLine ? null : m.sink.out, err: m.sink.err };
}

// Reads picture bytes through the filter. { ok, message, events }: each
// event { routine, code, args, record (Int32Array of the record's words),
// bytes (the record's length), text, answer }. The words are copied out of
// the module's memory at once: a later call may grow it and move them. By
// default with every drawing extension the filter offers, as pictconv
// render asks for them.
export function readPicture(m, bytes, extensions = m._pw_all_extensions()) {
  const failed = withBytes(m, bytes, (at) => m._pw_open(at, bytes.length, extensions));
  const message = m.UTF8ToString(m._pw_message());
  const n = m._pw_event_words();
  const words = m.HEAP32.slice(m._pw_events() / 4, m._pw_events() / 4 + n);
  return { ok: !failed, message, events: failed ? [] : decodeEvents(words) };
}

const decoder = new TextDecoder('latin1');

const NO_RECORD = new Int32Array(0);

// The events of a run of words, as pw_open lays them out. Most events have
// few arguments and a short record or none: they are read word by word,
// the record kept as a view of `words`, and text decoded only where an
// event has some.
export function decodeEvents(words) {
  const events = [];
  const n = words.length;
  for (let i = 0; i + 6 <= n; ) {
    const routine = words[i], code = words[i + 1], nargs = words[i + 2];
    const recordBytes = words[i + 3], textBytes = words[i + 4], answer = words[i + 5];
    i += 6;
    const args = new Array(nargs);
    for (let a = 0; a < nargs; ++a) args[a] = words[i + a];
    i += nargs;
    const recordWords = (recordBytes + 3) >> 2;
    const record = recordWords ? words.subarray(i, i + recordWords) : NO_RECORD;
    i += recordWords;
    const text = textBytes
      ? decoder.decode(new Uint8Array(words.buffer, words.byteOffset + i * 4, textBytes))
      : '';
    i += (textBytes + 3) >> 2;
    events.push({ routine, code, args, record, bytes: recordBytes, text, answer });
  }
  return events;
}

// Holds picture bytes for pictureInfo and decodeBitmap without reading them;
// releasePicture lets go of them.
export function holdPicture(m, bytes) {
  withBytes(m, bytes, (at) => m._pw_hold(at, bytes.length));
}

// The file type the first bytes of a file give it (0: not a picture); the
// first PICTURE_HEAD_BYTES of a file are enough.
export const PICTURE_HEAD_BYTES = 656;
export function pictureFileId(m, head) {
  return withBytes(m, head, (at) => m._pw_file_id(at, head.length));
}

export function releasePicture(m) {
  m._pw_hold(0, 0);
}

// The embedded bitmap at [start, start + length) of the picture read last:
// { width, height, rgba } or { error }.
export function decodeBitmap(m, start, length) {
  if (m._pw_bitmap(start >>> 0, length >>> 0)) return { error: m.UTF8ToString(m._pw_message()) };
  const width = m._pw_image_width(), height = m._pw_image_height();
  const at = m._pw_image_rgba();
  const rgba = new Uint8ClampedArray(m.HEAPU8.slice(at, at + width * height * 4).buffer);
  // A bitmap whose data ends early holds fewer whole rows; the rest are clear.
  const cut = m._pw_image_whole_rows() < height ? m.UTF8ToString(m._pw_message()) : '';
  return { width, height, rgba, cut };
}

// The description of the QuickTime image at [start, start + length):
// { codec, width, height, depth, dataOffset, dataSize, mode } or { error }.
export function quickTimeDescription(m, start, length) {
  const at = m._pw_quicktime(start >>> 0, length >>> 0);
  if (!at) return { error: m.UTF8ToString(m._pw_message()) };
  const w = m.HEAP32.slice(at / 4, at / 4 + 8);
  const c = w[0] >>> 0;
  const codec = String.fromCharCode(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff, c >>> 24);
  return { codec, width: w[1], height: w[2], depth: w[3], dataOffset: w[4] >>> 0, dataSize: w[5] >>> 0, mode: w[6] };
}

// What the picture read last holds, as pictconv info says it of a file
// named `name`: { text } (JSON with `json`) or { error }.
export function pictureInfo(m, name, json = false) {
  const n = m.lengthBytesUTF8(name) + 1;
  const at = m._malloc(n);
  m.stringToUTF8(name, at, n);
  const failed = m._pw_info(at, json ? 1 : 0);
  m._free(at);
  const message = m.UTF8ToString(m._pw_message());
  return failed ? { error: message } : { text: message };
}
