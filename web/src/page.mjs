// The viewer page: open or drop pictures (or a folder), see one painted on
// a canvas, centred, with zoom, pan and fit, or many as a gallery of
// thumbnails; download a picture as PNG, or all of them as a ZIP of PNGs;
// read what the module's report says of it. Installed as an app, it opens
// the PICT files the system hands it, and works offline once loaded.
//
// `?src=URL` shows the picture at URL, `&zoom=N` at zoom N; `&view=bare`
// shows it alone at scale 1, at the page's origin, on a page of its size
// (the test view).
import { holdPicture, loadModule, pictureFileId, pictureInfo, pictureSvg, PICTURE_HEAD_BYTES } from './module.mjs';
import { textMeasure } from './player.mjs';
import { paintPicture, playPicture, readPictureList } from './view.mjs';
import { droppedFiles, directoryFiles, pngName, sortFiles } from './files.mjs';
import { infoPanel } from './info.mjs';
import { zipSync } from './fflate.mjs';

// Zoom above 1:1 plays the picture's display list again at the zoom's scale, so that
// lines and text stay sharp, onto a canvas of at most CANVAS_PIXELS pixels
// and CANVAS_SIDE on a side (256 MB of pixels); past that the canvas of the
// largest scale within both is enlarged by the browser. Below 1:1 the page
// at 1:1 is shown smaller.
export const CANVAS_PIXELS = 1 << 26;
export const CANVAS_SIDE = 16384;
const MIN_ZOOM = 1 / 32, MAX_ZOOM = 32;
const THUMB = 160;

const params = new URLSearchParams(location.search);
const bare = params.get('view') === 'bare';
const $ = (id) => document.getElementById(id);
const canvas = () => $('page');

let pictures = []; // { name, file } or { name, bytes, src }
let index = -1;
let current = null; // { entry, bytes, width, height, scale, info, read (its display list) }
let zoom = 1;
let fitting = true;
let showing = 0; // counts show() calls: an older one that finishes late is dropped
let repainting = 0;
let urlZoom = Number(params.get('zoom')) || 0;

if (bare) document.body.classList.add('bare');
const ready = loadModule(new URL('../', import.meta.url));
ready.then(() => (document.documentElement.dataset.module = 'ready'));

// What the tests read: the state ('painted' or 'failed') on the root
// element, and the outcome in window.pictResult.
// The benchmarks read the time from 'pict-open' (a picture's bytes asked
// for) to 'pict-painted'.
function settle(result) {
  performance.mark('pict-painted');
  window.pictResult = result;
  document.documentElement.dataset.state = result.ok ? 'painted' : 'failed';
}

// The notices on the picture shown: its warnings at the foot, and above
// them, when the picture could not be drawn whole, what stopped it.
function showNotices(list, partial = '') {
  $('notes').textContent = list.join(' · ');
  $('notes').hidden = bare || list.length === 0;
  $('partial').textContent = partial;
  $('partial').hidden = bare || !partial;
}

function showMessage(text) {
  if (text) showNotices([]);
  $('message').textContent = text;
  $('message').hidden = !text;
}

// The module holds one picture at a time, and painting waits for the
// browser's decoders between its reads: each use of it runs alone.
let queue = Promise.resolve();
function exclusive(fn) {
  const run = queue.then(fn, fn);
  queue = run.catch(() => {});
  return run;
}

const paint = (bytes, scale) => exclusive(async () => paintPicture(await ready, bytes, { scale, makeCanvas }));

function makeCanvas(width, height) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

// A picture's bytes: those fetched, or its file read again (the gallery
// keeps no file's bytes but those of the picture shown).
async function entryBytes(entry) {
  return entry.bytes ?? new Uint8Array(await entry.file.arrayBuffer());
}

// The title and the address name the picture shown (a local file in the
// fragment), and the zoom when it is not "fit".
function nameInAddress() {
  const url = new URL(location.href);
  const entry = current?.entry;
  if (entry?.src) url.searchParams.set('src', entry.src);
  else url.searchParams.delete('src');
  if (current && !fitting) url.searchParams.set('zoom', String(Number(zoom.toPrecision(4))));
  else url.searchParams.delete('zoom');
  url.hash = entry && !entry.src ? encodeURIComponent(entry.name) : '';
  history.replaceState(null, '', url);
  document.title = entry ? `${entry.name} – pictfilter viewer` : 'pictfilter viewer';
  $('title').textContent = entry ? entry.name : 'pictfilter viewer';
  $('title').title = entry ? entry.name : '';
}

function setCanvas(c) {
  c.id = 'page';
  canvas().replaceWith(c);
}

// The scale the canvas is painted at for the zoom: the zoom itself above
// 1:1, as far as the caps allow.
function paintScale(z) {
  if (!current || z <= 1) return 1;
  const { width, height } = current;
  const most = Math.min(Math.sqrt(CANVAS_PIXELS / (width * height)), CANVAS_SIDE / Math.max(width, height));
  return Math.max(1, Math.min(z, most));
}

async function setZoom(z, { fit = false } = {}) {
  if (!current) return;
  zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, z));
  fitting = fit;
  $('zoom').textContent = `${Math.round(zoom * 100)}%`;
  layout();
  nameInAddress();
  const scale = paintScale(zoom);
  if (scale === current.scale) return;
  const token = ++repainting;
  const shown = current;
  let result;
  try {
    // The display list of the picture, played again at the zoom's scale.
    result = playPicture(shown.read, { scale, makeCanvas });
  } catch {
    // No canvas of that size to be had here: the one shown is enlarged.
    return;
  }
  if (token !== repainting || shown !== current || !result.ok) return;
  shown.scale = scale;
  setCanvas(result.canvas);
  layout();
}

// The canvas's size on the screen for the zoom.
function layout() {
  const c = canvas();
  c.style.width = `${current.width * zoom}px`;
  c.style.height = `${current.height * zoom}px`;
  c.classList.toggle('pixelated', zoom > current.scale + 1e-9);
}

function fitZoom() {
  const v = $('viewport');
  const w = v.clientWidth - 32, h = v.clientHeight - 32;
  const z = Math.min(w / current.width, h / current.height);
  return z > 0 ? z : 1;
}

function fit() {
  if (current) return setZoom(fitZoom(), { fit: true });
}

async function show(i) {
  const entry = pictures[i];
  const token = ++showing;
  index = i;
  showGallery(false);
  showMessage('');
  $('hint').hidden = true;
  markCurrentThumb();
  let result;
  try {
    const bytes = await entryBytes(entry);
    result = await paint(bytes, 1);
    if (token !== showing) return;
    if (result.ok)
      current = { entry, bytes, width: result.canvas.width, height: result.canvas.height, scale: 1, read: result.read };
  } catch (error) {
    result = { ok: false, error: String(error.message ?? error) };
  }
  if (token !== showing) return;
  if (!result.ok) {
    canvas().hidden = true;
    current = null;
    $('download').disabled = true;
    $('download-svg').disabled = true;
    $('info-toggle').disabled = true;
    $('info').hidden = true;
    nameInAddress();
    document.title = `${entry.name} – pictfilter viewer`;
    $('title').textContent = entry.name;
    showMessage(`${entry.name}: ${result.error}`);
    settle({ ok: false, error: result.error });
    return;
  }
  setCanvas(result.canvas);
  $('download').disabled = false;
  $('download-svg').disabled = false;
  $('info-toggle').disabled = false;
  $('warnings').replaceChildren(...result.warnings.map((w) => Object.assign(document.createElement('li'), { textContent: w })));
  showNotices(result.warnings, result.partial ? `${entry.name}: partial: ${result.partial}` : '');
  if (!bare) {
    delete $('info').dataset.ready;
    $('info-text').replaceChildren();
    const wanted = urlZoom;
    urlZoom = 0;
    if (wanted > 0) await setZoom(wanted);
    else await fit();
  }
  nameInAddress();
  settle({ ok: true, width: current.width, height: current.height, warnings: result.warnings, partial: result.partial,
    canvasWidth: canvas().width });
  // The report reads the picture once more, each of its bitmaps too: it is
  // made once the picture shows.
  if (!bare) setTimeout(() => token === showing && fillInfo(current), 0);
}

async function fillInfo(shown) {
  const report = await exclusive(async () => {
    const m = await ready;
    holdPicture(m, shown.bytes);
    return pictureInfo(m, shown.entry.name, true);
  });
  if (shown !== current) return;
  $('info-text').replaceChildren(...(report.text ? infoPanel(JSON.parse(report.text)) : [document.createTextNode(report.error)]));
  $('info').dataset.ready = 'true';
}

// --- many pictures ------------------------------------------------------------

function showGallery(on) {
  $('gallery').hidden = !on;
  $('viewport').hidden = on;
  if (on) {
    $('notes').hidden = true;
    $('partial').hidden = true;
    $('message').hidden = true;
  }
}

function markCurrentThumb() {
  [...$('thumbs').children].forEach((li, i) => li.classList.toggle('current', i === index));
}

function gallerySize() {
  const many = pictures.length > 1;
  for (const id of ['gallery-toggle', 'previous', 'next', 'download-all']) $(id).hidden = !many;
}

// Keeps the files that are pictures (by their first bytes, whatever their
// names); a file picked on its own is kept anyway, so that it says why it
// is not one.
async function picturesOf(files, { all }) {
  const m = await ready;
  const kept = [];
  for (const file of files) {
    if (all) {
      kept.push(file);
      continue;
    }
    const head = new Uint8Array(await file.slice(0, PICTURE_HEAD_BYTES).arrayBuffer());
    if (pictureFileId(m, head)) kept.push(file);
  }
  return kept;
}

async function openFiles(files, { folder = false } = {}) {
  performance.mark('pict-open');
  const sorted = sortFiles(files);
  const kept = await picturesOf(sorted, { all: !folder });
  pictures = kept.map((file) => ({ name: file.name, path: file.webkitRelativePath || file.name, file }));
  gallerySize();
  const passed = sorted.length - kept.length;
  if (pictures.length === 0) {
    showMessage(folder ? `No pictures among the ${sorted.length} files of the folder.` : 'No file was opened.');
    return;
  }
  if (pictures.length === 1) {
    $('thumbs').replaceChildren();
    await show(0);
    return;
  }
  current = null;
  index = -1;
  canvas().hidden = true;
  nameInAddress();
  $('hint').hidden = true;
  showMessage('');
  showGallery(true);
  $('gallery-status').textContent = `${pictures.length} pictures` + (passed ? ` (${passed} other file${passed === 1 ? '' : 's'} passed over)` : '');
  await thumbnails();
}

async function thumbnails() {
  const list = pictures;
  const items = list.map((entry, i) => {
    const li = document.createElement('li');
    const open = Object.assign(document.createElement('button'), { className: 'open', title: `Open ${entry.path}` });
    open.addEventListener('click', () => show(i));
    const name = Object.assign(document.createElement('span'), { className: 'name', textContent: entry.path, title: entry.path });
    const png = Object.assign(document.createElement('button'), { className: 'png', textContent: 'PNG', title: `Download ${pngName(entry.name)}` });
    png.addEventListener('click', () => downloadPng(entry));
    const svg = Object.assign(document.createElement('button'), { className: 'svg', textContent: 'SVG', title: `Download ${pngName(entry.name, null, 'svg')}` });
    svg.addEventListener('click', () => downloadSvg(entry));
    li.append(open, name, png, svg);
    return li;
  });
  $('thumbs').replaceChildren(...items);
  let done = 0;
  for (let i = 0; i < list.length; ++i) {
    if (list !== pictures) return;
    const thumb = await thumbnail(list[i]);
    if (list !== pictures) return;
    items[i].querySelector('.open').replaceChildren(thumb);
    items[i].dataset.state = thumb.tagName === 'CANVAS' ? 'painted' : 'failed';
    ++done;
  }
  $('gallery').dataset.thumbnails = String(done);
}

// A thumbnail: the picture's display list played at the scale that makes
// its longer side THUMB pixels (a small picture keeps its size).
async function thumbnail(entry) {
  try {
    const bytes = await entryBytes(entry);
    const read = await exclusive(async () => readPictureList(await ready, bytes, { makeCanvas }));
    const played = read.ok && playPicture(read, { scale: Math.min(1, THUMB / Math.max(read.list.width, read.list.height)), makeCanvas });
    const error = !read.ok ? read.error : !played.ok ? played.error : '';
    if (error) return Object.assign(document.createElement('span'), { className: 'failed', textContent: error });
    return played.canvas;
  } catch (error) {
    return Object.assign(document.createElement('span'), { className: 'failed', textContent: String(error.message ?? error) });
  }
}

function step(by) {
  if (pictures.length < 2) return;
  const from = index < 0 ? (by > 0 ? -1 : 0) : index;
  show((from + by + pictures.length) % pictures.length);
}

// --- downloads ----------------------------------------------------------------

function save(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

const pngBlob = (c) => new Promise((resolve, reject) => c.toBlob((b) => (b ? resolve(b) : reject(new Error('the PNG could not be made'))), 'image/png'));

// The page of a picture at 1:1, painted again unless the one shown is it.
async function pageAtScale1(entry) {
  if (current?.entry === entry && current.scale === 1) return { ok: true, canvas: canvas() };
  return paint(await entryBytes(entry), 1);
}

async function downloadPng(entry) {
  // The name is taken now: another picture may be opened before the PNG is made.
  const name = pngName(entry.name);
  const page = await pageAtScale1(entry);
  if (!page.ok) {
    showMessage(`${entry.name}: ${page.error}`);
    return;
  }
  save(await pngBlob(page.canvas), name);
}

// The SVG of a picture, as the module's SVG writer makes it (text measured
// as the canvas measures it).
const svgOf = (bytes) =>
  exclusive(async () => pictureSvg(await ready, bytes, { measure: textMeasure(makeCanvas) }));

async function downloadSvg(entry) {
  const name = pngName(entry.name, null, 'svg');
  const svg = await svgOf(await entryBytes(entry));
  if (svg.error) {
    showMessage(`${entry.name}: ${svg.error}`);
    return;
  }
  save(new Blob([svg.text], { type: 'image/svg+xml' }), name);
}

async function downloadAll() {
  const list = pictures;
  const button = $('download-all');
  button.disabled = true;
  const files = {}, taken = new Set(), failed = [];
  try {
    for (let i = 0; i < list.length; ++i) {
      button.textContent = `Making PNG ${i + 1} of ${list.length}…`;
      const page = await pageAtScale1(list[i]);
      if (!page.ok) {
        failed.push(`${list[i].path}: ${page.error}`);
        continue;
      }
      // PNG data is compressed already: stored as it is.
      files[pngName(list[i].path, taken)] = [new Uint8Array(await (await pngBlob(page.canvas)).arrayBuffer()), { level: 0 }];
    }
    save(new Blob([zipSync(files)], { type: 'application/zip' }), 'pictures.zip');
    if (failed.length) showNotices([`Not in the ZIP: ${failed.join('; ')}`]);
  } finally {
    button.disabled = false;
    button.textContent = 'Download all (ZIP)';
  }
}

// --- the page's controls ------------------------------------------------------

function pan(dx, dy) {
  const v = $('viewport');
  v.scrollBy({ left: dx * Math.max(40, v.clientWidth / 10), top: dy * Math.max(40, v.clientHeight / 10) });
}

const KEYS = {
  '+': () => setZoom(zoom * 2), '=': () => setZoom(zoom * 2),
  '-': () => setZoom(zoom / 2), _: () => setZoom(zoom / 2),
  0: () => setZoom(1), f: () => fit(),
  ArrowLeft: () => pan(-1, 0), ArrowRight: () => pan(1, 0), ArrowUp: () => pan(0, -1), ArrowDown: () => pan(0, 1),
  PageDown: () => step(1), n: () => step(1), PageUp: () => step(-1), p: () => step(-1),
  Escape: () => pictures.length > 1 && showGallery(true),
};

if (!bare) {
  $('open').addEventListener('change', (e) => e.target.files.length && openFiles([...e.target.files]));
  $('open-folder').addEventListener('change', (e) => e.target.files.length && openFiles([...e.target.files], { folder: true }));
  // Where the File System Access API is present, it chooses the folder.
  if (typeof window.showDirectoryPicker === 'function') {
    $('open-folder-label').addEventListener('click', async (e) => {
      e.preventDefault();
      let handle;
      try {
        handle = await window.showDirectoryPicker();
      } catch {
        return; // the user cancelled
      }
      openFiles(await directoryFiles(handle), { folder: true });
    });
  }
  const stage = $('stage');
  stage.addEventListener('dragover', (e) => {
    e.preventDefault();
    stage.classList.add('dragging');
  });
  stage.addEventListener('dragleave', () => stage.classList.remove('dragging'));
  stage.addEventListener('drop', async (e) => {
    e.preventDefault();
    stage.classList.remove('dragging');
    const { files, folder } = await droppedFiles(e.dataTransfer);
    if (files.length) openFiles(files, { folder });
  });
  const menu = $('menu');
  menu.addEventListener('click', () => {
    const open = $('toolbar').classList.toggle('open');
    menu.setAttribute('aria-expanded', String(open));
  });
  // A control chosen from the menu closes it.
  $('controls').addEventListener('click', (e) => {
    if (e.target.closest('button') && $('toolbar').classList.contains('open')) {
      $('toolbar').classList.remove('open');
      menu.setAttribute('aria-expanded', 'false');
    }
  });
  $('zoom-in').addEventListener('click', () => setZoom(zoom * 2));
  $('zoom-out').addEventListener('click', () => setZoom(zoom / 2));
  $('actual').addEventListener('click', () => setZoom(1));
  $('fit').addEventListener('click', () => fit());
  $('previous').addEventListener('click', () => step(-1));
  $('next').addEventListener('click', () => step(1));
  $('gallery-toggle').addEventListener('click', () => showGallery($('gallery').hidden));
  $('info-toggle').addEventListener('click', () => {
    $('info').hidden = !$('info').hidden;
  });
  $('download').addEventListener('click', () => current && downloadPng(current.entry));
  $('download-svg').addEventListener('click', () => current && downloadSvg(current.entry));
  $('download-all').addEventListener('click', downloadAll);
  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey || e.target.closest?.('input, textarea, select')) return;
    const action = KEYS[e.key];
    if (!action) return;
    if (e.key.startsWith('Arrow') || e.key.startsWith('Page') || e.key === 'Escape') {
      if (!$('gallery').hidden && e.key !== 'Escape' && !e.key.startsWith('Page')) return;
    }
    e.preventDefault();
    action();
  });
  // Pan by dragging the picture.
  const viewport = $('viewport');
  let drag = null;
  viewport.addEventListener('pointerdown', (e) => {
    drag = { x: e.clientX, y: e.clientY, left: viewport.scrollLeft, top: viewport.scrollTop };
    viewport.classList.add('panning');
    viewport.setPointerCapture(e.pointerId);
  });
  viewport.addEventListener('pointermove', (e) => {
    if (!drag) return;
    viewport.scrollLeft = drag.left - (e.clientX - drag.x);
    viewport.scrollTop = drag.top - (e.clientY - drag.y);
  });
  viewport.addEventListener('pointerup', () => {
    drag = null;
    viewport.classList.remove('panning');
  });
  viewport.addEventListener('wheel', (e) => {
    if (!e.ctrlKey) return;
    e.preventDefault();
    setZoom(zoom * (e.deltaY < 0 ? 1.25 : 0.8));
  }, { passive: false });
  // Fit follows the window.
  new ResizeObserver(() => fitting && current && fit()).observe(viewport);
  // Files handed over by the system to the installed app.
  if ('launchQueue' in window) {
    window.launchQueue.setConsumer(async (launch) => {
      if (!launch.files?.length) return;
      openFiles(await Promise.all(launch.files.map((handle) => handle.getFile())));
    });
  }
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register(new URL('../service-worker.js', import.meta.url)).catch(() => {
      // Without it the viewer still works, online.
    });
  }
}

const src = params.get('src');
if (src) {
  const name = decodeURIComponent(new URL(src, location.href).pathname.split('/').pop() || 'picture');
  performance.mark('pict-open');
  fetch(src)
    .then((r) => {
      if (!r.ok) throw new Error(`cannot be fetched (${r.status} ${r.statusText})`);
      return r.arrayBuffer();
    })
    .then((b) => {
      pictures = [{ name, path: name, bytes: new Uint8Array(b), src }];
      return show(0);
    })
    .catch((error) => {
      showMessage(`${name}: ${error.message ?? error}`);
      settle({ ok: false, error: String(error.message ?? error) });
    });
}
