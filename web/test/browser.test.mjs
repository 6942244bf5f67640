// The page in headless Chromium: the bare view of every corpus picture
// against `pictconv render`, pixel by pixel within each picture's
// tolerance (test/tolerances.json says why a picture needs more than the
// default), and a file that is not a picture shows an error message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { corpusDir, corpusPictures, distDir, missing, pictconv, sourceDir, webDir } from './common.mjs';
import { PictureWriter, drawingPicture, patternGradientPicture, patternOutlinesPicture } from './picture.mjs';

const tolerances = JSON.parse(readFileSync(path.join(webDir, 'test', 'tolerances.json'), 'utf8'));

// The chromium on PATH.
function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', `command -v ${name}`]);
    if (r.status === 0) return r.stdout.toString().trim();
  }
  return null;
}

let puppeteer = null, PNG = null;
try {
  puppeteer = (await import('puppeteer-core')).default;
  PNG = (await import('pngjs')).PNG;
} catch {
  // Reported as the reason to skip below.
}
const chromium = findChromium();
const skip =
  missing({ corpus: false }) ?? (!chromium ? 'no chromium on PATH' : !puppeteer || !PNG ? 'puppeteer-core or pngjs not installed (npm ci in web/)' : false);

const types = { '.html': 'text/html', '.css': 'text/css', '.mjs': 'text/javascript', '.wasm': 'application/wasm' };
const NOT_A_PICTURE = Buffer.from('This is a text file, not a picture.\n'.repeat(30));

let server, base, browser, work;

before(async () => {
  if (skip) return;
  work = mkdtempSync(path.join(tmpdir(), 'pf-web-browser-'));
  // Besides the corpus: the project's sample picture, and one made here of
  // the drawing the corpus has little of.
  mkdirSync(path.join(work, 'extra'));
  copyFileSync(path.join(sourceDir, 'samples', 'sample.pict'), path.join(work, 'extra', 'sample.pict'));
  writeFileSync(path.join(work, 'extra', 'drawing.pict'), drawingPicture());
  // Pens of patterns and the pattern modes.
  writeFileSync(path.join(work, 'extra', 'pattern-outlines.pict'), patternOutlinesPicture());
  writeFileSync(path.join(work, 'extra', 'pattern-gradient.pict'), patternGradientPicture());
  // The built page under /, the corpus under /corpus/, and a file that is
  // not a picture; on the loopback address only.
  server = createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    const name = decodeURIComponent(url.pathname);
    let file = null;
    if (name === '/not-a-picture.pict') {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.end(NOT_A_PICTURE);
      return;
    }
    if (name.startsWith('/corpus/')) file = path.join(corpusDir, path.basename(name));
    else if (name.startsWith('/extra/')) file = path.join(work, 'extra', path.basename(name));
    else file = path.join(distDir, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
    if (!file.startsWith(distDir + path.sep) && !file.startsWith(corpusDir) && !file.startsWith(work)) file = null;
    if (!file || !existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': types[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--font-render-hinting=none'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args,
    userDataDir: path.join(work, 'profile'),
  });
});

after(async () => {
  await browser?.close();
  server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function openBare(src) {
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`${base}/index.html?src=${encodeURIComponent(src)}&view=bare`);
  await page.waitForFunction(() => document.documentElement.dataset.state, { timeout: 60000 });
  return { page, errors };
}

const SLACK = 24;
const near = (a, i, b, j) =>
  Math.abs(a[i] - b[j]) <= SLACK && Math.abs(a[i + 1] - b[j + 1]) <= SLACK && Math.abs(a[i + 2] - b[j + 2]) <= SLACK;

// The share of pixels of `a` whose channels differ from the same pixel of
// `b` by more than SLACK, and the share that match no pixel of `b` in the
// 3 x 3 square around it either (an antialiased edge, or an edge a pixel
// away, is not such a pixel).
function differing(a, b) {
  let plain = 0, far = 0;
  const { width, height } = a;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const i = 4 * (y * width + x);
      if (near(a.data, i, b.data, i)) continue;
      ++plain;
      let found = false;
      for (let dy = -1; dy <= 1 && !found; ++dy)
        for (let dx = -1; dx <= 1 && !found; ++dx) {
          const u = x + dx, v = y + dy;
          if (u >= 0 && v >= 0 && u < width && v < height && near(a.data, i, b.data, 4 * (v * width + u))) found = true;
        }
      if (!found) ++far;
    }
  return { plain: plain / (width * height), far: far / (width * height) };
}

test('the bare view paints every corpus picture as pictconv render does', { skip }, async (t) => {
  const report = [];
  const pictures = [
    ...['sample.pict', 'drawing.pict', 'pattern-outlines.pict', 'pattern-gradient.pict'].map((name) => ({ name, file: path.join(work, 'extra', name), url: `/extra/${name}` })),
    ...corpusPictures().map((name) => ({ name, file: path.join(corpusDir, name), url: `/corpus/${encodeURIComponent(name)}` })),
  ];
  if (pictures.length === 2) t.diagnostic(`no corpus in ${corpusDir}: only the sample and the made picture are compared`);
  for (const { name, file, url } of pictures) {
    await t.test(name, async () => {
      const out = path.join(work, name + '.png');
      const r = spawnSync(pictconv, ['render', file, '-o', out]);
      const { page, errors } = await openBare(url);
      try {
        const result = await page.evaluate(() => window.pictResult);
        if (r.status !== 0) {
          // What pictconv cannot paint the page cannot either.
          assert.equal(result.ok, false, `${name}: pictconv failed (${r.stderr}) but the page painted`);
          return;
        }
        assert.equal(result.ok, true, `${name}: ${result.error}`);
        assert.deepEqual(errors, []);
        const dataUrl = await page.evaluate(() => document.getElementById('page').toDataURL('image/png'));
        const gotBytes = Buffer.from(dataUrl.split(',')[1], 'base64');
        // PF_WEB_KEEP=DIR keeps both pages for a look.
        if (process.env.PF_WEB_KEEP) {
          writeFileSync(path.join(process.env.PF_WEB_KEEP, name + '.canvas.png'), gotBytes);
          writeFileSync(path.join(process.env.PF_WEB_KEEP, name + '.cairo.png'), readFileSync(out));
        }
        const got = PNG.sync.read(gotBytes);
        const want = PNG.sync.read(readFileSync(out));
        assert.deepEqual([got.width, got.height], [want.width, want.height], `${name}: page size`);
        // The canvas is at the page's origin, of the picture's size.
        const box = await page.evaluate(() => {
          const r = document.getElementById('page').getBoundingClientRect();
          return [r.left, r.top, r.width, r.height];
        });
        assert.deepEqual(box, [0, 0, want.width, want.height], `${name}: placement`);
        // Both ways: what the canvas has that pictconv's page lacks, and
        // the other way round.
        const one = differing(got, want), other = differing(want, got);
        const share = Math.max(one.far, other.far);
        const tolerance = tolerances.pictures[name] ?? tolerances.default;
        const allowed = tolerance.differing;
        if (tolerance.standIn)
          assert.ok(result.warnings.some((w) => w.includes(tolerance.standIn)),
            `${name}: no warning names the codec ${tolerance.standIn}: ${result.warnings.join('; ')}`);
        report.push(`${name} ${(100 * (1 - one.plain)).toFixed(2)}%/${(100 * (1 - share)).toFixed(2)}%`);
        assert.ok(share <= allowed, `${name}: ${(share * 100).toFixed(2)}% of the pixels differ, more than ${(allowed * 100).toFixed(2)}%`);
      } finally {
        await page.close();
      }
    });
  }
  t.diagnostic(`pixels agreeing with pictconv render (same pixel / within a pixel): ${report.join('; ')}`);
});

test('a file that is not a picture shows an error message', { skip }, async () => {
  const { page } = await openBare('/not-a-picture.pict');
  try {
    assert.equal(await page.evaluate(() => document.documentElement.dataset.state), 'failed');
    const message = await page.evaluate(() => {
      const m = document.getElementById('message');
      return m.hidden ? '' : m.textContent;
    });
    assert.match(message, /^not-a-picture\.pict: not a picture/);
    assert.equal(await page.evaluate(() => document.getElementById('page').hidden), true);
  } finally {
    await page.close();
  }
});

// A 40 x 50 picture of one unpacked 32-bit bitmap, cut one byte past the
// start of row 20: rows 0 to 19 are whole.
function cutBitmapPicture() {
  const w = new PictureWriter(40, 50);
  const data = [0, 0, 0, 0xff, ...PictureWriter.words(0x8000 | 160), ...PictureWriter.rect(0, 0, 40, 50)];
  data.push(...PictureWriter.words(0, 1, 0, 0, 0x48, 0, 0x48, 0, 16, 32, 3, 8, 0, 0, 0, 0, 0, 0));
  data.push(...PictureWriter.rect(0, 0, 40, 50), ...PictureWriter.rect(0, 0, 40, 50), 0, 0);
  let cut = 0;
  for (let y = 0; y < 50; ++y) {
    if (y === 20) cut = data.length + 1;
    for (let x = 0; x < 40; ++x) data.push(0, 4 * y, 5 * x, 90);
  }
  w.op(0x009a, data);
  const whole = w.build();
  // The bytes before the bitmap's data: the header, frame and opcodes the
  // writer puts ahead of it, and the opcode word.
  const before = whole.length - 2 - w.bytes.length + 2;
  return whole.slice(0, before + cut);
}

test('a picture whose data ends early shows what arrived, with a notice', { skip }, async () => {
  writeFileSync(path.join(work, 'extra', 'cut.pict'), cutBitmapPicture());
  // At scale 1 (the bare view): the rows above the cut are drawn, each of
  // its own colours; from the cut on the page is white.
  const { page: bare } = await openBare('/extra/cut.pict');
  try {
    const state = await bare.evaluate(() => {
      const c = document.getElementById('page');
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const row = (y) => Array.from(data.slice(4 * y * c.width, 4 * (y + 1) * c.width));
      return { result: window.pictResult, rows: [0, 19, 20, 49].map(row) };
    });
    assert.equal(state.result.ok, true);
    assert.equal(state.result.partial, 'the data ends in the bitmap at row 21 of 50');
    const white = (row) => row.every((v) => v === 255);
    assert.equal(white(state.rows[0]), false);
    assert.equal(white(state.rows[1]), false);
    assert.notDeepEqual(state.rows[0], state.rows[1]);
    assert.equal(white(state.rows[2]), true);
    assert.equal(white(state.rows[3]), true);
  } finally {
    await bare.close();
  }
  // Opened on the page, it says so beside the picture.
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 800, height: 600 });
    await page.goto(`${base}/index.html`);
    await (await page.$('#open')).uploadFile(path.join(work, 'extra', 'cut.pict'));
    await page.waitForFunction(() => document.documentElement.dataset.state, { timeout: 60000 });
    const notice = await page.evaluate(() => {
      const n = document.getElementById('partial');
      return n.hidden ? '' : n.textContent;
    });
    assert.equal(notice, 'cut.pict: partial: the data ends in the bitmap at row 21 of 50');
  } finally {
    await page.close();
  }
});

test('a picture opened on the page shows with its info, and zoom and fit scale it', { skip }, async () => {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 800, height: 600 });
    await page.goto(`${base}/index.html`);
    const file = path.join(work, 'extra', 'drawing.pict');
    const input = await page.$('#open');
    await input.uploadFile(file);
    await page.waitForFunction(() => document.documentElement.dataset.state, { timeout: 60000 });
    await page.waitForFunction(() => document.getElementById('info').dataset.ready, { timeout: 60000 });
    const state = await page.evaluate(() => ({
      result: window.pictResult,
      info: Object.fromEntries([...document.querySelectorAll('#info-text dd')].map((d) => [d.dataset.key, d.textContent])),
      table: [...document.querySelectorAll('#info-text table tr')].slice(1).map((tr) => [...tr.cells].map((c) => c.textContent)),
      download: document.getElementById('download').disabled,
      hint: document.getElementById('hint').hidden,
    }));
    assert.equal(state.result.ok, true);
    assert.deepEqual([state.result.width, state.result.height], [320, 240]);
    // The panel says what pictconv info says of the same file.
    const [info] = JSON.parse(spawnSync(pictconv, ['info', '--json', 'drawing.pict'], { cwd: path.join(work, 'extra') }).stdout.toString());
    const { left, top, right, bottom } = info.frame;
    assert.equal(state.info.pixels, `${right - left} × ${bottom - top} pixels`);
    assert.equal(state.info.frame, `${left}, ${top} to ${right}, ${bottom}`);
    assert.match(state.info.points, new RegExp(`^${info.points.width} × ${info.points.height} points`));
    assert.equal(state.info.resolution, `${info.resolution.x} dpi`);
    assert.equal(state.info.objects, String(info.objects));
    assert.equal(state.info.textRuns, String(info.textRuns));
    assert.equal(state.info.fonts, info.fonts.used.join(', '));
    assert.deepEqual(state.table.map((row) => [row[0], row[1], row[2], row[3]]),
      info.embedded.map((o) => [`#${o.index}`, o.class, `${o.width} × ${o.height}`, `${o.bitsPerPixel} bits`]));
    assert.equal(state.download, false);
    assert.equal(state.hint, true);
    const width = () => page.evaluate(() => document.getElementById('page').getBoundingClientRect().width);
    await page.click('#actual');
    assert.equal(await width(), 320);
    await page.click('#zoom-in');
    assert.equal(await width(), 640);
    // Fit: the whole picture fills the window's width or height, small as it is.
    await page.click('#fit');
    const room = await page.evaluate(() => {
      const v = document.getElementById('viewport');
      return Math.min((v.clientWidth - 32) / 320, (v.clientHeight - 32) / 240);
    });
    assert.ok(room > 1);
    assert.ok(Math.abs((await width()) - 320 * room) < 1, `fit: ${await width()} for ${320 * room}`);
  } finally {
    await page.close();
  }
});
