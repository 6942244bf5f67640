#!/usr/bin/env node
// web/trace.mjs FILE [OPTIONS]: the module's `pictconv trace`, run with
// Node; it prints exactly what pictconv trace prints and exits as it does.
import { readFileSync } from 'node:fs';
import { loadModule, runCommand } from './src/module.mjs';

const args = process.argv.slice(2);
const m = await loadModule();
// The named file is placed at the same path in the module's file system, so
// that messages name it as pictconv names it. Standard input ('-') is read
// here and handed to the module's standard input.
const files = {};
for (const a of args) {
  if (a === '-') {
    const bytes = readFileSync(0);
    let at = 0;
    m.FS.init(() => (at < bytes.length ? bytes[at++] : null), null, null);
  } else if (!a.startsWith('-') && !(a in files)) {
    try {
      files[a] = readFileSync(a);
    } catch {
      // Not readable here: the command says so, as pictconv does.
    }
  }
}
let pending = [];
let size = 0;
const flush = () => {
  if (pending.length) process.stdout.write(pending.join(''));
  pending = [];
  size = 0;
};
const { status, err } = runCommand(m, ['trace', ...args], files, (line) => {
  pending.push(line + '\n');
  size += line.length;
  if (size > 1 << 20) flush();
});
flush();
for (const line of err) process.stderr.write(line + '\n');
process.exitCode = status;
