// What the web tests share: where the corpus, pictconv and the built module are.
import { existsSync, readdirSync, statSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const webDir = fileURLToPath(new URL('..', import.meta.url));
export const sourceDir = path.dirname(webDir);
export const distDir = path.join(webDir, 'dist');
export const corpusDir = process.env.PF_CORPUS_DIR || path.join(sourceDir, '..', 'shared', 'corpus');
export const pictconv = process.env.PICTCONV || path.join(sourceDir, 'build', 'pictconv');

// The corpus pictures by name, or [] when there is no corpus.
export function corpusPictures() {
  if (!existsSync(corpusDir)) return [];
  return readdirSync(corpusDir)
    .filter((name) => /\.(pict|pct)$/i.test(name) && statSync(path.join(corpusDir, name)).isFile())
    .sort();
}

// Why a test that needs the module, pictconv and the corpus cannot run, or null.
export function missing({ corpus = true, tool = true } = {}) {
  if (!existsSync(path.join(distDir, 'pictweb.wasm'))) return `no module in ${distDir} (run scripts/build-web.sh)`;
  if (tool && !existsSync(pictconv)) return `no pictconv at ${pictconv} (set PICTCONV)`;
  if (corpus && corpusPictures().length === 0) return `no corpus pictures in ${corpusDir}`;
  return null;
}
