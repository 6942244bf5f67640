// The module's SVG: each image's PNG, written by the module's own writer
// (stored deflate, no zlib), decodes with an independent decoder (pngjs) to
// the pixels pictconv paints. (carte.pict's SVG against pictconv's is in
// npm.test.mjs.)
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { loadModule, pictureSvg } from '../src/module.mjs';
import { missing, pictconv } from './common.mjs';
import { directPicture } from './workloads.mjs';

const skip = missing({ corpus: false }) ?? false;
let PNG = null;
try {
  PNG = (await import('pngjs')).PNG;
} catch {
  // The test that needs it says so.
}

test('an image of the SVG decodes to the pixels pictconv paints, across several stored blocks', { skip: skip || (!PNG && 'pngjs not installed (npm ci in web/)') }, async () => {
  const m = await loadModule();
  const work = mkdtempSync(path.join(tmpdir(), 'pf-web-svg-'));
  try {
    // Sizes whose rows fill the blocks unevenly, one with a single block.
    for (const [width, height] of [[211, 157], [100, 60]]) {
      const bytes = directPicture(width, height);
      const svg = pictureSvg(m, bytes);
      assert.ok(!svg.error, svg.error);
      const images = [...svg.text.matchAll(/href="data:image\/png;base64,([^"]+)"/g)];
      assert.equal(images.length, 1, `${width} x ${height}: one <image>`);
      const got = PNG.sync.read(Buffer.from(images[0][1], 'base64'));
      const file = path.join(work, `direct-${width}.pict`), out = path.join(work, `direct-${width}.png`);
      writeFileSync(file, bytes);
      const r = spawnSync(pictconv, ['render', file, '-o', out]);
      assert.equal(r.status, 0, String(r.stderr));
      const want = PNG.sync.read(readFileSync(out));
      assert.deepEqual([got.width, got.height], [want.width, want.height]);
      let differ = 0;
      for (let i = 0; i < got.data.length; i += 4)
        for (let c = 0; c < 3; ++c) if (got.data[i + c] !== want.data[i + c]) ++differ;
      assert.equal(differ, 0, `${width} x ${height}: channels that differ from pictconv's page`);
    }
    // What the module refuses, it says.
    assert.match(pictureSvg(m, new TextEncoder().encode('not a picture'.repeat(60))).error, /signature|picture/);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
