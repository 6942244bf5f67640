// The viewer page: open or drop a picture, see it painted on a canvas with
// zoom, pan and fit, download it as PNG, and read what `info` says of it.
// `?src=URL` shows the picture at URL; `&view=bare` shows it alone at scale
// 1, at the page's origin, on a page of its size (the test view).
import { loadModule, pictureInfo } from './module.mjs';
import { paintPicture } from './view.mjs';

const params = new URLSearchParams(location.search);
const bare = params.get('view') === 'bare';
const $ = (id) => document.getElementById(id);
const canvas = $('page');
let zoom = 1;
let current = null; // { name, canvas }

if (bare) document.body.classList.add('bare');
const ready = loadModule(new URL('../', import.meta.url));

// What the tests read: the state ('painted' or 'failed') on the root
// element, and the outcome in window.pictResult.
function settle(result) {
  window.pictResult = result;
  document.documentElement.dataset.state = result.ok ? 'painted' : 'failed';
}

function showMessage(text) {
  $('notes').hidden = true;
  $('partial').hidden = true;
  $('message').textContent = text;
  $('message').hidden = !text;
}

async function show(name, bytes) {
  showMessage('');
  $('hint').hidden = true;
  const m = await ready;
  const result = await paintPicture(m, bytes, { scale: 1, makeCanvas: makeCanvas });
  if (!result.ok) {
    canvas.hidden = true;
    current = null;
    $('download').disabled = true;
    showMessage(`${name}: ${result.error}`);
    settle({ ok: false, error: result.error });
    return;
  }
  canvas.width = result.canvas.width;
  canvas.height = result.canvas.height;
  canvas.getContext('2d').drawImage(result.canvas, 0, 0);
  canvas.hidden = false;
  current = { name, canvas };
  $('download').disabled = false;
  $('info-toggle').disabled = false;
  const warnings = $('warnings');
  warnings.replaceChildren(...result.warnings.map((w) => Object.assign(document.createElement('li'), { textContent: w })));
  $('notes').textContent = result.warnings.join(' · ');
  $('notes').hidden = bare || result.warnings.length === 0;
  // A page the picture could not be drawn whole on says so, beside it.
  $('partial').textContent = result.partial ? `${name}: partial: ${result.partial}` : '';
  $('partial').hidden = bare || !result.partial;
  if (!bare) {
    const info = pictureInfo(m, name);
    $('info-text').textContent = info.text ?? info.error;
    fit();
  }
  settle({ ok: true, width: canvas.width, height: canvas.height, warnings: result.warnings, partial: result.partial });
}

function makeCanvas(width, height) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

function setZoom(z) {
  zoom = Math.min(32, Math.max(1 / 32, z));
  canvas.style.width = `${canvas.width * zoom}px`;
  canvas.style.height = `${canvas.height * zoom}px`;
  canvas.classList.toggle('pixelated', zoom > 1);
  $('zoom').textContent = `${Math.round(zoom * 100)}%`;
}

function fit() {
  if (!current) return;
  const box = $('viewport').getBoundingClientRect();
  const z = Math.min((box.width - 32) / canvas.width, (box.height - 32) / canvas.height);
  setZoom(Math.min(1, z > 0 ? z : 1));
}

async function openFile(file) {
  try {
    await show(file.name, new Uint8Array(await file.arrayBuffer()));
  } catch (error) {
    showMessage(`${file.name}: ${error.message ?? error}`);
    settle({ ok: false, error: String(error.message ?? error) });
  }
}

if (!bare) {
  $('open').addEventListener('change', (e) => e.target.files[0] && openFile(e.target.files[0]));
  const stage = $('stage');
  stage.addEventListener('dragover', (e) => {
    e.preventDefault();
    stage.classList.add('dragging');
  });
  stage.addEventListener('dragleave', () => stage.classList.remove('dragging'));
  stage.addEventListener('drop', (e) => {
    e.preventDefault();
    stage.classList.remove('dragging');
    const file = e.dataTransfer.files[0];
    if (file) openFile(file);
  });
  $('zoom-in').addEventListener('click', () => setZoom(zoom * 2));
  $('zoom-out').addEventListener('click', () => setZoom(zoom / 2));
  $('actual').addEventListener('click', () => setZoom(1));
  $('fit').addEventListener('click', fit);
  $('info-toggle').addEventListener('click', () => ($('info').hidden = !$('info').hidden));
  $('download').addEventListener('click', () => {
    if (!current) return;
    canvas.toBlob((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = current.name.replace(/\.[^.]*$/, '') + '.png';
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 1000);
    }, 'image/png');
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
}

const src = params.get('src');
if (src) {
  const name = decodeURIComponent(new URL(src, location.href).pathname.split('/').pop() || 'picture');
  fetch(src)
    .then((r) => {
      if (!r.ok) throw new Error(`cannot be fetched (${r.status} ${r.statusText})`);
      return r.arrayBuffer();
    })
    .then((b) => show(name, new Uint8Array(b)))
    .catch((error) => {
      showMessage(`${name}: ${error.message ?? error}`);
      settle({ ok: false, error: String(error.message ?? error) });
    });
}
