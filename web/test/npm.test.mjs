// The npm package: `npm pack` of web/dist-npm installed offline into an
// empty project, and used there from Node: info and trace of pictures
// against pictconv's, the declarations it names, and its errors.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { corpusDir, corpusPictures, missing, pictconv, sourceDir, webDir } from './common.mjs';
import { chromiumMissing, launchChromium, serveDist } from './chromium.mjs';
import { drawingPicture } from './picture.mjs';

const npmDist = path.join(webDir, 'dist-npm');
const npm = spawnSync('sh', ['-c', 'command -v npm']).status === 0;
const skip = missing({ corpus: false }) ?? (!existsSync(path.join(npmDist, 'package.json')) ? `no package in ${npmDist} (run scripts/build-web.sh)`
  : !npm ? 'no npm on PATH' : false);

let work, project;

function run(command, args, cwd) {
  // A cache of its own, and no registry to reach: the tarball is all there is.
  const r = spawnSync(command, args, {
    cwd,
    env: { ...process.env, npm_config_cache: path.join(work, 'cache'), npm_config_offline: 'true', npm_config_audit: 'false', npm_config_fund: 'false' },
    maxBuffer: 1 << 28,
  });
  assert.equal(r.status, 0, `${command} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout.toString();
}

before(() => {
  if (skip) return;
  work = mkdtempSync(path.join(tmpdir(), 'pf-npm-'));
  run('npm', ['pack', npmDist, '--pack-destination', work], work);
  const tarball = readdirSync(work).find((f) => /^pictfilter-\d+\.\d+\.\d+\.tgz$/.test(f));
  assert.ok(tarball, `npm pack made no tarball: ${readdirSync(work)}`);
  project = path.join(work, 'project');
  mkdirSync(project);
  writeFileSync(path.join(project, 'package.json'), JSON.stringify({ name: 'empty', private: true, type: 'module' }));
  run('npm', ['install', path.join(work, tarball)], project);
  mkdirSync(path.join(project, 'pictures'));
  copyFileSync(path.join(sourceDir, 'samples', 'sample.pict'), path.join(project, 'pictures', 'sample.pict'));
  writeFileSync(path.join(project, 'pictures', 'drawing.pict'), drawingPicture());
  // A picture cut short, and the corpus's first few besides.
  writeFileSync(path.join(project, 'pictures', 'cut.pict'), drawingPicture().subarray(0, 700));
  for (const name of corpusPictures().slice(0, 6)) copyFileSync(path.join(corpusDir, name), path.join(project, 'pictures', name));
});

after(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

// Runs a script of the project's own, which imports the package by its name.
function node(script) {
  writeFileSync(path.join(project, 'script.mjs'), script);
  return run(process.execPath, ['script.mjs'], project);
}

test('the installed package reads pictures in Node as pictconv does', { skip }, () => {
  const names = readdirSync(path.join(project, 'pictures')).sort();
  const out = JSON.parse(node(`
    import { readFileSync } from 'node:fs';
    import { open } from 'pictfilter';
    const out = {};
    for (const name of ${JSON.stringify(names)}) {
      const bytes = readFileSync('pictures/' + name);
      try {
        // An ArrayBuffer as well as a Uint8Array.
        const doc = await open(name.startsWith('s') ? bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length) : bytes, { name });
        let trace, extended, error = null;
        try {
          trace = doc.trace();
          extended = doc.trace({ extended: true, rows: false });
        } catch (e) {
          error = e.message;
          trace = e.output;
        }
        out[name] = { info: doc.info(), trace, extended, error };
        doc.close();
      } catch (e) {
        out[name] = { openError: e.message };
      }
    }
    process.stdout.write(JSON.stringify(out));
  `));
  const drop = ({ seconds, pictureSeconds, ...rest }) => rest;
  for (const name of names) {
    const cwd = path.join(project, 'pictures');
    const info = spawnSync(pictconv, ['info', '--json', name], { cwd });
    const got = out[name];
    if (info.status !== 0) {
      assert.ok(got.openError, `${name}: pictconv info fails but open() resolved`);
      continue;
    }
    assert.ok(!got.openError, `${name}: ${got.openError}`);
    assert.deepEqual(drop(got.info), drop(JSON.parse(info.stdout.toString())[0]), `${name}: info`);
    const trace = spawnSync(pictconv, ['trace', name], { cwd, maxBuffer: 1 << 28 });
    assert.equal(got.trace, trace.stdout.toString(), `${name}: trace`);
    assert.equal(got.error !== null, trace.status !== 0, `${name}: the trace's failure (${got.error})`);
    if (trace.status === 0) {
      const extended = spawnSync(pictconv, ['trace', '--extended', '--no-rows', name], { cwd, maxBuffer: 1 << 28 });
      assert.equal(got.extended, extended.stdout.toString(), `${name}: trace --extended --no-rows`);
    }
  }
  assert.ok(names.length >= 3);
});

// The text of each <text> of an SVG document, in order, and its root.
function svgParts(svg) {
  const texts = [...svg.matchAll(/<text\b[^>]*>([\s\S]*?)<\/text>/g)].map((m) => m[1].replace(/<[^>]*>/g, ''));
  return { root: svg.match(/<svg\b[^>]*>/)?.[0], texts, images: (svg.match(/<image\b/g) ?? []).length };
}

test('the installed package converts carte.pict to SVG in Node, with the text and images pictconv writes', { skip: skip || (!existsSync(path.join(corpusDir, 'carte.pict')) && 'carte.pict is not in the corpus') }, () => {
  copyFileSync(path.join(corpusDir, 'carte.pict'), path.join(project, 'carte.pict'));
  const got = JSON.parse(node(`
    import { readFileSync, writeFileSync } from 'node:fs';
    import { open } from 'pictfilter';
    const doc = await open(readFileSync('carte.pict'), { name: 'carte.pict' });
    writeFileSync('carte.svg', doc.svg());
    const twice = doc.svg({ scale: 2 });
    let refused = '';
    try { doc.svg({ scale: 0 }); } catch (e) { refused = e.message; }
    doc.close();
    let closed = '';
    try { doc.svg(); } catch (e) { closed = e.message; }
    process.stdout.write(JSON.stringify({ twice, refused, closed }));
  `));
  const svg = readFileSync(path.join(project, 'carte.svg'), 'utf8');
  const out = path.join(work, 'carte.native.svg');
  assert.equal(spawnSync(pictconv, ['render', path.join(corpusDir, 'carte.pict'), '-o', out]).status, 0);
  const want = svgParts(readFileSync(out, 'utf8')), mine = svgParts(svg);
  // The same page, the same runs of text (searchable: "Berliner See" among
  // them) and the same images; only where each piece of a run lands may
  // differ, since Node has no fonts to measure with.
  assert.equal(mine.root, want.root);
  assert.deepEqual(mine.texts, want.texts);
  assert.ok(mine.texts.some((t) => t.includes('Berliner See')));
  assert.equal(mine.images, want.images);
  assert.ok(svg.trimEnd().endsWith('</svg>'));
  const [, w, h] = want.root.match(/width="([\d.]+)pt" height="([\d.]+)pt"/).map(Number);
  assert.match(svgParts(got.twice).root, new RegExp(`width="${2 * w}pt" height="${2 * h}pt"`));
  assert.match(got.refused, /carte\.pict: the scale must be a number above 0/);
  assert.match(got.closed, /carte\.pict: the document is closed/);
});

test('the package says what is wrong with what it is given, and names its declarations', { skip }, () => {
  const out = JSON.parse(node(`
    import { open } from 'pictfilter';
    const out = {};
    try { await open(new TextEncoder().encode('not a picture at all'.repeat(40)), { name: 'notes.txt' }); } catch (e) { out.notPicture = e.message; }
    try { await open('a string'); } catch (e) { out.string = e.constructor.name + ': ' + e.message; }
    const doc = await open(new Uint8Array(${JSON.stringify([...readFileSync(path.join(sourceDir, 'samples', 'sample.pict'))])}));
    doc.close();
    try { doc.trace(); } catch (e) { out.closed = e.message; }
    process.stdout.write(JSON.stringify(out));
  `));
  assert.match(out.notPicture, /^notes\.txt: not a picture/);
  assert.match(out.string, /^TypeError: open\(\) takes/);
  assert.equal(out.closed, 'picture: the document is closed');
  const manifest = JSON.parse(readFileSync(path.join(project, 'node_modules', 'pictfilter', 'package.json'), 'utf8'));
  assert.equal(manifest.type, 'module');
  const types = path.join(project, 'node_modules', 'pictfilter', manifest.types);
  assert.ok(existsSync(types), `no ${manifest.types} in the package`);
  assert.match(readFileSync(types, 'utf8'), /export function open\(bytes: Uint8Array \| ArrayBuffer/);
  assert.equal(manifest.exports['.'].types, manifest.types);
});

const tsc = path.join(webDir, 'node_modules', 'typescript', 'bin', 'tsc');

test('the declarations type a program that uses the package, and refuse what it does not offer', { skip: skip || (!existsSync(tsc) && 'typescript not installed (npm ci in web/)') }, () => {
  writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify({
    compilerOptions: { strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022', types: [] },
  }));
  const check = (source) => {
    writeFileSync(path.join(project, 'check.mts'), source);
    return spawnSync(process.execPath, [tsc, '-p', '.'], { cwd: project });
  };
  const good = check(`
    import { open, type PictDocument, type PictInfo } from 'pictfilter';
    const doc: PictDocument = await open(new Uint8Array(10), { name: 'a.pict' });
    const info: PictInfo = doc.info();
    const width: number = info.frame.right - info.frame.left;
    const codecs: (string | undefined)[] = info.embedded.map((o) => o.codec);
    const text: string = doc.trace({ extended: true, json: false, rows: false });
    const svg: string = doc.svg({ scale: 2 });
    const canvas = new OffscreenCanvas(10, 10);
    const drawn: { width: number; height: number; warnings: string[]; partial: string } =
      await doc.draw(canvas.getContext('2d')!, { scale: 2 });
    await open(new ArrayBuffer(8));
    doc.close();
    export { width, codecs, text, svg, drawn };
  `);
  assert.equal(good.status, 0, String(good.stdout));
  const bad = check(`
    import { open } from 'pictfilter';
    const doc = await open('a string');
    doc.png();
    doc.info().frame.width;
    doc.trace({ scale: 2 });
    await doc.draw('not a context');
  `);
  const errors = String(bad.stdout);
  assert.notEqual(bad.status, 0);
  for (const wanted of [/'string' is not assignable/, /Property 'png' does not exist/, /Argument of type 'string' is not assignable to parameter of type 'CanvasRenderingContext2D/, /Property 'width' does not exist/, /'scale' does not exist/])
    assert.match(errors, wanted);
});

test('the package works in a browser, served as it is', { skip: skip || chromiumMissing() || false }, async () => {
  const files = { '/page.html': path.join(work, 'page.html'), '/sample.pict': path.join(sourceDir, 'samples', 'sample.pict') };
  writeFileSync(files['/page.html'], '<!doctype html><title>package</title>');
  const root = path.join(project, 'node_modules', 'pictfilter');
  for (const f of readdirSync(root)) files[`/pictfilter/${f}`] = path.join(root, f);
  const server = await serveDist(files);
  const browser = await launchChromium(path.join(work, 'profile'));
  try {
    const page = await browser.newPage();
    await page.goto(`${server.base}/page.html`);
    const got = await page.evaluate(async () => {
      const { open } = await import('/pictfilter/index.mjs');
      const doc = await open(await (await fetch('/sample.pict')).arrayBuffer(), { name: 'sample.pict' });
      // Drawn onto a canvas at scale 2, in the context's own transform.
      const canvas = Object.assign(document.createElement('canvas'), { width: 700, height: 500 });
      const g = canvas.getContext('2d');
      g.fillStyle = '#808080';
      g.fillRect(0, 0, 700, 500);
      g.translate(30, 10);
      const drawn = await doc.draw(g, { scale: 2 });
      const px = (x, y) => Array.from(g.getImageData(x, y, 1, 1).data);
      return {
        info: doc.info(), trace: doc.trace(), drawn, svg: doc.svg(),
        // Outside the page, its white, and the blue square of the sample
        // (20..100 x 20..80 in the picture) at twice its place.
        pixels: [px(10, 5), px(31, 12), px(30 + 2 * 60, 10 + 2 * 50)],
        transform: g.getTransform().e,
      };
    });
    const want = spawnSync(pictconv, ['trace', path.join(sourceDir, 'samples', 'sample.pict')]).stdout.toString();
    assert.equal(got.trace, want);
    assert.deepEqual(got.info.frame, { left: 0, top: 0, right: 320, bottom: 240 });
    assert.deepEqual([got.drawn.width, got.drawn.height], [640, 480]);
    assert.deepEqual(got.pixels, [[128, 128, 128, 255], [255, 255, 255, 255], [0, 0, 255, 255]]);
    assert.equal(got.transform, 30, 'the context keeps its transform');
    assert.match(got.svg, /<svg\b[^>]*width="320pt" height="240pt"/);
    assert.deepEqual(svgParts(got.svg).texts, ['Café PICT']);
  } finally {
    await browser.close();
    server.close();
  }
});
