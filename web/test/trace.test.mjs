// The module's trace against pictconv's, over the corpus: the same lines,
// the same messages, the same exit status; and the calls the painter reads
// are the calls the trace shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { corpusDir, corpusPictures, missing, pictconv, webDir } from './common.mjs';
import { loadModule, readPicture, runCommand } from '../src/module.mjs';

const skip = missing() ?? false;
const m = skip ? null : await loadModule();

function native(args, input) {
  const r = spawnSync(pictconv, args, { maxBuffer: 1 << 30, input });
  return { status: r.status, out: r.stdout.toString('latin1'), err: r.stderr.toString('latin1') };
}

function inModule(args, files) {
  const r = runCommand(m, args, files);
  return { status: r.status, out: r.out.map((l) => l + '\n').join(''), err: r.err.map((l) => l + '\n').join('') };
}

const variants = [[], ['--extended'], ['--json', '--extended']];

test('every corpus picture traces as pictconv traces it', { skip }, async (t) => {
  for (const name of corpusPictures()) {
    const file = path.join(corpusDir, name);
    const files = { [file]: readFileSync(file) };
    for (const options of variants) {
      await t.test(`${name} ${options.join(' ')}`, () => {
        const want = native(['trace', file, ...options]);
        const got = inModule(['trace', file, ...options], files);
        assert.equal(got.status, want.status);
        assert.equal(got.err, want.err);
        // Compared as line counts first, so that a failure says where.
        const gotLines = got.out.split('\n'), wantLines = want.out.split('\n');
        assert.equal(gotLines.length, wantLines.length);
        for (let i = 0; i < wantLines.length; ++i) assert.equal(gotLines[i], wantLines[i], `line ${i + 1}`);
      });
    }
  }
});

test('bad input and usage errors answer as pictconv does', { skip: missing({ corpus: false }) ?? false }, () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'pf-web-'));
  const cases = [
    { what: 'a file that is not a picture', name: 'text.txt', bytes: Buffer.from('no picture here\n'.repeat(60)) },
    { what: 'a picture cut short', name: 'short.pict', bytes: Buffer.from([0, 40, 0, 0, 0, 0, 0, 20, 0, 20, 0x11, 0x01]),
      options: ['--type', '5004'] },
    { what: 'a bitmap record of zeros', name: 'zeros.bin', bytes: Buffer.alloc(64), options: ['--type', '5015', '--no-rows'] },
    { what: 'a file that does not exist', name: 'absent.pict' },
    { what: 'an unknown option', name: 'absent.pict', options: ['--frobnicate'] },
    { what: 'an unknown type', name: 'absent.pict', options: ['--type', '42'] },
    { what: 'a byte count of nothing', name: 'absent.pict', options: ['--max-input', '0K'] },
    { what: 'two files', name: 'absent.pict', options: ['other.pict'] },
    { what: 'a type without its value', name: 'absent.pict', options: ['--type'] },
    { what: 'the help', name: 'absent.pict', options: ['--help'], help: true },
  ];
  try {
    for (const c of cases) {
      const file = path.join(dir, c.name);
      if (c.bytes) writeFileSync(file, c.bytes);
      const args = ['trace', file, ...(c.options ?? [])];
      const want = native(args);
      const got = inModule(args, c.bytes ? { [file]: c.bytes } : {});
      assert.equal(got.status, want.status, c.what);
      assert.equal(got.err, want.err, c.what);
      if (c.help) {
        // The module's help is its own, and names every option of pictconv's.
        const options = (text) => new Set(text.split('\n\n')[0].match(/--[a-z-]+/g));
        assert.deepEqual(options(got.out), options(want.out), c.what);
      } else {
        assert.equal(got.out, want.out, c.what);
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('trace.mjs prints what pictconv prints, and exits as it does', { skip }, () => {
  const file = path.join(corpusDir, corpusPictures()[0]);
  const cases = [
    { args: [file] },
    { args: [file, '--json'] },
    { args: ['-'], input: readFileSync(file) },
    { args: ['--type', '5015', '--no-rows', '-'], input: readFileSync(file) },
    { args: ['-'], input: Buffer.from('not a picture') },
    { args: [path.join(tmpdir(), 'pf-web-no-such-file.pict')] },
  ];
  for (const { args, input } of cases) {
    const want = native(['trace', ...args], input);
    const r = spawnSync(process.execPath, [path.join(webDir, 'trace.mjs'), ...args], { maxBuffer: 1 << 30, input });
    assert.equal(r.status, want.status, `${args.join(' ')}: ${r.stderr.toString().slice(-400)}`);
    assert.equal(r.stdout.toString('latin1'), want.out, args.join(' '));
    assert.equal(r.stderr.toString('latin1'), want.err, args.join(' '));
  }
});

test('the painter receives the calls the trace shows', { skip }, () => {
  for (const name of corpusPictures()) {
    const file = path.join(corpusDir, name);
    const bytes = readFileSync(file);
    const lines = native(['trace', file, '--json', '--extended']).out.trim().split('\n').map((l) => JSON.parse(l));
    const { ok, events } = readPicture(m, bytes);
    assert.ok(ok, name);
    assert.equal(events.length, lines.length, name);
    events.forEach((e, i) => {
      assert.equal(e.routine, lines[i].id, `${name}: call ${i + 1}`);
      assert.deepEqual(e.args, lines[i].args.map((v) => Number(v) | 0), `${name}: call ${i + 1}`);
      if (e.routine === 37) {
        const h = lines[i].record;
        assert.deepEqual(Array.from(e.record.subarray(1, 5)), [h.left, h.top, h.right, h.bottom].map(Number), name);
      }
    });
  }
});
