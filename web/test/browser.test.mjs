// The page in headless Chromium: the bare view of every corpus picture
// against `pictconv render`, pixel by pixel within each picture's
// tolerance (test/tolerances.json says why a picture needs more than the
// default), and a file that is not a picture shows an error message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { corpusDir, corpusPictures, distDir, missing, pictconv, webDir } from './common.mjs';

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
  missing() ?? (!chromium ? 'no chromium on PATH' : !puppeteer || !PNG ? 'puppeteer-core or pngjs not installed (npm ci in web/)' : false);

const types = { '.html': 'text/html', '.css': 'text/css', '.mjs': 'text/javascript', '.wasm': 'application/wasm' };
const NOT_A_PICTURE = Buffer.from('This is a text file, not a picture.\n'.repeat(30));

let server, base, browser, work;

before(async () => {
  if (skip) return;
  work = mkdtempSync(path.join(tmpdir(), 'pf-web-browser-'));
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
    else file = path.join(distDir, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
    if (!file.startsWith(distDir) && !file.startsWith(corpusDir)) file = null;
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

// The share of pixels whose channels differ by more than `slack`.
function differing(a, b, slack = 24) {
  let n = 0;
  for (let i = 0; i < a.data.length; i += 4)
    if (Math.abs(a.data[i] - b.data[i]) > slack || Math.abs(a.data[i + 1] - b.data[i + 1]) > slack ||
        Math.abs(a.data[i + 2] - b.data[i + 2]) > slack)
      ++n;
  return n / (a.width * a.height);
}

test('the bare view paints every corpus picture as pictconv render does', { skip }, async (t) => {
  const report = [];
  for (const name of corpusPictures()) {
    await t.test(name, async () => {
      const out = path.join(work, name + '.png');
      const r = spawnSync(pictconv, ['render', path.join(corpusDir, name), '-o', out]);
      const { page, errors } = await openBare(`/corpus/${encodeURIComponent(name)}`);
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
        const share = differing(got, want);
        const tolerance = tolerances.pictures[name] ?? tolerances.default;
        const allowed = tolerance.differing;
        if (tolerance.standIn)
          assert.ok(result.warnings.some((w) => w.includes(tolerance.standIn)),
            `${name}: no warning names the codec ${tolerance.standIn}: ${result.warnings.join('; ')}`);
        report.push(`${name} ${(100 * (1 - share)).toFixed(2)}% (${want.width}x${want.height})`);
        assert.ok(share <= allowed, `${name}: ${(share * 100).toFixed(2)}% of the pixels differ, more than ${(allowed * 100).toFixed(2)}%`);
      } finally {
        await page.close();
      }
    });
  }
  t.diagnostic(`pixels agreeing with pictconv render: ${report.join('; ')}`);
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
