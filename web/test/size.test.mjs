// What a browser downloads for the viewer: the page, the module and the
// scripts come to at most 300 KB gzip.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import path from 'node:path';
import { distDir, missing } from './common.mjs';

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = path.join(dir, name);
    return statSync(p).isDirectory() ? files(p) : [p];
  });
}

test('the page, the module and the scripts fit 300 KB gzip', { skip: missing({ corpus: false, tool: false }) ?? false }, (t) => {
  const all = files(distDir);
  for (const needed of ['index.html', 'viewer.css', 'pictweb.mjs', 'pictweb.wasm', 'src/page.mjs', 'src/player.mjs', 'src/list-constants.mjs'])
    assert.ok(all.includes(path.join(distDir, needed)), `dist/ lacks ${needed}`);
  const gzipped = all.reduce((sum, f) => sum + gzipSync(readFileSync(f), { level: 9 }).length, 0);
  t.diagnostic(`web/dist: ${all.length} files, ${(gzipped / 1024).toFixed(1)} KB gzip`);
  assert.ok(gzipped <= 300 * 1024, `${gzipped} bytes gzip`);
});
