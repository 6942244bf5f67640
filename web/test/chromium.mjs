// Headless Chromium for the viewer's tests and benchmarks: where it is, how
// it is started (a fresh profile, no network of its own, no sandbox only
// for root), and a server of the built page on the loopback address.
import { spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { distDir } from './common.mjs';

export function findChromium() {
  for (const name of ['chromium', 'chromium-browser']) {
    const r = spawnSync('sh', ['-c', `command -v ${name}`]);
    if (r.status === 0) return r.stdout.toString().trim();
  }
  return null;
}

export let puppeteer = null;
export let PNG = null;
try {
  puppeteer = (await import('puppeteer-core')).default;
  PNG = (await import('pngjs')).PNG;
} catch {
  // Reported by chromiumMissing().
}

// Why the browser tests cannot run, or null.
export function chromiumMissing() {
  if (!findChromium()) return 'no chromium on PATH';
  if (!puppeteer || !PNG) return 'puppeteer-core or pngjs not installed (npm ci in web/)';
  return null;
}

export async function launchChromium(profile) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--font-render-hinting=none'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: findChromium(), headless: true, args, userDataDir: profile });
}

const TYPES = {
  '.html': 'text/html', '.css': 'text/css', '.mjs': 'text/javascript', '.js': 'text/javascript',
  '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.png': 'image/png', '.svg': 'image/svg+xml',
};

// Serves web/dist/ under / and `extra` (URL path → file) besides. With
// `server.offline = true` every request fails as if the network were gone.
export async function serveDist(extra = {}) {
  const server = createServer((req, res) => {
    if (server.offline) {
      req.socket.destroy();
      return;
    }
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    let file = extra[name];
    if (!file) {
      file = path.join(distDir, path.normalize(name === '/' ? '/index.html' : name).replace(/^(\.\.[/\\])+/, ''));
      if (!file.startsWith(distDir + path.sep)) file = null;
    }
    if (!file || !existsSync(file)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  server.offline = false;
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.base = `http://127.0.0.1:${server.address().port}`;
  return server;
}

// The share of pixels of two RGBA images of one size whose channels differ
// by more than `slack` from every pixel of the other in the 3 x 3 square
// around them (so that an antialiased edge, or one a pixel away, counts
// as agreeing), the larger of both ways.
export function farPixels(a, b, slack = 24) {
  const near = (p, i, q, j) =>
    Math.abs(p[i] - q[j]) <= slack && Math.abs(p[i + 1] - q[j + 1]) <= slack && Math.abs(p[i + 2] - q[j + 2]) <= slack;
  const oneWay = (p, q) => {
    let far = 0;
    const { width, height } = p;
    for (let y = 0; y < height; ++y)
      for (let x = 0; x < width; ++x) {
        const i = 4 * (y * width + x);
        let found = false;
        for (let dy = -1; dy <= 1 && !found; ++dy)
          for (let dx = -1; dx <= 1 && !found; ++dx) {
            const u = x + dx, v = y + dy;
            if (u >= 0 && v >= 0 && u < width && v < height && near(p.data, i, q.data, 4 * (v * width + u))) found = true;
          }
        if (!found) ++far;
      }
    return far / (width * height);
  };
  return Math.max(oneWay(a, b), oneWay(b, a));
}
