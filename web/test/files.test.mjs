// The names the viewer gives PNG copies of pictures, alone and in a ZIP,
// and the order of the files it is handed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pngName, sortFiles } from '../src/files.mjs';

test('a PNG copy takes the picture\'s name, and no two entries of a ZIP share one', () => {
  for (const [name, want] of [
    ['a.pict', 'a.png'], ['B.PCT', 'B.png'], ['c.pic', 'c.png'], ['Mac picture', 'Mac picture.png'],
    ['v1.2 draft', 'v1.2 draft.png'], ['scan.tiff', 'scan.tiff.png'], ['folder/x.pict', 'folder/x.png'], ['.pict', '.png'],
  ]) assert.equal(pngName(name), want, name);
  const taken = new Set();
  // The same base from other extensions, or in another case, would
  // overwrite each other in the archive.
  const names = ['a.pict', 'a.pct', 'A.PIC', 'a', 'a (2).pict'].map((n) => pngName(n, taken));
  assert.deepEqual(names, ['a.png', 'a (2).png', 'A (3).png', 'a (4).png', 'a (2) (2).png']);
  assert.equal(new Set(names.map((n) => n.toLowerCase())).size, names.length);
});

test('files are ordered by their path within a folder, numbers by their value', () => {
  const files = ['img10.pict', 'img2.pict', 'b/a.pict', 'a/z.pict', 'Img1.pict'].map((p) => ({ name: p.split('/').pop(), webkitRelativePath: p.includes('/') ? p : '' }));
  assert.deepEqual(sortFiles(files).map((f) => f.webkitRelativePath || f.name), ['a/z.pict', 'b/a.pict', 'Img1.pict', 'img2.pict', 'img10.pict']);
});
