// A picture's bytes to a painted canvas: read by the module into the paint
// core's display list, its streamed images decoded (by the module, or by the
// browser for JPEG, PNG and GIF), and the list played by the canvas player.
// The list is kept, so that a zoom plays it again at the zoom's scale.
import { decodeListImages, pageSize, playList, readList } from './player.mjs';

function withBytes(m, bytes, fn) {
  const at = m._malloc(Math.max(1, bytes.length));
  m.HEAPU8.set(bytes, at);
  try {
    return fn(at);
  } finally {
    m._free(at);
  }
}

// Reads picture bytes into a display list, its images decoded. { ok: true,
// list, images, warnings, partial } or { ok: false, error }; `partial` says
// why the page is not the whole picture (its data ends early), or is empty.
export async function readPictureList(m, bytes, { makeCanvas, extensions = m._pw_all_extensions() }) {
  const failed = withBytes(m, bytes, (at) => m._pw_list_open(at, bytes.length, extensions));
  if (failed) return { ok: false, error: m.UTF8ToString(m._pw_list_message()) };
  const list = readList(m);
  const warnings = Array.from({ length: m._pw_list_warning_count() }, (_, i) => m.UTF8ToString(m._pw_list_warning(i)));
  const partial = m.UTF8ToString(m._pw_list_partial());
  const decoded = await decodeListImages(m, list, bytes, makeCanvas);
  m._pw_list_close();
  for (const w of decoded.warnings) if (!warnings.includes(w)) warnings.push(w);
  return { ok: true, list, images: decoded.images, warnings, partial };
}

// Plays a list read by readPictureList at `scale`: { ok: true, canvas } or
// { ok: false, error }.
export function playPicture(read, { scale = 1, makeCanvas }) {
  const played = playList(read.list, { scale, images: read.images, makeCanvas });
  return played.error ? { ok: false, error: played.error } : { ok: true, canvas: played.canvas };
}

export { pageSize };

// Paints picture bytes. { ok: true, canvas, warnings, partial, read } or
// { ok: false, error }; `read` plays again at another scale (playPicture).
export async function paintPicture(m, bytes, { scale = 1, makeCanvas }) {
  const read = await readPictureList(m, bytes, { makeCanvas });
  if (!read.ok) return read;
  const played = playPicture(read, { scale, makeCanvas });
  if (!played.ok) return played;
  return { ok: true, canvas: played.canvas, warnings: read.warnings, partial: read.partial, read };
}
