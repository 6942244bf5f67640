// The WebAssembly module and what the page and trace.mjs ask of it: trace a
// picture as pictconv trace does (through the render library's
// pictrender_trace), read a picture into its host routine calls, say what a
// picture holds (pictrender_info_json), write its SVG (the render library's
// SVG writer). Its display list for the canvas player is read by view.mjs.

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

function withString(m, text, fn) {
  const n = m.lengthBytesUTF8(text) + 1;
  const at = m._malloc(n);
  m.stringToUTF8(text, at, n);
  try {
    return fn(at);
  } finally {
    m._free(at);
  }
}

// A render-library document of `bytes` named `name` given to `fn`, and
// closed after it: fn(doc) answers, or { error } when it cannot be opened.
function withDocument(m, bytes, name, { extensions = m._pw_all_extensions(), fileType = 0 } = {}, fn) {
  const doc = withBytes(m, bytes, (at) =>
    withString(m, name, (namePointer) => m._pw_open_document(at, bytes.length, namePointer, extensions, fileType)));
  if (!doc) return { error: m.UTF8ToString(m._pw_message()) };
  try {
    return fn(doc);
  } finally {
    m._pictrender_close(doc);
  }
}

const PICTRENDER_OK = 0;
const PICTRENDER_TRACE_JSON = 1, PICTRENDER_TRACE_NO_ROWS = 2;
const TRACE_TYPES = ['auto', '1510', '1506', '5004', '5015'];
const utf8 = new TextDecoder('utf-8');

const TRACE_HELP = `usage: trace FILE [--type auto|1510|1506|5004|5015] [--json] [--extended] [--no-rows]
                  [--max-input BYTES]

Reads FILE through the filter, as pictconv trace does, and prints one line
per host routine call (see pictconv trace --help).
`;

// The module's `pictconv trace ARGS...` (args[0] is 'trace') over `files`
// (path → bytes): its options, messages and exit statuses are pictconv's.
// Lines printed to standard output and error come back with the exit
// status; `onLine` sees each output line as it comes instead.
export function runCommand(m, args, files = {}, onLine = null) {
  const out = [], err = [];
  const print = onLine ?? ((line) => out.push(line));
  const done = (status) => ({ status, out: onLine ? null : out, err });
  const usage = (message) => {
    err.push(`pictconv trace: ${message}`, "Try 'pictconv trace --help'.");
    return done(2);
  };
  if (args[0] !== 'trace') return done(2);
  let json = false, extended = false, noRows = false, type = 'auto', file = null;
  for (let i = 1; i < args.length; ++i) {
    const a = args[i];
    if (a === '--help' || a === '-h') {
      TRACE_HELP.slice(0, -1).split('\n').forEach((line) => print(line));
      return done(0);
    }
    if (a === '--json') json = true;
    else if (a === '--extended') extended = true;
    else if (a === '--no-rows') noRows = true;
    else if (a === '--max-input' || a.startsWith('--max-input=')) {
      const value = a.length > 11 ? a.slice(12) : args[++i] ?? '';
      if (!/^[0-9]+([KMGTkmgt](iB|B)?)?$/.test(value) || /^0+([KMGTkmgt]|$)/.test(value))
        return usage('--max-input needs a byte count (such as 500M)');
    } else if (a === '--type') {
      if (++i >= args.length) return usage('--type needs a value');
      type = args[i];
    } else if (a.startsWith('--type=')) type = a.slice(7);
    else if (a[0] === '-' && a.length > 1) return usage(`unknown option ${a}`);
    else if (file === null) file = a;
    else return usage('trace takes one FILE');
  }
  if (file === null) return usage('no FILE given');
  if (!TRACE_TYPES.includes(type)) return usage(`unknown --type '${type}' (use auto, 1510, 1506, 5004 or 5015)`);
  const bytes = files[file];
  if (!bytes) {
    err.push(`pictconv trace: ${file}: cannot open: No such file or directory`);
    return done(1);
  }
  let fileType = Number(type === 'auto' ? 0 : type);
  if (!fileType) {
    fileType = withBytes(m, bytes, (at) => m._pictrender_file_type(at, bytes.length));
    if (!fileType) {
      err.push(`pictconv trace: ${file}: not a QuickDraw picture (no version 1 or 2 signature at byte 10, 522 or 650)`);
      return done(1);
    }
  }
  const flags = (json ? PICTRENDER_TRACE_JSON : 0) | (noRows ? PICTRENDER_TRACE_NO_ROWS : 0);
  const extensions = extended ? m._pw_all_extensions() : 0;
  // Each call of the write function is one line, with its newline.
  const write = m.addFunction((closure, data, length) => {
    print(utf8.decode(m.HEAPU8.subarray(data, data + length - 1)));
    return 0;
  }, 'iiii');
  try {
    const result = withDocument(m, bytes, file, { extensions, fileType }, (doc) =>
      m._pictrender_trace(doc, flags, write, 0) === PICTRENDER_OK ? {} : { error: m.UTF8ToString(m._pictrender_error(doc)) });
    if (result.error) {
      err.push(`pictconv trace: ${result.error}`);
      return done(1);
    }
  } finally {
    m.removeFunction(write);
  }
  return done(0);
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

// Holds picture bytes for pictureInfo without reading them;
// releasePicture lets go of them.
export function holdPicture(m, bytes) {
  m.heldPicture = bytes;
  withBytes(m, bytes, (at) => m._pw_hold(at, bytes.length));
}

// The file type the first bytes of a file give it (0: not a picture); the
// first PICTURE_HEAD_BYTES of a file are enough.
export const PICTURE_HEAD_BYTES = 656;
export function pictureFileId(m, head) {
  return withBytes(m, head, (at) => m._pictrender_file_type(at, head.length));
}

export function releasePicture(m) {
  m.heldPicture = null;
  m._pw_hold(0, 0);
}

// What the picture held holds, as pictconv info says it of a file named
// `name`: { text } (JSON with `json`) or { error }.
export function pictureInfo(m, name, json = false) {
  if (!m.heldPicture) return { error: `${name}: no picture` };
  return withDocument(m, m.heldPicture, name, {}, (doc) => {
    const at = m._malloc(4);
    try {
      const status = (json ? m._pictrender_info_json : m._pictrender_info_text)(doc, at);
      if (status !== PICTRENDER_OK) return { error: m.UTF8ToString(m._pictrender_error(doc)) };
      const text = m.HEAPU32[at / 4];
      const result = { text: m.UTF8ToString(text) };
      m._pictrender_free(text);
      return result;
    } finally {
      m._free(at);
    }
  });
}

// Picture bytes as an SVG document at `scale` (points per point of the
// picture), written by the render library's SVG writer in the module, as
// pictconv render writes SVG: { text, warnings, partial } or { error }. In
// a browser, give `measure` (player.mjs's textMeasure) so that each piece
// of a run lands where the canvas puts it.
export function pictureSvg(m, bytes, { scale = 1, extensions = m._pw_all_extensions(), measure = null } = {}) {
  m.measureText = measure;
  try {
    const n = withBytes(m, bytes, (at) => m._pw_svg(at, bytes.length, extensions, scale));
    if (!n) return { error: m.UTF8ToString(m._pw_list_message()) };
    const text = utf8.decode(m.HEAPU8.subarray(m._pw_svg_text(), m._pw_svg_text() + n));
    const warnings = Array.from({ length: m._pw_list_warning_count() }, (_, i) => m.UTF8ToString(m._pw_list_warning(i)));
    return { text, warnings, partial: m.UTF8ToString(m._pw_list_partial()) };
  } finally {
    m.measureText = null;
    m._pw_list_close();
    m._pw_svg_close();
  }
}
