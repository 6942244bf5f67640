// Puts the built module and the page together (run by scripts/build-web.sh):
//   web/dist/      the viewer: page, scripts, manifest, icons, service worker
//   web/dist-npm/  the npm package `pictfilter` (npm pack web/dist-npm)
//   node web/tools/assemble.mjs --module BUILD/web --version X.Y
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import { iconPng, iconSvg } from './icons.mjs';

const { values } = parseArgs({ options: { module: { type: 'string' }, version: { type: 'string' } } });
if (!values.module || !values.version) throw new Error('usage: assemble.mjs --module BUILD/web --version X.Y');
const web = fileURLToPath(new URL('..', import.meta.url));
const dist = path.join(web, 'dist');
const npmDist = path.join(web, 'dist-npm');
const from = (...p) => path.join(web, ...p);

rmSync(dist, { recursive: true, force: true });
mkdirSync(path.join(dist, 'src'), { recursive: true });
mkdirSync(path.join(dist, 'icons'));
for (const f of ['pictweb.mjs', 'pictweb.wasm']) copyFileSync(path.join(values.module, f), path.join(dist, f));
for (const f of ['index.html', 'viewer.css', 'manifest.webmanifest']) copyFileSync(from(f), path.join(dist, f));
for (const f of readdirSync(from('src')).filter((f) => f.endsWith('.mjs'))) copyFileSync(from('src', f), path.join(dist, 'src', f));

// The ZIP writer, bundled: fflate's browser build is one ES module with no
// imports. Its licence goes with it.
const require = createRequire(import.meta.url);
const fflate = path.dirname(require.resolve('fflate/package.json'));
copyFileSync(path.join(fflate, 'esm', 'browser.js'), path.join(dist, 'src', 'fflate.mjs'));
copyFileSync(path.join(fflate, 'LICENSE'), path.join(dist, 'src', 'fflate.LICENSE.txt'));

writeFileSync(path.join(dist, 'icons', 'icon.svg'), iconSvg());
for (const size of [192, 512]) writeFileSync(path.join(dist, 'icons', `icon-${size}.png`), iconPng(size));

// The service worker caches every file of the app under a name that
// changes with their contents, so that a new build replaces the old cache.
function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const p = path.join(dir, name);
    return statSync(p).isDirectory() ? files(p) : [p];
  });
}
const app = files(dist).map((f) => path.relative(dist, f).split(path.sep).join('/')).sort();
const hash = createHash('sha256');
for (const f of app) hash.update(f).update(readFileSync(path.join(dist, f)));
const worker = readFileSync(from('service-worker.js'), 'utf8')
  .replace("'@VERSION@'", JSON.stringify(`${values.version}-${hash.digest('hex').slice(0, 12)}`))
  .replace("['@FILES@']", JSON.stringify(['./', ...app.filter((f) => !f.endsWith('.txt'))]));
writeFileSync(path.join(dist, 'service-worker.js'), worker);

// The npm package: its own entry and declarations, the module's loader and
// the module. npm wants a version of three numbers.
rmSync(npmDist, { recursive: true, force: true });
mkdirSync(npmDist);
const version = values.version.split('.').concat('0', '0').slice(0, 3).join('.');
writeFileSync(path.join(npmDist, 'package.json'), readFileSync(from('npm', 'package.json'), 'utf8').replace('@VERSION@', version));
for (const f of ['index.mjs', 'index.d.ts', 'README.md']) copyFileSync(from('npm', f), path.join(npmDist, f));
// The module's loader and the canvas player (with its constants and faces).
for (const f of ['module.mjs', 'view.mjs', 'player.mjs', 'list-constants.mjs', 'text.mjs'])
  copyFileSync(from('src', f), path.join(npmDist, f));
for (const f of ['pictweb.mjs', 'pictweb.wasm']) copyFileSync(path.join(values.module, f), path.join(npmDist, f));
