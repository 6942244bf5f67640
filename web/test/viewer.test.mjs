// The viewer as an app, in headless Chromium: the service worker and
// offline use, zoom painted at its scale, the keys, the gallery of many
// files with its downloads, and the layout at a wide and a narrow window.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { missing, pictconv, sourceDir } from './common.mjs';
import { chromiumMissing, farPixels, launchChromium, PNG, serveDist } from './chromium.mjs';
import { drawingPicture, PictureWriter } from './picture.mjs';

let unzipSync = null;
try {
  ({ unzipSync } = await import('fflate'));
} catch {
  // Reported as the reason to skip below.
}
const skip = missing({ corpus: false }) ?? chromiumMissing() ?? (!unzipSync ? 'fflate not installed (npm ci in web/)' : false);

const { words, rect } = PictureWriter;

// Lines, frames and curves without text (whose glyphs vary with the fonts
// installed), for comparing a zoomed page with pictconv's at that scale.
function shapesPicture() {
  const p = new PictureWriter(120, 90);
  p.foreColor(20, 60, 200).op(0x0051, rect(5, 5, 60, 45));
  p.foreColor(0, 0, 0).op(0x0050, rect(5, 5, 60, 45));
  p.op(0x0007, words(2, 2)).op(0x0020, words(50, 10, 85, 115));
  p.op(0x0007, words(1, 1)).op(0x0030, rect(70, 10, 112, 40));
  p.foreColor(200, 40, 40).op(0x0061, [...rect(65, 45, 115, 85), ...words(30, 200)]);
  return p.build();
}

let work, server, browser;
const extra = {};

before(async () => {
  if (skip) return;
  work = mkdtempSync(path.join(tmpdir(), 'pf-web-viewer-'));
  const files = path.join(work, 'files');
  mkdirSync(files);
  // A picture with no extension (as Mac files often are), one with an
  // upper-case one, and a file that is not a picture.
  writeFileSync(path.join(files, 'drawing.pict'), drawingPicture());
  copyFileSync(path.join(sourceDir, 'samples', 'sample.pict'), path.join(files, 'Sample'));
  writeFileSync(path.join(files, 'shapes.PCT'), shapesPicture());
  writeFileSync(path.join(files, 'notes.txt'), 'Not a picture.\n'.repeat(50));
  // A long strip, whose zoom meets the cap on a canvas's side.
  const strip = new PictureWriter(12000, 100);
  strip.foreColor(0, 0, 0).op(0x0020, words(10, 0, 90, 12000));
  writeFileSync(path.join(work, 'strip.pict'), strip.build());
  extra['/strip.pict'] = path.join(work, 'strip.pict');
  // A picture cut short in its drawing, kept apart from the others.
  writeFileSync(path.join(work, 'cut.pict'), drawingPicture().subarray(0, 760));
  for (const name of readdirSync(files)) extra[`/files/${name}`] = path.join(files, name);
  server = await serveDist(extra);
  browser = await launchChromium(path.join(work, 'profile'));
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

const file = (name) => path.join(work, 'files', name);

async function newPage(width = 1280, height = 800) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.setViewport({ width, height });
  page.errors = errors;
  return page;
}

const settled = (page) => page.waitForFunction(() => document.documentElement.dataset.state, { timeout: 60000 });
const clearState = (page) => page.evaluate(() => delete document.documentElement.dataset.state);

async function upload(page, selector, ...paths) {
  await clearState(page);
  const input = await page.$(selector);
  await input.uploadFile(...paths);
}

const pageBox = (page) => page.evaluate(() => {
  const c = document.getElementById('page').getBoundingClientRect();
  const v = document.getElementById('viewport').getBoundingClientRect();
  return { canvas: [c.left, c.top, c.width, c.height], viewport: [v.left, v.top, v.width, v.height],
    pixels: [document.getElementById('page').width, document.getElementById('page').height] };
});

test('the service worker serves the viewer offline, and a picture still opens', { skip }, async () => {
  const page = await newPage();
  try {
    await page.goto(`${server.base}/index.html`);
    await page.evaluate(() => navigator.serviceWorker.ready);
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.module === 'ready', { timeout: 60000 });
    assert.ok(await page.evaluate(() => !!navigator.serviceWorker.controller), 'no service worker controls the page after a reload');
    // Chromium finds nothing that keeps the app from being installed.
    const cdp = await page.createCDPSession();
    const { errors } = await cdp.send('Page.getAppManifest');
    assert.deepEqual(errors, []);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    // The network gone, for the page and the server alike.
    server.offline = true;
    await page.setOfflineMode(true);
    try {
      await page.reload();
      await page.waitForFunction(() => document.documentElement.dataset.module === 'ready', { timeout: 60000 });
      assert.equal(await page.evaluate(() => !!document.getElementById('toolbar')), true);
      await upload(page, '#open', file('drawing.pict'));
      await settled(page);
      const result = await page.evaluate(() => window.pictResult);
      assert.equal(result.ok, true, result.error);
      assert.deepEqual([result.width, result.height], [320, 240]);
    } finally {
      server.offline = false;
      await page.setOfflineMode(false);
    }
    assert.deepEqual(page.errors, []);
    // The manifest makes the app installable and hands it PICT files.
    const manifest = await (await fetch(`${server.base}/manifest.webmanifest`)).json();
    assert.deepEqual(manifest.file_handlers[0].accept, { 'image/x-pict': ['.pict', '.pct', '.pic'] });
    assert.ok(manifest.launch_handler.client_mode);
    for (const icon of manifest.icons) assert.equal((await fetch(new URL(icon.src, `${server.base}/`))).status, 200, icon.src);
  } finally {
    await page.close();
  }
});

test('zoom paints the picture again at its scale, as pictconv does at that scale', { skip }, async () => {
  const page = await newPage();
  try {
    await page.goto(`${server.base}/index.html?src=${encodeURIComponent('/files/shapes.PCT')}&zoom=4`);
    await settled(page);
    const result = await page.evaluate(() => window.pictResult);
    assert.equal(result.ok, true, result.error);
    const box = await pageBox(page);
    assert.ok(box.pixels[0] >= 3.9 * result.width, `a canvas ${box.pixels[0]} wide for a page ${result.width} wide`);
    assert.equal(box.canvas[2], 4 * result.width);
    // The address and the title name the picture and the zoom.
    const where = await page.evaluate(() => ({ url: location.href, title: document.title }));
    assert.equal(new URL(where.url).searchParams.get('zoom'), '4');
    assert.equal(new URL(where.url).searchParams.get('src'), '/files/shapes.PCT');
    assert.match(where.title, /^shapes\.PCT/);
    // Lines and curves are as sharp as pictconv's page at scale 4.
    const out = path.join(work, 'shapes4.png');
    const r = spawnSync(pictconv, ['render', file('shapes.PCT'), '--scale', '4', '-o', out]);
    assert.equal(r.status, 0, String(r.stderr));
    const want = PNG.sync.read(readFileSync(out));
    const dataUrl = await page.evaluate(() => document.getElementById('page').toDataURL('image/png'));
    const got = PNG.sync.read(Buffer.from(dataUrl.split(',')[1], 'base64'));
    assert.deepEqual([got.width, got.height], [want.width, want.height]);
    const share = farPixels(got, want);
    assert.ok(share <= 0.005, `${(share * 100).toFixed(2)}% of the pixels differ from pictconv's at scale 4`);
    // Past the cap of 16,384 pixels on a side, the largest canvas within it
    // is enlarged.
    await clearState(page);
    await page.goto(`${server.base}/index.html?src=/strip.pict&zoom=4`);
    await settled(page);
    const strip = await pageBox(page);
    assert.deepEqual(strip.pixels, [16384, Math.ceil((100 * 16384) / 12000)]);
    assert.equal(strip.canvas[2], 48000);
    assert.equal(await page.evaluate(() => document.getElementById('page').classList.contains('pixelated')), true);
  } finally {
    await page.close();
  }
});

test('the keys zoom, fit, pan and step through the pictures', { skip }, async () => {
  const page = await newPage(1280, 800);
  try {
    await page.goto(`${server.base}/index.html`);
    await upload(page, '#open', file('drawing.pict'), file('Sample'), file('shapes.PCT'));
    await page.waitForFunction(() => document.getElementById('gallery').dataset.thumbnails === '3', { timeout: 60000 });
    await clearState(page);
    await page.keyboard.press('PageDown');
    await settled(page);
    const name = () => page.evaluate(() => document.getElementById('title').textContent);
    assert.equal(await name(), 'drawing.pict');
    const width = async () => (await pageBox(page)).canvas[2];
    // Fit enlarges the small picture to the window.
    const room = await page.evaluate(() => {
      const v = document.getElementById('viewport');
      return Math.min((v.clientWidth - 32) / 320, (v.clientHeight - 32) / 240);
    });
    assert.ok(Math.abs((await width()) - 320 * room) < 1);
    await page.keyboard.press('0');
    assert.equal(await width(), 320);
    await page.keyboard.press('+');
    assert.equal(await width(), 640);
    await page.waitForFunction(() => document.getElementById('page').width === 640, { timeout: 30000 });
    await page.keyboard.press('-');
    assert.equal(await width(), 320);
    await page.keyboard.press('+');
    await page.keyboard.press('+');
    await page.keyboard.press('+');
    assert.equal(await width(), 2560);
    const scroll = () => page.evaluate(() => [document.getElementById('viewport').scrollLeft, document.getElementById('viewport').scrollTop]);
    const [x0, y0] = await scroll();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    await page.waitForFunction((x, y) => {
      const v = document.getElementById('viewport');
      return v.scrollLeft > x && v.scrollTop > y;
    }, { timeout: 5000 }, x0, y0);
    await page.keyboard.press('f');
    assert.ok(Math.abs((await width()) - 320 * room) < 1);
    // Next and previous, round the list.
    await clearState(page);
    await page.keyboard.press('n');
    await settled(page);
    assert.equal(await name(), 'Sample');
    await clearState(page);
    await page.keyboard.press('p');
    await page.keyboard.press('p');
    await page.waitForFunction(() => document.getElementById('title').textContent === 'shapes.PCT', { timeout: 30000 });
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('gallery').hidden), false);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
});

// Waits for a file to appear whole in a download folder.
async function downloaded(folder, name) {
  const at = path.join(folder, name);
  for (let i = 0; i < 300; ++i) {
    if (existsSync(at) && !readdirSync(folder).some((f) => f.endsWith('.crdownload'))) return readFileSync(at);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`${name} was not downloaded (${readdirSync(folder).join(', ')})`);
}

test('several files show as a gallery; a click opens one; downloads take the pictures\' names', { skip }, async () => {
  const page = await newPage();
  const downloads = mkdtempSync(path.join(work, 'downloads-'));
  try {
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
    await page.goto(`${server.base}/index.html`);
    await upload(page, '#open', file('drawing.pict'), file('notes.txt'), file('Sample'), file('shapes.PCT'));
    await page.waitForFunction(() => document.getElementById('gallery').dataset.thumbnails === '4', { timeout: 60000 });
    const items = await page.evaluate(() => [...document.querySelectorAll('#thumbs li')].map((li) => {
      const c = li.querySelector('canvas');
      return { name: li.querySelector('.name').textContent, state: li.dataset.state, size: c ? [c.width, c.height] : null };
    }));
    // Sorted by name, each a thumbnail of at most 160 pixels, or why not.
    assert.deepEqual(items.map((i) => [i.name, i.state]),
      [['drawing.pict', 'painted'], ['notes.txt', 'failed'], ['Sample', 'painted'], ['shapes.PCT', 'painted']]);
    assert.deepEqual(items[0].size, [160, 120]);
    assert.deepEqual(items[3].size, [120, 90]);
    // A click on a thumbnail opens its picture.
    await clearState(page);
    await page.click('#thumbs li:nth-child(3) .open');
    await settled(page);
    assert.equal(await page.evaluate(() => document.title), 'Sample – pictfilter viewer');
    assert.equal(await page.evaluate(() => decodeURIComponent(location.hash.slice(1))), 'Sample');
    // Its PNG download is named after it even when another picture is
    // opened before the PNG is made.
    await page.evaluate(() => {
      document.getElementById('download').click();
      document.querySelector('#thumbs li:nth-child(1) .open').click();
    });
    const png = PNG.sync.read(await downloaded(downloads, 'Sample.png'));
    assert.deepEqual([png.width, png.height], [320, 240]);
    // Its SVG download is the module's SVG writer's document of it, as a
    // module loaded here apart makes it, with the text measured the same way.
    await page.waitForFunction(() => document.title.startsWith('drawing.pict') && !document.getElementById('download-svg').disabled);
    await page.evaluate(() => document.getElementById('download-svg').click());
    const svg = (await downloaded(downloads, 'drawing.svg')).toString('utf8');
    const want = await page.evaluate(async () => {
      const { loadModule, pictureSvg } = await import('./src/module.mjs');
      const { textMeasure } = await import('./src/player.mjs');
      const m = await loadModule(new URL('./', location.href));
      const bytes = new Uint8Array(await (await fetch('/files/drawing.pict')).arrayBuffer());
      const makeCanvas = (w, h) => Object.assign(document.createElement('canvas'), { width: w, height: h });
      return pictureSvg(m, bytes, { measure: textMeasure(makeCanvas) }).text;
    });
    assert.ok(svg.startsWith('<?xml') && svg.includes('<svg'), 'an SVG document');
    assert.equal(svg, want);
    await page.keyboard.press('Escape');
    await page.click('#download-all');
    const zip = unzipSync(new Uint8Array(await downloaded(downloads, 'pictures.zip')));
    assert.deepEqual(Object.keys(zip).sort(), ['Sample.png', 'drawing.png', 'shapes.png']);
    // Each PNG of the ZIP is the picture at 1:1, as pictconv paints it.
    for (const [entry, source] of [['drawing.png', 'drawing.pict'], ['shapes.png', 'shapes.PCT']]) {
      const out = path.join(work, `${entry}.cairo.png`);
      assert.equal(spawnSync(pictconv, ['render', file(source), '-o', out]).status, 0);
      const want = PNG.sync.read(readFileSync(out));
      const got = PNG.sync.read(Buffer.from(zip[entry]));
      assert.deepEqual([got.width, got.height], [want.width, want.height], entry);
      assert.ok(farPixels(got, want) <= 0.02, entry);
    }
    assert.match(await page.evaluate(() => document.getElementById('notes').textContent), /notes\.txt: not a picture/);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
});

test('a folder opens its pictures, whatever their names, and passes over other files', { skip }, async () => {
  const page = await newPage();
  try {
    await page.goto(`${server.base}/index.html`);
    await upload(page, '#open-folder', path.join(work, 'files'));
    await page.waitForFunction(() => document.getElementById('gallery').dataset.thumbnails, { timeout: 60000 });
    const state = await page.evaluate(() => ({
      names: [...document.querySelectorAll('#thumbs .name')].map((n) => n.textContent),
      status: document.getElementById('gallery-status').textContent,
    }));
    assert.deepEqual(state.names, ['files/drawing.pict', 'files/Sample', 'files/shapes.PCT']);
    assert.match(state.status, /^3 pictures \(1 other files? passed over\)/);
  } finally {
    await page.close();
  }
});

test('files dropped on the page show as a gallery, and one dropped alone opens', { skip }, async () => {
  const page = await newPage();
  try {
    await page.goto(`${server.base}/index.html`);
    const drop = (files) => page.evaluate(async (files) => {
      const data = new DataTransfer();
      for (const [name, url] of files) data.items.add(new File([await (await fetch(url)).arrayBuffer()], name));
      document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, files);
    await drop([['shapes.PCT', '/files/shapes.PCT'], ['Sample', '/files/Sample']]);
    await page.waitForFunction(() => document.getElementById('gallery').dataset.thumbnails === '2', { timeout: 60000 });
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#thumbs .name')].map((n) => n.textContent)), ['Sample', 'shapes.PCT']);
    await clearState(page);
    await drop([['drawing.pict', '/files/drawing.pict']]);
    await settled(page);
    assert.equal(await page.evaluate(() => document.getElementById('gallery').hidden), true);
    assert.deepEqual(await page.evaluate(() => [window.pictResult.width, document.title]), [320, 'drawing.pict – pictfilter viewer']);
  } finally {
    await page.close();
  }
});

test('files the system hands the installed app, and a folder chosen through the File System Access API, open', { skip }, async () => {
  const page = await newPage();
  try {
    // Chromium offers neither in a page that is not installed, nor without
    // a user: both are played here as the browser would play them.
    await page.evaluateOnNewDocument(() => {
      const fileHandle = (name, url) => ({ kind: 'file', name, getFile: async () => new File([await (await fetch(url)).arrayBuffer()], name) });
      Object.defineProperty(window, 'launchQueue', { value: { setConsumer: (consumer) => (window.launchConsumer = consumer) } });
      Object.defineProperty(window, 'showDirectoryPicker', { value: async () => ({
        kind: 'directory',
        async *values() {
          yield fileHandle('notes.txt', '/files/notes.txt');
          yield { kind: 'directory', async *values() { yield fileHandle('Sample', '/files/Sample'); } };
          yield fileHandle('drawing.pict', '/files/drawing.pict');
        },
      }) });
      window.fileHandle = fileHandle;
    });
    await page.goto(`${server.base}/index.html`);
    await page.waitForFunction(() => typeof window.launchConsumer === 'function', { timeout: 30000 });
    await page.evaluate(() => window.launchConsumer({ files: [window.fileHandle('shapes.PCT', '/files/shapes.PCT')] }));
    await settled(page);
    assert.equal(await page.evaluate(() => document.title), 'shapes.PCT – pictfilter viewer');
    await page.click('#open-folder-label');
    await page.waitForFunction(() => document.getElementById('gallery').dataset.thumbnails === '2', { timeout: 60000 });
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#thumbs .name')].map((n) => n.textContent)), ['drawing.pict', 'Sample']);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
  }
});

// The controls of the toolbar that show, each within the window.
async function controlsOutside(page) {
  return page.evaluate(() => {
    const out = [];
    for (const el of document.querySelectorAll('#toolbar button, #toolbar label, #toolbar #zoom')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue; // not shown
      if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) out.push(el.id || el.textContent.trim());
    }
    return out;
  });
}

// The box of the screenshot's pixels inside the picture's area that differ
// from the stage's grey: the page as painted, wherever it landed.
function paintedBox(shot, [left, top, width, height]) {
  let x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
  for (let y = Math.ceil(top); y < top + height; ++y)
    for (let x = Math.ceil(left); x < left + width; ++x) {
      const i = 4 * (y * shot.width + x);
      if (Math.abs(shot.data[i] - 0xe8) + Math.abs(shot.data[i + 1] - 0xe8) + Math.abs(shot.data[i + 2] - 0xe8) < 40) continue;
      x0 = Math.min(x0, x);
      y0 = Math.min(y0, y);
      x1 = Math.max(x1, x);
      y1 = Math.max(y1, y);
    }
  return [x0, y0, x1 + 1, y1 + 1];
}

test('at 1280 and 600 pixels wide every control is within the window and the picture is centred', { skip }, async (t) => {
  for (const [width, height] of [[1280, 800], [600, 700]]) {
    await t.test(`${width} x ${height}`, async () => {
      const page = await newPage(width, height);
      try {
        await page.goto(`${server.base}/index.html`);
        await upload(page, '#open', file('Sample'));
        await settled(page);
        assert.deepEqual(await controlsOutside(page), []);
        const menu = await page.evaluate(() => getComputedStyle(document.getElementById('menu')).display !== 'none');
        assert.equal(menu, width <= 600, 'the menu shows in a narrow window only');
        if (menu) {
          await page.click('#menu');
          assert.deepEqual(await controlsOutside(page), [], 'with the menu open');
          assert.equal(await page.evaluate(() => document.getElementById('download').getBoundingClientRect().width > 0), true);
          await page.click('#menu');
        }
        // The page painted in the middle of the stage, as the screenshot shows it.
        const box = await pageBox(page);
        const shot = PNG.sync.read(Buffer.from(await page.screenshot({ encoding: 'base64' }), 'base64'));
        const [x0, y0, x1, y1] = paintedBox(shot, box.viewport);
        const [vl, vt, vw, vh] = box.viewport;
        assert.ok(x1 > x0 && y1 > y0, 'nothing painted');
        assert.ok(Math.abs((x0 + x1) / 2 - (vl + vw / 2)) <= 3, `page ${x0}..${x1} across a stage ${vl}..${vl + vw}`);
        assert.ok(Math.abs((y0 + y1) / 2 - (vt + vh / 2)) <= 3, `page ${y0}..${y1} down a stage ${vt}..${vt + vh}`);
        // The info panel takes its own room: it covers no part of the picture,
        // which is fitted again into what is left.
        await page.click(width <= 600 ? '#menu' : '#info-toggle');
        if (width <= 600) await page.click('#info-toggle');
        await page.waitForFunction((before) => document.getElementById('page').getBoundingClientRect().width !== before,
          { timeout: 5000 }, box.canvas[2]);
        const after = await page.evaluate(() => {
          const c = document.getElementById('page').getBoundingClientRect(), a = document.getElementById('info').getBoundingClientRect();
          return { overlap: c.left < a.right && a.left < c.right && c.top < a.bottom && a.top < c.bottom, shown: a.width > 0 };
        });
        assert.deepEqual(after, { overlap: false, shown: true });
        assert.deepEqual(page.errors, []);
      } finally {
        await page.close();
      }
    });
  }
});

test('a picture drawn only in part shows with a notice that says so', { skip }, async () => {
  const page = await newPage();
  try {
    await page.goto(`${server.base}/index.html`);
    await upload(page, '#open', path.join(work, 'cut.pict'));
    await settled(page);
    const state = await page.evaluate(() => ({
      result: window.pictResult,
      partial: document.getElementById('partial').hidden ? null : document.getElementById('partial').textContent,
      title: document.title,
    }));
    assert.equal(state.result.ok, true, state.result.error);
    assert.ok(state.result.partial, 'the result says why the page is partial');
    assert.equal(state.partial, `cut.pict: partial: ${state.result.partial}`);
    assert.match(state.title, /^cut\.pict/);
  } finally {
    await page.close();
  }
});
