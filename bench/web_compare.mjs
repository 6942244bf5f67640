#!/usr/bin/env node
// The browser viewer against pictconv, in one run: open to painted in
// headless Chromium against `pictconv render` of the same picture, on a
// 32-bit 4000 x 4000 pixel map and a picture of 100,000 vector opcodes,
// both written here.
//
//   node bench/web_compare.mjs [--pictconv build/pictconv] [--rounds 3] [--small]
//
// Each round runs every measurement once, in turn; the table gives the
// medians and their ratios to pictconv's. Columns:
//   pictconv render   wall time of `pictconv render FILE -o OUT.png` (reading,
//                     painting and writing the PNG)
//   open → painted    the viewer, loaded already: from the file handed to the
//                     page's file input to the page painted, fitted and
//                     its report made
//   load → painted    the page opened with ?src=FILE: from navigation to the
//                     page painted (module loading and compiling included)
// Needs web/dist/ (scripts/build-web.sh), web/node_modules (npm ci in web/)
// and chromium. --small makes the pictures a quarter of the size.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';

const source = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const { values } = parseArgs({
  options: {
    pictconv: { type: 'string', default: path.join(source, 'build', 'pictconv') },
    rounds: { type: 'string', default: '3' },
    small: { type: 'boolean', default: false },
  },
});
const { chromiumMissing, launchChromium, serveDist } = await import(path.join(source, 'web', 'test', 'chromium.mjs'));
const { directPicture, vectorPicture } = await import(path.join(source, 'web', 'test', 'workloads.mjs'));
const { missing } = await import(path.join(source, 'web', 'test', 'common.mjs'));
const why = missing({ corpus: false, tool: false }) ?? chromiumMissing();
if (why) {
  console.error(`web_compare: ${why}`);
  process.exit(2);
}

const work = mkdtempSync(path.join(tmpdir(), 'pf-web-bench-'));
const side = values.small ? 2000 : 4000;
const opcodes = values.small ? 25000 : 100000;
const workloads = [
  { label: `32-bit ${side}x${side}`, file: path.join(work, 'direct32.pict'), make: () => directPicture(side, side) },
  { label: `${opcodes / 1000} k vector opcodes`, file: path.join(work, 'vector.pict'), make: () => vectorPicture(opcodes) },
];
for (const w of workloads) writeFileSync(w.file, w.make());

const extra = Object.fromEntries(workloads.map((w) => [`/bench/${path.basename(w.file)}`, w.file]));
const server = await serveDist(extra);
const browser = await launchChromium(path.join(work, 'profile'));

function render(file) {
  const started = process.hrtime.bigint();
  const r = spawnSync(values.pictconv, ['render', file, '-o', path.join(work, 'out.png')]);
  if (r.status !== 0) throw new Error(`pictconv render ${file}: ${r.stderr}`);
  return Number(process.hrtime.bigint() - started) / 1e9;
}

async function openToPainted(file) {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(`${server.base}/index.html`);
    await page.waitForFunction(() => document.documentElement.dataset.module === 'ready', { timeout: 120000 });
    const input = await page.$('#open');
    await input.uploadFile(file);
    await page.waitForFunction(() => document.documentElement.dataset.state, { timeout: 300000 });
    return page.evaluate(() => {
      if (!window.pictResult.ok) throw new Error(window.pictResult.error);
      return performance.measure('open', 'pict-open', 'pict-painted').duration / 1e3;
    });
  } finally {
    await page.close();
  }
}

async function loadToPainted(file) {
  const page = await browser.newPage();
  try {
    await page.setViewport({ width: 1280, height: 800 });
    await page.goto(`${server.base}/index.html?src=/bench/${path.basename(file)}`);
    await page.waitForFunction(() => document.documentElement.dataset.state, { timeout: 300000 });
    return page.evaluate(() => {
      if (!window.pictResult.ok) throw new Error(window.pictResult.error);
      return performance.getEntriesByName('pict-painted')[0].startTime / 1e3;
    });
  } finally {
    await page.close();
  }
}

const times = workloads.map(() => ({ render: [], open: [], load: [] }));
try {
  for (let round = 0; round < Number(values.rounds); ++round)
    for (const [i, w] of workloads.entries()) {
      times[i].render.push(render(w.file));
      times[i].open.push(await openToPainted(w.file));
      times[i].load.push(await loadToPainted(w.file));
    }
} finally {
  await browser.close();
  server.close();
  rmSync(work, { recursive: true, force: true });
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const rows = [['workload', 'pictconv render', 'open → painted', 'ratio', 'load → painted', 'ratio']];
for (const [i, w] of workloads.entries()) {
  const r = median(times[i].render), o = median(times[i].open), l = median(times[i].load);
  rows.push([w.label, `${r.toFixed(3)} s`, `${o.toFixed(3)} s`, `${(o / r).toFixed(2)}×`, `${l.toFixed(3)} s`, `${(l / r).toFixed(2)}×`]);
}
const widths = rows[0].map((_, c) => Math.max(...rows.map((r) => r[c].length)));
console.log(`medians of ${values.rounds} rounds; ratio = the viewer's time / pictconv render's (the target is at most 2×)`);
for (const r of rows) console.log(r.map((cell, c) => (c ? cell.padStart(widths[c]) : cell.padEnd(widths[c]))).join('  '));
